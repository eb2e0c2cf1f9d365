#pragma once
// The settings of the machine, from the environment: what the card's cable goes
// to (KEZ_MIDI), the card's jumpers (KEZ_MPU) and the DOS switch character
// (SWITCHAR).

#include <optional>
#include <string>

#include "platform/mpu401_card.h"

namespace platform {

enum class MidiKind { virtual_instrument, none, device };

struct Settings {
  MidiKind midi = MidiKind::virtual_instrument;
  std::string midi_path;        // the device, or the instrument's state file
  Mpu401Jumpers jumpers;
  char switch_char = '/';
  std::string config_dir;       // the user's own settings folder; empty when there is none
};

// Reads the settings through `getenv`-like lookup; on a value that cannot be
// honoured gives nullopt and one line in `error` naming the setting, the value and
// the reason.
using EnvLookup = const char* (*)(const char*);
std::optional<Settings> read_settings(EnvLookup env, std::string& error);

// Where the virtual instrument keeps its memory when KEZ_MIDI names no file.
std::string default_instrument_state(EnvLookup env);

// Where the user keeps the suite's settings files: $XDG_CONFIG_HOME/kez (an
// absolute path, as the XDG rules want), else ~/.config/kez; empty without HOME.
std::string default_config_dir(EnvLookup env);

// "0x330,2" → base and line; nullopt when malformed.
std::optional<Mpu401Jumpers> parse_jumpers(const std::string& text);

}  // namespace platform
