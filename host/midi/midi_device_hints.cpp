/*
 * Finds the MIDI-capable device nodes under a root folder and turns a failed open's errno into
 * advice. Two scans, one of /dev/snd and one of /dev, add entries with a sort key to a shared
 * vector, which is then sorted and stripped of its keys. The errno picks one of three texts: the
 * device list (or a note that there is none), the group to join, or how to find the program that
 * holds the device. Only the first of these looks at the file system.
 */
#include "host/midi/midi_device_hints.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "host/midi/alsa_port_name.h"
#include "util/decimal_text.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The families of device nodes a MIDI cable can be, by name in /dev, in the
// order they are listed.
enum class Family { alsa, oss, serial, usb_serial, usb_modem };

struct NodeName {
  std::string_view prefix;
  Family family;
  const char* description;
};
// No prefix here begins another, so a name in /dev matches at most one row.
constexpr NodeName serial_nodes[] = {
    {"ttyS", Family::serial, "serial port"},
    {"ttyUSB", Family::usb_serial, "USB serial port"},
    {"ttyACM", Family::usb_modem, "USB serial port (modem class)"},
};
constexpr std::string_view oss_prefix = "midi";
constexpr std::string_view serial_prefix = "tty";

// The groups that own such nodes on Debian and most other distributions.
constexpr const char* sound_group = "audio";
constexpr const char* serial_group = "dialout";

// sysfs says "0" (no UART found) for a port the kernel reserved but nothing answers.
constexpr std::string_view no_uart_type = "0";
constexpr std::string_view console_yes = "Y";

// Card and port numbers in these names are small; one of more than four digits
// names no node here.
constexpr unsigned port_number_limit = 10'000;

std::optional<unsigned> decimal(std::string_view text) { return parse_decimal(text, port_number_limit); }

// Trailing slashes go because host_path brings its own: "/" and "/dev" give "/dev", and "/tmp/t/"
// gives "/tmp/t/dev".
std::string under(const std::string& root, std::string_view host_path) {
  std::string r = root;
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r + std::string(host_path);
}

// The first line of a small file, without its line end; nullopt when unreadable.
std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // An empty file counts as unreadable too, since getline fails on it; a file that holds just a
  // line end gives "".
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// /proc/asound/cards gives two lines a card; the first is
//   " 1 [Keystation     ]: USB-Audio - Keystation 49"
// (number, id, driver, name). The name is what a user recognises.
std::map<unsigned, std::string> card_names(const std::string& root) {
  std::map<unsigned, std::string> names;
  std::ifstream in(under(root, "/proc/asound/cards"));
  std::string line;
  // Without the file the first getline fails, and the map stays empty: card_name then turns to
  // sysfs.
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
    // In the example above, with its leading space gone, the text before this space is "1". A
    // card's second line starts with a word that is no number, so the test below drops it.
    std::size_t space = l.find(' ');
    std::optional<unsigned> card = decimal(l.substr(0, space));
    std::size_t open = l.find('[');
    std::size_t close = l.find("]:");
    if (!card || space == std::string_view::npos || open == std::string_view::npos || close == std::string_view::npos ||
        open > close)
      continue;  // a card's second line, or something this reader does not know
    std::string_view rest = l.substr(close + 2);
    std::size_t dash = rest.find(" - ");
    // The example's rest is " USB-Audio - Keystation 49", which gives "Keystation 49". Only the
    // first " - " splits, so a later one stays in the name. Without one, the id between the
    // brackets serves. Either way trimmed() makes a copy, needed because the views point into
    // `line`, which the next getline overwrites.
    std::string name =
        dash == std::string_view::npos ? trimmed(l.substr(open + 1, close - open - 1)) : trimmed(rest.substr(dash + 3));
    if (!name.empty()) names[*card] = name;
  }
  return names;
}

std::string card_name(const std::string& root, const std::map<unsigned, std::string>& names, unsigned card) {
  if (auto it = names.find(card); it != names.end()) return it->second;
  // The card's short id stands in for a name that /proc did not give; "" when that cannot be read
  // either.
  return first_line(under(root, "/sys/class/sound/card" + std::to_string(card) + "/id")).value_or("");
}

// A ttyS node exists for every port the kernel reserved; only one with a UART
// behind it answers, and one that carries the system's console is no MIDI port.
bool serial_port_answers(const std::string& root, const std::string& name) {
  const std::string sys = under(root, "/sys/class/tty/" + name);
  std::optional<std::string> type = first_line(sys + "/type");
  if (!type || *type == no_uart_type) return false;
  // A console file that cannot be read gives nullopt, which differs from "Y": the port then counts
  // as no console and is kept. A missing type file, by contrast, rules the port out above.
  return first_line(sys + "/console") != std::string(console_yes);
}

struct Found {
  // Compared left to right: family in the order of its enumerators, then card or port number, then
  // device (0 outside ALSA). The numbers compare as numbers, so ttyS2 comes before ttyS10, which
  // sorting by name would reverse.
  std::tuple<Family, unsigned, unsigned> order;
  MidiPortEntry entry;
};

void add_alsa_ports(const std::string& root, std::vector<Found>& found) {
  std::error_code ec;
  std::map<unsigned, std::string> names = card_names(root);
  // With an error_code, a folder that cannot be opened gives an end iterator, so a machine without
  // /dev/snd adds no ports here instead of throwing.
  for (const fs::directory_entry& e : fs::directory_iterator(under(root, "/dev/snd"), ec)) {
    std::optional<AlsaPort> port = parse_alsa_node_name(e.path().filename().string());
    if (!port) continue;
    // The path is built from the numbers, not taken from the directory entry, so it names the
    // host's /dev/snd even when root is another folder.
    found.push_back({{Family::alsa, port->card, port->device},
                     {alsa_node_path(*port), alsa_hw_name(*port), card_name(root, names, port->card)}});
  }
}

