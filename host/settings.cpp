/*
 * Builds a Settings value from environment variables, which it reaches only through the lookup
 * function it is handed. read_settings starts from the defaults and takes one variable after
 * another; the first value it cannot honour ends the reading with nullopt and a message. The parse
 * functions only answer nullopt for text they refuse, and read_settings supplies the wording.
 * Nothing is opened here, so a path or device name that does not exist passes.
 */
#include "host/settings.h"

#include <cstdlib>
#include <string>

#include "host/midi/alsa_port_name.h"
#include "platform/pic8259.h"

namespace platform {

namespace {
constexpr const char* virtual_word = "virtual";
constexpr const char* none_word = "none";
constexpr const char* wav_prefix = "wav:";
constexpr const char* default_pcm = "default";

constexpr const char* alsa_hw_forms =
    "expected an ALSA port as amidi -l names it, hw:CARD,DEVICE or hw:CARD,DEVICE,0 in numbers (hw:1,0), "
    "or the device's path, as /dev/snd/midiC1D0";
}  // namespace

std::optional<Mpu401Jumpers> parse_jumpers(const std::string& text) {
  std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  std::string base = text.substr(0, comma);
  std::string line = text.substr(comma + 1);
  // The prefix goes only when something follows it: a bare "0x" stays whole, strtoul stops at its
  // x, and the test on *end refuses it.
  if (base.size() > 2 && base[0] == '0' && (base[1] == 'x' || base[1] == 'X')) base = base.substr(2);
  if (base.empty() || line.empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long b = std::strtoul(base.c_str(), &end, 16);
  // 0xFFFE is the highest base whose next port still fits in 16 bits. A number too large for
  // strtoul comes back as ULONG_MAX and fails here too.
  if (*end != '\0' || b > 0xFFFE) return std::nullopt;
  unsigned long l = std::strtoul(line.c_str(), &end, 10);
  // A second comma ends up in this part: "0x330,2,5" leaves "2,5", where strtoul stops at the
  // comma, so it is refused.
  if (*end != '\0' || l >= static_cast<unsigned long>(pic::lines)) return std::nullopt;
  return Mpu401Jumpers{static_cast<std::uint16_t>(b), static_cast<int>(l)};
}

std::optional<Micros> parse_byte_pause(const std::string& text) {
  // Digits only: no sign, no space, no other base.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // Cannot throw: the test above leaves one to five digits, 99999 at most.
  const Micros us = std::stoul(text);
  if (us < message_pause::shortest || us > message_pause::longest) return std::nullopt;
  return us;
}

std::optional<AudioSetting> parse_audio_setting(const std::string& text) {
  if (text == none_word) return AudioSetting{AudioKind::none, ""};
  if (text.rfind(wav_prefix, 0) == 0) {
    std::string path = text.substr(std::string(wav_prefix).size());
    if (path.empty()) return std::nullopt;
    return AudioSetting{AudioKind::wav, path};
  }
  // Any other text passes as a PCM name, so the words above must match exactly: "None" would name
  // a device.
  return AudioSetting{AudioKind::alsa, text.empty() ? default_pcm : text};
}

std::string default_state_dir(EnvLookup env) {
  // Only an absolute path counts, as the XDG rules say: a relative one would
  // give each folder the programs start in a memory of its own.
  const char* state = env("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/kez";
  const char* home = env("HOME");
  // An empty HOME counts as unset, and the folder is then relative to the current one.
  return std::string(home && *home ? home : ".") + "/.local/state/kez";
}

std::string default_instrument_state(EnvLookup env) { return default_state_dir(env) + "/instrument.syx"; }

std::string default_config_dir(EnvLookup env) {
  const char* config = env("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/kez";
  const char* home = env("HOME");
  // Unlike the state folder, this one has no fallback: without HOME the caller gets an empty
  // string and must test for it.
  return home && *home ? std::string(home) + "/.config/kez" : std::string();
}

std::optional<Settings> read_settings(EnvLookup env, std::string& error) {
  Settings s;
  s.config_dir = default_config_dir(env);
  s.state_dir = default_state_dir(env);
  const char* midi = env("KEZ_MIDI");
  std::string m = midi ? midi : "";
  s.midi_setting = m;
  // The order of these tests matters: the last branch takes any text as a device path, so each
  // special form has to be recognised before it.
  if (m.empty() || m == virtual_word) {
    s.midi = MidiKind::virtual_instrument;
    s.midi_path = default_instrument_state(env);
  } else if (m.rfind(std::string(virtual_word) + ":", 0) == 0) {
    s.midi = MidiKind::virtual_instrument;
    // The 1 skips the colon: "virtual:/tmp/a" gives "/tmp/a".
    s.midi_path = m.substr(std::string(virtual_word).size() + 1);
    if (s.midi_path.empty()) {
      error = "KEZ_MIDI=" + m + ": no file named for the instrument's memory";
      return std::nullopt;
    }
  } else if (m == none_word) {
    s.midi = MidiKind::none;
  } else if (m.starts_with(alsa_hw_prefix)) {
    std::optional<AlsaPort> port = parse_alsa_hw_name(m);
    if (!port) {
      error = "KEZ_MIDI=" + m + ": " + alsa_hw_forms;
      return std::nullopt;
    }
    s.midi = MidiKind::device;
    s.midi_path = alsa_node_path(*port);
  } else {
    s.midi = MidiKind::device;
    s.midi_path = m;
  }

  if (const char* mpu = env("KEZ_MPU"); mpu && *mpu) {
    std::optional<Mpu401Jumpers> j = parse_jumpers(mpu);
    if (!j) {
      error = std::string("KEZ_MPU=") + mpu + ": expected the I/O base in hexadecimal and a line 0..7, as 0x330,2";
      return std::nullopt;
    }
    s.jumpers = *j;
  }

  if (const char* sw = env("SWITCHAR"); sw && *sw) {
    // sw is not empty here, so sw[1] is at worst the terminating null.
    if (sw[1] != '\0' || sw[0] == ' ') {
      error = std::string("SWITCHAR=") + sw + ": expected one character, as /";
      return std::nullopt;
    }
    s.switch_char = sw[0];
  }

  if (const char* audio = env("KEZ_AUDIO"); audio && *audio) {
    // Parsed only to refuse a bad value early; Settings keeps the text as given, so its user
    // parses it again.
    if (!parse_audio_setting(audio)) {
      error =
          std::string("KEZ_AUDIO=") + audio + ": no file named for the sound; give wav:FILE, an ALSA device, or none";
      return std::nullopt;
    }
    s.audio = audio;
  }

  if (const char* pause = env("KEZ_BYTE_PAUSE"); pause && *pause) {
    std::optional<Micros> us = parse_byte_pause(pause);
    if (!us) {
      error = std::string("KEZ_BYTE_PAUSE=") + pause + ": expected the pause before each byte in microseconds, " +
              std::to_string(message_pause::shortest) + " to " + std::to_string(message_pause::longest);
      return std::nullopt;
    }
    s.byte_pause = *us;
  }
  return s;
}

}  // namespace platform
