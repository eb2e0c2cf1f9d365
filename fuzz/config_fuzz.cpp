// The kez.cfg reader on any file. Each setting comes from the file or from its
// default text, the same whatever the program, or, where the file's text does
// not convert, it is the program's own start value; nothing of one load shows
// through in the next.

#include <array>

#include "common/config.h"
#include "fuzz/fuzz_support.h"

namespace {

using Settings = std::array<std::uint16_t, 4>;

Settings values(const config::StartValues& v) { return {v.screen_colour, v.field_colour, v.mpu_irq, v.mpu_port}; }

Settings load(const config::StartValues& start) {
  config::load_config(start);
  return {config::screen_colour, config::field_colour, config::mpu_irq, config::mpu_port};
}

// Two sets of start values unlike each other: a file may hold one of them, never both.
constexpr config::StartValues odd_start{0xBEEF, 0xCAFE, 0xF00D, 0xFACE};
constexpr config::StartValues other_start{0x4110, 0x3501, 0x0FF2, 0x0531};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_pc();
  fuzz::write_input("kez.cfg", {data, size});

  const Settings kez = load(config::kez_start);
  const Settings odd = load(odd_start);
  const Settings other = load(other_start);
  const Settings kezacc = load(config::kezacc_start);
  const Settings kez_again = load(config::kez_start);

  for (std::size_t k = 0; k < kez.size(); ++k) {
    const bool kept = odd[k] == values(odd_start)[k] && other[k] == values(other_start)[k];
    if (kept) {
      FUZZ_CHECK(kez[k] == values(config::kez_start)[k] && kezacc[k] == values(config::kezacc_start)[k],
                 "a setting whose text does not convert keeps the program's start value");
    } else {
      FUZZ_CHECK(odd[k] == other[k] && kez[k] == odd[k] && kezacc[k] == odd[k],
                 "a converted setting is the same whatever the program");
    }
  }
  FUZZ_CHECK(kez_again == kez, "nothing of an earlier load shows through");
  return 0;
}