void add_dev_nodes(const std::string& root, std::vector<Found>& found) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(under(root, "/dev"), ec)) {
    std::string name = e.path().filename().string();
    std::string_view n(name);
    if (n.starts_with(oss_prefix)) {
      // /dev/midi is card 0's, /dev/midi1 card 1's, and so on.
      std::string_view digits = n.substr(oss_prefix.size());
      // A bare "midi" has no digits and must not reach decimal(): it stands for card 0. Any other
      // ending that is no number leaves `card` empty, and the node is skipped.
      std::optional<unsigned> card = digits.empty() ? std::optional<unsigned>(0) : decimal(digits);
      if (card) found.push_back({{Family::oss, *card, 0}, {"/dev/" + name, "", ""}});
      continue;
    }
    for (const NodeName& node : serial_nodes) {
      if (!n.starts_with(node.prefix)) continue;
      std::optional<unsigned> number = decimal(n.substr(node.prefix.size()));
      if (!number) continue;
      // Only the ttyS family is put to the sysfs test; the USB families are listed by name alone.
      if (node.family == Family::serial && !serial_port_answers(root, name)) continue;
      found.push_back({{node.family, *number, 0}, {"/dev/" + name, "", node.description}});
    }
  }
}

bool is_serial_node(const std::string& path) {
  std::string_view name(path);
  // Only the last part of the path counts: /dev/ttyUSB0 is serial, /dev/snd/midiC1D0 is not. A
  // path without a slash is taken whole.
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name.starts_with(serial_prefix);
}

std::string pad(const std::string& s, std::size_t width) {
  // The sizes are unsigned, so the comparison must come before the subtraction, which would wrap
  // for a text longer than the width. Such a text comes back unpadded.
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// `ports` must not be empty, because front() is read below; not_found_hint checks that first.
std::string listing(const std::vector<MidiPortEntry>& ports) {
  std::size_t name_width = 0, path_width = 0;
  for (const MidiPortEntry& p : ports) {
    name_width = std::max(name_width, p.alsa_name.size());
    path_width = std::max(path_width, p.path.size());
  }
  std::string text = "  The MIDI devices on this machine:\n";
  for (const MidiPortEntry& p : ports) {
    std::string line = "    ";
    // The column of hw: names appears once any port has one. With "hw:1,0" in the list the width
    // is 6, and a serial port gets six spaces there, so that the paths still line up.
    if (name_width > 0) line += pad(p.alsa_name, name_width) + "  ";
    line += p.description.empty() ? p.path : pad(p.path, path_width) + "  " + p.description;
    text += line + "\n";
  }
  // The list arrives sorted, so the example shown is an ALSA port whenever there is one, given by
  // its hw: name; the other families have only a path.
  const MidiPortEntry& first = ports.front();
  text += "  Name one in KEZ_MIDI, as KEZ_MIDI=" + (first.alsa_name.empty() ? first.path : first.alsa_name) +
          " (amidi -l lists the hw: ones too).\n";
  return text;
}

std::string not_found_hint(const std::string& root) {
  std::vector<MidiPortEntry> ports = list_midi_ports(root);
  if (!ports.empty()) return listing(ports);
  return "  This machine has no MIDI device. A USB-MIDI cable shows up as one when it is\n"
         "  plugged in (as /dev/snd/midiC1D0, hw:1,0; ls /dev/snd shows it). Until then,\n"
         "  KEZ_MIDI=virtual plays the built-in virtual keyboard.\n";
}

std::string permission_hint(const std::string& path) {
  const bool serial = is_serial_node(path);
  const std::string group = serial ? serial_group : sound_group;
  std::string text = "  Your user may not use this device. Such devices belong to the " + group +
                     " group\n"
                     "  (ls -l " +
                     path +
                     " shows the group). Join it with\n"
                     "    sudo usermod -aG " +
                     group +
                     " $USER\n"
                     "  then log out and in again.";
  // The text so far ends without a line end, so that this sentence can follow on the same line;
  // the return adds the line end for both cases.
  if (!serial)
    text +=
        " A desktop also lets the user at its screen use its\n"
        "  sound devices, though not a login over ssh.";
  return text + "\n";
}

std::string busy_hint(const std::string& path) {
  return "  Another program holds the device: a DAW, a synthesizer, or PipeWire's or\n"
         "  JACK's MIDI bridge (a2jmidid). See which with\n"
         "    fuser -v " +
         path +
         "\n"
         "  When it names none, a bridge holds the port through the ALSA sequencer\n"
         "  (aconnect -l shows it). Close that program, or pick another port.\n";
}

}  // namespace

std::vector<MidiPortEntry> list_midi_ports(const std::string& root) {
  std::vector<Found> found;
  add_alsa_ports(root, found);
  add_dev_nodes(root, found);
  // A directory is read in no particular order; the sort also merges the ports of the two scans
  // into one sequence.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
  std::vector<MidiPortEntry> ports;
  for (Found& f : found) ports.push_back(std::move(f.entry));
  return ports;
}

// RawMidiDevice joins this text to the system's reason with a line end and then removes one line
// end from the whole. A hint must therefore end in exactly one, and for "" it is the joining one
// that goes.
std::string open_failure_hint(const std::string& path, int error_number, const std::string& root) {
  switch (error_number) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:  // a serial port the kernel reserved, with no UART behind it
      return not_found_hint(root);
    case EACCES:
    case EPERM: return permission_hint(path);
    case EBUSY: return busy_hint(path);
    default: return "";
  }
}

}  // namespace platform
