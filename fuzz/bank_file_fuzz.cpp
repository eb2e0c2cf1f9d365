// The bank file loader and Read Patch on any file (the first input byte picks
// the bank on the form and the patch to read; the rest is the file). A load
// takes only a file that begins with five whole voice messages, and refuses
// anything else with its reason, changing nothing and sending nothing. What it
// takes keeps every byte of the file the voice messages carry, the data
// re-encoded as nibbles under a renewed checksum, takes the names only from a
// bank file (its name block framed), says each voice whose slot byte names no
// bank, and sends each bank as it now holds it. Read Patch changes only the
// chosen patch's voice bytes and the name of the bank on the form, never the
// name block's frame or another bank, and sends that bank the same way.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "driver/keyboard_sysex.h"
#include "driver/midi_status.h"
#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "editor/bank_file.h"
#include "editor/editor_data.h"
#include "editor/key_input.h"
#include "editor/keyboard_exchange.h"
#include "editor/line_editor.h"
#include "editor/screen_form.h"
#include "editor/voice_data.h"
#include "fuzz/fuzz_support.h"
#include "platform/console.h"

namespace {

using namespace editor;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* file_name = "bank.kez";
constexpr std::string_view typed_name = "bank\r";
constexpr platform::Micros settle_time = 1'000'000;
constexpr std::array<int, bank_count> load_order{1, 2, 3, 4, 0};

// The editor on the run's PC, with its screen and an open card.
test_support::TestPc& editor_pc() {
  static platform::Console screen;
  static test_support::TestPc& pc = [&]() -> test_support::TestPc& {
    test_support::TestPc& p = fuzz::run_pc();
    p.machine().console = &screen;
    insert_mode = 1;
    panel_buttons = 0;
    // A bank that is not sent is said on the error stream: no one is there to press a key.
    transmit_only = 1;
    mpu_driver_reset();
    mpu_start(mpu::default_port, mpu::default_irq, MidiProgram::kez);
    draw_form();
    return p;
  }();
  return pc;
}

Bytes cable(test_support::TestPc& pc) {
  pc.machine().settle(settle_time);
  Bytes b = pc.peer().received_bytes();
  pc.peer().received.clear();
  return b;
}

bool framed(std::span<const std::uint8_t> m) {
  return m.front() == keyboard_sysex::start && m.back() == keyboard_sysex::end &&
         std::all_of(m.begin() + 1, m.end() - 1, [](std::uint8_t b) { return b <= midi_status::data_mask; });
}

// Each bank's voice message as the editor now holds it, then the program change
// that selects it: of the banks whose message is framed F0 .. F7 with data
// bytes between (a status byte inside one would be a message of its own on the
// cable). Each bank kept back is said on the error stream.
Bytes sends(test_support::TestPc& pc, std::span<const int> banks) {
  Bytes b;
  bool kept_back = false;
  for (int bank : banks) {
    if (!framed(voice_message_of(bank))) {
      kept_back = true;
      continue;
    }
    auto m = voice_message_of(bank);
    b.insert(b.end(), m.begin(), m.end());
    b.push_back(midi_status::program_change);
    b.push_back(static_cast<std::uint8_t>(exchange::first_voice_program + bank));
  }
  FUZZ_CHECK(pc.err().empty() != kept_back, "a bank kept back is said, and only then");
  fuzz::clear_streams(pc);
  return b;
}

std::uint8_t packed(std::uint8_t high, std::uint8_t low) { return static_cast<std::uint8_t>((high << 4) | low); }

// Data bytes first..last of `message` are those of `source`, as nibbles.
void check_data(std::span<const std::uint8_t> message, const std::uint8_t* source, int first, int last) {
  for (int k = first; k <= last; ++k) {
    const int at = voice_message::nibbles_offset + 2 * k;
    FUZZ_CHECK(message[at] <= keyboard_sysex::nibble_mask && message[at + 1] <= keyboard_sysex::nibble_mask,
               "data bytes go out as nibbles");
    FUZZ_CHECK(packed(message[at], message[at + 1]) == packed(source[at], source[at + 1]),
               "a data byte keeps its value");
  }
  const auto nibbles = message.subspan(voice_message::nibbles_offset, voice_message::nibble_count);
  FUZZ_CHECK(message[voice_message::checksum_offset] == nibble_checksum(nibbles), "the checksum is renewed");
}

bool same(std::span<const std::uint8_t> a, const std::uint8_t* b, int from, int to) {
  return std::equal(a.begin() + from, a.begin() + to, b + from);
}

// Whether the file begins with five whole voice messages: F0 43 76 ... F7,
// data bytes below 0x80.
bool begins_with_voices(const Bytes& image, std::size_t length) {
  if (length < static_cast<std::size_t>(voice_dump_bytes)) return false;
  for (int bank = 0; bank < bank_count; ++bank) {
    const std::span<const std::uint8_t> m(image.data() + voice_message::bytes * bank, voice_message::bytes);
    if (m[1] != keyboard_sysex::yamaha || m[2] != keyboard_sysex::model || !framed(m)) return false;
  }
  return true;
}

bool has_name_frame(const Bytes& image, std::size_t length) {
  return length >= static_cast<std::size_t>(bank_file::file_bytes) &&
         image[bank_file::names_offset] == names::frame_start &&
         image[bank_file::names_offset + 1] == names::frame_zero &&
         image[bank_file::file_bytes - 1] == names::frame_end;
}

void check_load(test_support::TestPc& pc, const Bytes& image, std::size_t length) {
  const std::vector<std::uint8_t> dump_before(voice_dump.begin(), voice_dump.end());
  const std::vector<std::uint8_t> names_before(name_block.begin(), name_block.end());
  if (!begins_with_voices(image, length)) {
    FUZZ_CHECK(load_bank_file("bank") == 1, "what does not begin with five voice messages is refused");
    FUZZ_CHECK(!pc.err().empty(), "and the reason is said");
    FUZZ_CHECK(std::equal(dump_before.begin(), dump_before.end(), voice_dump.begin()) &&
                   std::equal(names_before.begin(), names_before.end(), name_block.begin()),
               "a refused file changes nothing");
    FUZZ_CHECK(cable(pc).empty(), "and sends nothing");
    fuzz::clear_streams(pc);
    return;
  }
  FUZZ_CHECK(load_bank_file("bank") == 0, "five whole voice messages load");
  int unstorable = 0;
  for (int bank = 0; bank < bank_count; ++bank) {
    const std::uint8_t* m = image.data() + voice_message::bytes * bank + voice_message::nibbles_offset;
    unstorable += packed(m[0], m[1]) >= bank_count;
  }
  const std::string said = pc.err();
  FUZZ_CHECK(std::count(said.begin(), said.end(), '\n') == unstorable,
             "each voice for a slot the keyboard lacks is said, and only those");
  fuzz::clear_streams(pc);
  for (int bank = 0; bank < bank_count; ++bank) {
    const auto m = voice_message_of(bank);
    const std::uint8_t* file = image.data() + voice_message::bytes * bank;
    FUZZ_CHECK(same(m, file, 0, voice_message::nibbles_offset) &&
                   same(m, file, voice_message::nibbles_offset + 2 * voice_message::encoded_data_bytes,
                        voice_message::checksum_offset) &&
                   m[voice_message::end_offset] == file[voice_message::end_offset],
               "the bytes of a voice message that are not encoded are the file's");
    check_data(m, file, 0, voice_message::encoded_data_bytes - 1);
  }
  if (has_name_frame(image, length))
    FUZZ_CHECK(std::equal(name_block.begin(), name_block.end(), image.begin() + bank_file::names_offset),
               "a bank file's names are taken as they are");
  else
    FUZZ_CHECK(name_block[0] == names::frame_start && name_block.back() == names::frame_end &&
                   std::all_of(name_block.begin() + 1, name_block.end() - 1, [](std::uint8_t b) { return b == 0; }),
               "a dump leaves empty names");
  FUZZ_CHECK(cable(pc) == sends(pc, load_order), "each bank goes out as it is held, bank 0 last");
}

void check_read_patch(test_support::TestPc& pc, const Bytes& image, std::size_t length, int patch) {
  const std::vector<std::uint8_t> dump_before(voice_dump.begin(), voice_dump.end());
  const std::vector<std::uint8_t> names_before(name_block.begin(), name_block.end());
  for (char c : std::string(typed_name) + std::to_string(patch + 1) + "\r")
    pc.machine().post_key(platform::char_key(static_cast<std::uint8_t>(c)));
  FUZZ_CHECK(read_patch() == 0, "Read Patch reads a file that is there");
  while (pc.machine().key_waiting()) (void)pc.machine().take_key();

  const int bank = current_bank;
  for (int other = 0; other < bank_count; ++other)
    if (other != bank)
      FUZZ_CHECK(
          same(voice_message_of(other), dump_before.data() + voice_message::bytes * other, 0, voice_message::bytes),
          "Read Patch leaves the other banks alone");
  const auto m = voice_message_of(bank);
  const std::uint8_t* was = dump_before.data() + voice_message::bytes * bank;
  const std::uint8_t* from = image.data() + voice_message::bytes * patch;
  FUZZ_CHECK(same(m, was, 0, bank_file::patch_first) &&
                 same(m, was, bank_file::patch_last + 1, voice_message::checksum_offset) &&
                 m[voice_message::end_offset] == was[voice_message::end_offset],
             "Read Patch keeps the header, the bank number and the bytes after the patch");
  check_data(m, from, 1, voice_message::encoded_data_bytes - 1);
  FUZZ_CHECK(m[bank_file::patch_last] == from[bank_file::patch_last], "the patch's last byte comes as it is");

  std::string_view expected;
  if (length >= bank_file::file_bytes) {
    const char* slot = reinterpret_cast<const char*>(image.data() + bank_file::names_offset + names::first_slot +
                                                     patch * names::slot_bytes);
    expected = std::string_view(slot, strnlen(slot, names::max_chars));
  }
  FUZZ_CHECK(bank_name(bank) == expected, "the bank takes the patch's name, or none from a short file");
  const std::size_t slot = static_cast<std::size_t>(names::first_slot + bank * names::slot_bytes);
  for (std::size_t i = 0; i < name_block.size(); ++i)
    if (i < slot || i > slot + expected.size())
      FUZZ_CHECK(name_block[i] == names_before[i], "Read Patch writes only the bank's name and its end");
  const int changed[] = {bank};
  FUZZ_CHECK(cable(pc) == sends(pc, changed), "the changed bank goes out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  test_support::TestPc& pc = editor_pc();
  fuzz::clear_streams(pc);
  const int patch = data[0] % bank_count;
  current_bank = static_cast<std::int16_t>(data[0] / bank_count % bank_count);
  const std::size_t length = size - 1;
  fuzz::write_input(file_name, {data + 1, length});
  // The file as the editor sees it: what is missing reads 0xFF.
  Bytes image(data + 1, data + 1 + std::min<std::size_t>(length, bank_file::file_bytes));
  image.resize(bank_file::file_bytes, bank_file::missing_byte);

  check_load(pc, image, length);
  check_read_patch(pc, image, length, patch);
  return 0;
}
