// kezlib: the librarian. Reads voices from bank files, dumps, .syx streams and
// the OPL2 instrument formats, shows them, and writes them as bank files or
// voice messages, with variations and blends of them.

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/program_main.h"
#include "programs/bank_image.h"
#include "programs/voice_show.h"
#include "programs/voice_sources.h"
#include "util/whole_file.h"

namespace {

using programs::BankImage;
using programs::ChosenVoice;

constexpr const char* program = "kezlib";
constexpr int status_failed = 1;
constexpr int status_usage = 2;

const char* const usage_text =
    "Usage: kezlib [OPTION]... COMMAND ARGUMENT...\n"
    "Reads, shows, converts, varies and blends voices for the keyboard's five\n"
    "user voices.\n"
    "\n"
    "  list FILE...                  every voice of each file: number, name and a\n"
    "                                short description; the file's format\n"
    "  show VOICE...                 the voice's 36 parameters under the editor's\n"
    "                                labels, and its two envelopes\n"
    "  bank OUT.kez VOICE...         a bank file of up to five voices; the slots\n"
    "                                left over stay as in OUT.kez, else as in the\n"
    "                                demo bank\n"
    "  syx OUT.syx VOICE...          the voices as the keyboard's voice messages\n"
    "  vary VOICE OUT.kez            five variations of a voice\n"
    "  blend VOICE VOICE OUT.kez     five steps from the first voice to the second\n"
    "\n"
    "A VOICE is FILE:N, the N-th voice of the file (from 1), FILE:NAME, the first\n"
    "of that name (case ignored), or FILE alone, every voice of the file. A FILE is\n"
    "a kez bank file, a kezdump file, a .syx file, or an SBI, IBK, INS, BNK, OP2\n"
    "or WAD (GENMIDI) instrument file.\n"
    "\n"
    "  -a, --amount=A   how far vary moves the parameters, 0 to 1 (default 0.25)\n"
    "  -s, --seed=N     vary's seed: the same seed gives the same five (default:\n"
    "                   from the clock, and said)\n"
    "  -h, --help       shows this help\n"
    "  -V, --version    shows the version\n";
const char* const help_texts[] = {usage_text};

constexpr double default_amount = 0.25;
constexpr unsigned long longest_seed = 0xFFFFFFFFul;

int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more.\n", program, why.c_str(), program);
  return status_usage;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  return status_failed;
}

// The option getopt stopped at: a short one by its letter, a long one as typed.
std::string option_text(const char* arg) {
  if (optopt != 0) return std::string("-") + static_cast<char>(optopt);
  return arg;
}

bool ends_with(const std::string& text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An output must be named for what it holds, so that a voice file named in
// the place of the output by mistake is never replaced.
std::optional<std::string> output_name_error(const std::string& path, std::string_view extension) {
  if (ends_with(path, extension)) return std::nullopt;
  return "the output '" + path + "' must be a " + std::string(extension) + " file";
}

int write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> parts[] = {bytes};
  const platform::WholeWrite w = platform::write_whole_file(path, parts, platform::user_file_mode);
  if (w) return 0;
  return failed(path + (w.not_created ? ": cannot be created: " : ": cannot be written: ") + std::strerror(w.error) +
                "; nothing was written");
}

bool choose_all(std::span<char* const> arguments, std::vector<ChosenVoice>& voices, std::string& error) {
  for (const char* a : arguments)
    if (!programs::choose_voices(a, voices, error)) return false;
  return true;
}

// The bank a new one starts from: OUT.kez as it is when it exists, else the
// demo bank.
bool starting_bank(const std::string& out, BankImage& bank, std::string& error) {
  bank = programs::demo_bank();
  if (!exists(out)) return true;
  programs::VoiceFile file;
  if (!programs::read_voice_file(out, file, error)) {
    error += "; it is left as it is: name a new file or a bank file";
    return false;
  }
  if (file.voices.size() != static_cast<std::size_t>(programs::bank_slots)) {
    error = out + ": not a bank file (" + file.format + "); it is left as it is: name a new file or a bank file";
    return false;
  }
  for (std::size_t n = 0; n < bank.size(); ++n) {
    const programs::LibraryVoice& v = file.voices[n];
    bank[n].data = v.data;
    bank[n].name = v.name;
    if (const auto h = programs::valid_header(v.header)) bank[n].header = *h;
  }
  return true;
}

// A voice into slot n: its own header when it came as a voice message, else
// the one of the bank it goes into.
void put(BankImage& bank, std::size_t n, const programs::LibraryVoice& v, const std::string& name) {
  if (const auto h = programs::valid_header(v.header)) bank[n].header = *h;
  bank[n].data = v.data;
  bank[n].name = name;
}

std::string voice_title(const ChosenVoice& c) {
  std::string t = c.path + ":" + std::to_string(c.number);
  if (!c.voice.name.empty()) t += "  " + c.voice.name;
  for (const std::string& m : c.voice.marks) t += "  [" + m + "]";
  return t;
}

int list(std::span<char* const> files) {
  if (files.empty()) return usage_error("list: no file named");
  for (const char* path : files) {
    programs::VoiceFile file;
    std::string error;
    if (!programs::read_voice_file(path, file, error)) return failed(error);
    std::printf("%s: %zu voice%s, %s\n", path, file.voices.size(), file.voices.size() == 1 ? "" : "s",
                file.format.c_str());
    const int digits = static_cast<int>(std::to_string(file.voices.size()).size());
    for (std::size_t n = 0; n < file.voices.size(); ++n) {
      const programs::LibraryVoice& v = file.voices[n];
      std::string marks;
      for (const std::string& m : v.marks) marks += ", " + m;
      std::printf("%*zu  %-32s%s\n", digits, n + 1, v.name.c_str(), marks.empty() ? "" : marks.c_str() + 2);
    }
  }
  return 0;
}

