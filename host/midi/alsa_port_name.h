#pragma once
// ALSA's two names for a raw MIDI port: "hw:1,0" as amidi -l prints it, and its
// device node, /dev/snd/midiC1D0 (card 1, device 0).

#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr std::string_view alsa_hw_prefix = "hw:";

struct AlsaPort {
  unsigned card = 0;
  unsigned device = 0;
};

// "hw:1,0" or "hw:1,0,0" in decimal numbers → the port; nullopt for any other
// form. Opening the device node gives its first free subdevice, so only
// subdevice 0 is named.
std::optional<AlsaPort> parse_alsa_hw_name(std::string_view name);
// "midiC1D0", a file name in /dev/snd → the port; nullopt for any other name.
std::optional<AlsaPort> parse_alsa_node_name(std::string_view file_name);

std::string alsa_hw_name(AlsaPort port);    // "hw:1,0"
std::string alsa_node_path(AlsaPort port);  // "/dev/snd/midiC1D0"

}  // namespace platform
