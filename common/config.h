#pragma once
// The settings file kez.cfg of kez and kezacc: the editor's two colours and
// where the MPU-401 is (line and I/O base). Read before the command line, so
// the options override it.

#include <cstdint>

#include "platform/mpu401_protocol.h"

namespace config {

// The four settings, in the order of the file's keys.
extern std::uint16_t screen_colour;  // "screen": text attribute of the editor's screen
extern std::uint16_t field_colour;   // "fields": text attribute of its editable fields
extern std::uint16_t mpu_irq;        // "irq": MPU-401 interrupt line
extern std::uint16_t mpu_port;       // "address": MPU-401 I/O base

// What a variable holds before the file is read: a setting whose text does not
// convert keeps it. Each program starts from its own.
struct StartValues {
  std::uint16_t screen_colour;
  std::uint16_t field_colour;
  std::uint16_t mpu_irq;
  std::uint16_t mpu_port;
};
constexpr StartValues kez_start{0, 0, 0, 0};
constexpr StartValues kezacc_start{0, 0, mpu::default_irq, mpu::default_port};

// Sets the four variables to `start`, then to the file's values (or the
// built-in default texts where the file has none, or there is no file). The
// file is kez.cfg in the current directory, else the one in the user's settings
// folder (platform::user_config_path).
void load_config(const StartValues& start);

}  // namespace config