int show(std::span<char* const> arguments) {
  if (arguments.empty()) return usage_error("show: no voice named");
  std::vector<ChosenVoice> voices;
  std::string error;
  if (!choose_all(arguments, voices, error)) return failed(error);
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (i > 0) std::fputs("\n", stdout);
    std::printf("%s\n%s", voice_title(voices[i]).c_str(), programs::form_text(voices[i].voice.data).c_str());
  }
  return 0;
}

int bank(std::span<char* const> arguments) {
  if (arguments.size() < 2) return usage_error("bank: give OUT.kez and the voices to put in it");
  const std::string out = arguments[0];
  if (auto e = output_name_error(out, ".kez")) return usage_error(*e);
  std::vector<ChosenVoice> voices;
  std::string error;
  if (!choose_all(arguments.subspan(1), voices, error)) return failed(error);
  if (voices.size() > static_cast<std::size_t>(programs::bank_slots))
    return failed("a bank holds five voices; " + std::to_string(voices.size()) +
                  " were named (FILE alone is every voice of the file: give FILE:N)");
  BankImage b;
  if (!starting_bank(out, b, error)) return failed(error);
  for (std::size_t n = 0; n < voices.size(); ++n) put(b, n, voices[n].voice, voices[n].voice.name);
  const std::vector<std::uint8_t> bytes = programs::bank_file(b);
  if (write_output(out, bytes) != 0) return status_failed;
  for (std::size_t n = 0; n < b.size(); ++n)
    std::printf("%zu: %s%s\n", n + 1, b[n].name.empty() ? "(no name)" : programs::slot_name(b[n].name).c_str(),
                n < voices.size() ? "" : " (kept)");
  return 0;
}

int syx(std::span<char* const> arguments) {
  if (arguments.size() < 2) return usage_error("syx: give OUT.syx and the voices to put in it");
  const std::string out = arguments[0];
  if (auto e = output_name_error(out, ".syx")) return usage_error(*e);
  std::vector<ChosenVoice> voices;
  std::string error;
  if (!choose_all(arguments.subspan(1), voices, error)) return failed(error);
  const BankImage demo = programs::demo_bank();
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    // The n-th voice goes to bank n, round the five again after the fifth.
    const std::size_t slot = i % programs::bank_slots;
    instrument::VoiceData data = voices[i].voice.data;
    data[0] = static_cast<std::uint8_t>(slot);
    const programs::VoiceHeader header = programs::valid_header(voices[i].voice.header).value_or(demo[slot].header);
    const programs::VoiceMessage m = programs::voice_message(header, data);
    bytes.insert(bytes.end(), m.begin(), m.end());
  }
  if (write_output(out, bytes) != 0) return status_failed;
  std::printf("%s: %zu voice message%s\n", out.c_str(), voices.size(), voices.size() == 1 ? "" : "s");
  return 0;
}

// The one voice an argument names.
bool one_voice(const char* argument, ChosenVoice& voice, std::string& error) {
  std::vector<ChosenVoice> voices;
  if (!programs::choose_voices(argument, voices, error)) return false;
  if (voices.size() != 1) {
    error = std::string(argument) + ": holds " + std::to_string(voices.size()) + " voices: name one as FILE:N";
    return false;
  }
  voice = voices.front();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static const option long_options[] = {
      {"amount", required_argument, nullptr, 'a'},
      {"seed", required_argument, nullptr, 's'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  double amount = default_amount;
  std::optional<unsigned long> seed;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":a:s:hV", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'a': {
        char* end = nullptr;
        const double v = std::strtod(optarg, &end);
        if (end == optarg || *end != '\0' || !(v >= 0 && v <= 1))
          return usage_error(std::string("not an amount: '") + optarg + "'; give 0 to 1");
        amount = v;
        break;
      }
      case 's': {
        char* end = nullptr;
        errno = 0;
        const unsigned long v = std::strtoul(optarg, &end, 10);
        if (errno != 0 || end == optarg || *end != '\0' || optarg[0] == '-' || v > longest_seed)
          return usage_error(std::string("not a seed: '") + optarg + "'; give 0 to 4294967295");
        seed = v;
        break;
      }
      case 'h': (void)print_texts(stdout, help_texts, ""); return 0;
      case 'V': (void)print_version(stdout, program); return 0;
      case ':': return usage_error("option '" + option_text(argv[optind - 1]) + "' needs a value");
      default: return usage_error("unknown option '" + option_text(argv[optind - 1]) + "'");
    }
  }
  if (optind >= argc) return usage_error("no command given: list, show, bank, syx, vary or blend");
  const std::string command = argv[optind];
  const std::span<char* const> rest(argv + optind + 1, static_cast<std::size_t>(argc - optind - 1));
  (void)amount;
  (void)seed;
  if (command == "list") return list(rest);
  if (command == "show") return show(rest);
  if (command == "bank") return bank(rest);
  if (command == "syx") return syx(rest);
  return usage_error("unknown command '" + command + "': give list, show, bank, syx, vary or blend");
}
