/*
 * Takes the virtual keyboard's voices out of its initial memory image, where the messages lie end
 * to end, message n starting at n times the message size. Each gives its header and its decoded
 * data; the name comes from a table in the same order.
 */
#include "programs/demo_bank.h"

#include <span>
#include <string_view>

#include "instrument/virtual_instrument.h"

namespace programs {

namespace {
constexpr std::array<std::string_view, librarian::bank_file::slots> demo_names{"Electric Piano", "Brass", "Organ",
                                                                               "Strings", "Bass"};
}  // namespace

std::array<librarian::BankEntry, librarian::bank_file::slots> demo_bank() {
  namespace message = librarian::voice_message;
  const instrument::DumpImage memory = instrument::initial_memory();
  std::array<librarian::BankEntry, librarian::bank_file::slots> bank;
  for (std::size_t n = 0; n < bank.size(); ++n) {
    const auto m = std::span(memory).subspan(n * message::bytes).first<message::bytes>();
    std::copy_n(m.begin() + message::header_offset, bank[n].header.size(), bank[n].header.begin());
    bank[n].data = librarian::voice_data_of(m);
    bank[n].name = demo_names[n];
  }
  return bank;
}

}  // namespace programs
