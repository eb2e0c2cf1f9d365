#pragma once
// The settings of the machine, from the environment: what the card's cable goes
// to (KEZ_MIDI), the card's jumpers (KEZ_MPU), the DOS switch character
// (SWITCHAR), where the virtual instrument's sound goes (KEZ_AUDIO) and the pause
// before each byte of a message the keyboard stores (KEZ_BYTE_PAUSE).

#include <optional>
#include <string>

#include "platform/message_pause.h"
#include "platform/mpu401_card.h"

namespace platform {

enum class MidiKind { virtual_instrument, none, device };

struct Settings {
  MidiKind midi = MidiKind::virtual_instrument;
  std::string midi_path;     // the device, or the instrument's state file
  std::string midi_setting;  // KEZ_MIDI as given, for messages (hw:1,0 names /dev/snd/midiC1D0)
  Mpu401Jumpers jumpers;
  char switch_char = '/';
  std::string config_dir;                       // the user's own settings folder; empty when there is none
  std::string state_dir;                        // the suite's state folder (see default_state_dir)
  std::string audio = "default";                // KEZ_AUDIO as given; see parse_audio_setting
  Micros byte_pause = message_pause::standard;  // KEZ_BYTE_PAUSE: before each byte of a stored message
};

// Reads the settings through `getenv`-like lookup; on a value that cannot be
// honoured gives nullopt and one line in `error` naming the setting, the value and
// the reason.
using EnvLookup = const char* (*)(const char*);
std::optional<Settings> read_settings(EnvLookup env, std::string& error);

// The suite's state folder: $XDG_STATE_HOME/kez where that is an absolute
// path, else ~/.local/state/kez.
std::string default_state_dir(EnvLookup env);

// Where the virtual instrument keeps its memory when KEZ_MIDI names no file:
// instrument.syx in the state folder.
std::string default_instrument_state(EnvLookup env);

// Where the user keeps the suite's settings files: $XDG_CONFIG_HOME/kez (an
// absolute path, as the XDG rules want), else ~/.config/kez; empty without HOME.
std::string default_config_dir(EnvLookup env);

// "0x330,2" → base and line; nullopt when malformed.
std::optional<Mpu401Jumpers> parse_jumpers(const std::string& text);

// KEZ_BYTE_PAUSE: microseconds in decimal, from one wire byte time to 10 ms;
// nullopt for anything else.
std::optional<Micros> parse_byte_pause(const std::string& text);

// Where sound goes: `none`, `wav:PATH`, or an ALSA PCM name (`default` when the
// value is empty). nullopt for `wav:` without a file.
enum class AudioKind { none, alsa, wav };
struct AudioSetting {
  AudioKind kind = AudioKind::alsa;
  std::string name;  // the ALSA PCM, or the WAV file
};
std::optional<AudioSetting> parse_audio_setting(const std::string& text);

}  // namespace platform
