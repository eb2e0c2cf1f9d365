/*
 * Converts between an AlsaPort and ALSA's two spellings of it, in both directions. The parsers
 * strip a fixed prefix, split the rest and read the pieces through one bounded decimal reader,
 * giving nullopt when a piece does not fit. The writers put the same constants back around the
 * numbers.
 */
#include "host/midi/alsa_port_name.h"

#include <vector>

#include "util/decimal_text.h"

namespace platform {

namespace {
constexpr unsigned alsa_number_limit = 256;  // more cards or devices than any kernel is built for
constexpr std::string_view node_dir = "/dev/snd/";
constexpr std::string_view node_prefix = "midiC";
constexpr char node_device_mark = 'D';
constexpr char hw_separator = ',';

std::optional<unsigned> alsa_number(std::string_view text) { return parse_decimal(text, alsa_number_limit); }
}  // namespace

std::optional<AlsaPort> parse_alsa_hw_name(std::string_view name) {
  if (!name.starts_with(alsa_hw_prefix)) return std::nullopt;
  name.remove_prefix(alsa_hw_prefix.size());
  std::vector<std::string_view> fields;
  for (;;) {
    // For "1,0" the first turn takes "1" and leaves "0"; the last finds no comma, and substr with
    // npos takes all that remains.
    std::size_t comma = name.find(hw_separator);
    fields.push_back(name.substr(0, comma));
    if (comma == std::string_view::npos) break;
    name.remove_prefix(comma + 1);
  }
  if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
  std::optional<unsigned> card = alsa_number(fields[0]);
  std::optional<unsigned> device = alsa_number(fields[1]);
  if (!card || !device) return std::nullopt;
  // An empty optional also differs from 0u, so a third field that is no number is refused along
  // with subdevices above 0.
  if (fields.size() == 3 && alsa_number(fields[2]) != 0u) return std::nullopt;
  return AlsaPort{*card, *device};
}

std::optional<AlsaPort> parse_alsa_node_name(std::string_view file_name) {
  if (!file_name.starts_with(node_prefix)) return std::nullopt;
  file_name.remove_prefix(node_prefix.size());
  // From "midiC1D0" the text is now "1D0": the mark is at 1, card "1", device "0".
  std::size_t mark = file_name.find(node_device_mark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::optional<unsigned> card = alsa_number(file_name.substr(0, mark));
  std::optional<unsigned> device = alsa_number(file_name.substr(mark + 1));
  if (!card || !device) return std::nullopt;
  return AlsaPort{*card, *device};
}

std::string alsa_hw_name(AlsaPort port) {
  return std::string(alsa_hw_prefix) + std::to_string(port.card) + hw_separator + std::to_string(port.device);
}

std::string alsa_node_path(AlsaPort port) {
  return std::string(node_dir) + std::string(node_prefix) + std::to_string(port.card) + node_device_mark +
         std::to_string(port.device);
}

}  // namespace platform
