#pragma once
// The demo bank: the virtual keyboard's own five voices with their names, as
// examples/demo.kez holds them. A new bank starts from it.

#include <array>

#include "librarian/voice_message.h"

namespace programs {

std::array<librarian::BankEntry, librarian::bank_file::slots> demo_bank();

}  // namespace programs
