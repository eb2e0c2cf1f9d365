// kezlib: the librarian. Reads voices from bank files, dumps, .syx streams and
// the OPL2 instrument formats, shows them, and writes them as bank files or
// voice messages, with variations and blends of them.

#include <getopt.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "common/program_main.h"
#include "librarian/voice_description.h"
#include "librarian/voice_message.h"
#include "librarian/voice_variation.h"
#include "platform/program.h"
#include "programs/demo_bank.h"
#include "programs/voice_show.h"
#include "programs/voice_sources.h"
#include "util/whole_file.h"

namespace {

using programs::ChosenVoice;
using Bank = std::array<librarian::BankEntry, librarian::bank_file::slots>;
// Also the number of variations and of blend steps, so that either result fills a bank exactly.
constexpr std::size_t bank_slots = librarian::bank_file::slots;

constexpr const char* program = "kezlib";
// 1 is for work that could not be done, 2 for a command line that makes no sense; the commands
// hand these back to main as the exit status.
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
// The largest seed, 4294967295, has ten digits.
constexpr std::size_t seed_digits = 10;
// The steps of a blend, for their names.
constexpr std::array<int, bank_slots> blend_percent{0, 25, 50, 75, 100};
constexpr int envelope_columns = 64;
constexpr int envelope_rows = 12;

// Returns the status as well as printing, so that a caller can refuse and leave in one statement;
// failed() works the same way.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more.\n", program, why.c_str(), program);
  return status_usage;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  return status_failed;
}

// Reads errno, so it must be called before anything else can change it.
int output_failed() { return failed(std::string("standard output could not be written: ") + std::strerror(errno)); }

// Decimal digits alone, as every number of the suite's command lines.
bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// The length is checked before the conversion: ten digits reach at most 9999999999, which fits
// unsigned long long, so strtoull cannot overflow and the range check sees the true number.
// Leading zeros count as digits, so eleven characters are refused whatever their value.
std::optional<unsigned long> seed_of(const char* text) {
  if (!all_digits(text) || std::strlen(text) > seed_digits) return std::nullopt;
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  if (n > longest_seed) return std::nullopt;
  return static_cast<unsigned long>(n);
}

// 0 to 1: digits, and a point with digits after it.
std::optional<double> amount_of(const char* text) {
  // The text is checked in two halves around the first point, because strtod alone would also take
  // signs, exponents, "inf" and trailing text. ".5" passes with an empty whole part; "1." and "."
  // fail for want of digits after the point, "1e0" for its letter, and the empty text because it
  // has neither part.
  const char* point = std::strchr(text, '.');
  const std::string whole(text, point ? point : text + std::strlen(text));
  if (point && !all_digits(point + 1)) return std::nullopt;
  if (!whole.empty() && !all_digits(whole.c_str())) return std::nullopt;
  if (whole.empty() && !point) return std::nullopt;
  const double v = std::strtod(text, nullptr);
  if (!(v >= 0 && v <= 1)) return std::nullopt;
  return v;
}

// The option getopt stopped at: a short one by its letter, a long one as typed.
std::string option_text(const char* arg) {
  // For an unknown long option getopt_long leaves optopt at 0, and only then is the typed word
  // used.
  if (optopt != 0) return std::string("-") + static_cast<char>(optopt);
  return arg;
}

// Only the text is lowered, so the tail must be given in lower case: "A.KEZ" ends with ".kez", but
// nothing would ever match a tail of ".KEZ".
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
// the place of the output by mistake is never replaced; a name without a dot
// gets the extension, as every name of the suite does.
std::optional<std::string> output_name_error(std::string& path, std::string_view extension) {
  // Changes the caller's path, which must be the one used from here on: "mine" becomes "mine.kez"
  // for a bank, while "mine.syx" is refused there. The commands call this before they read a
  // voice, so a wrong name costs no work.
  if (!has_extension(path)) path += extension;
  if (ends_with(path, extension)) return std::nullopt;
  return "the output '" + path + "' must be a " + std::string(extension) + " file";
}

// Gives 0 or status_failed, with the error already printed; callers only pass the failure on. The
// bytes go over as a single part, since each output is built whole in memory first.
int write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> parts[] = {bytes};
  const platform::WholeWrite w = platform::write_whole_file(path, parts, platform::user_file_mode);
  if (w) return 0;
  return failed(path + (w.not_created ? ": cannot be created: " : ": cannot be written: ") + std::strerror(w.error) +
                "; nothing was written");
}

// Appends in the order of the arguments, which later decides the slot of each voice. It stops at
// the first argument that fails, and the voices chosen so far stay in the vector, so callers give
// up on false.
bool choose_all(std::span<char* const> arguments, std::vector<ChosenVoice>& voices, std::string& error) {
  for (const char* a : arguments)
    if (!programs::choose_voices(a, voices, error)) return false;
  return true;
}

// The one voice an argument names.
bool one_voice(const char* argument, ChosenVoice& voice, std::string& error) {
  std::vector<ChosenVoice> voices;
  if (!programs::choose_voices(argument, voices, error)) return false;
  // A file alone will do when it holds a single voice; with more, the count is put in the message
  // so that the user knows to pick one.
  if (voices.size() != 1) {
    error = std::string(argument) + ": holds " + std::to_string(voices.size()) + " voices: name one as FILE:N";
    return false;
  }
  voice = voices.front();
  return true;
}

// A voice into slot n: its own header when it came as a voice message, else
// the one of the bank it goes into.
void put(Bank& bank, std::size_t n, const librarian::SourceVoice& v, const std::string& name) {
  // With no header in the source the slot's old one stays, so the bank must have been filled by
  // starting_bank() before this is called.
  if (v.header) bank[n].header = *v.header;
  bank[n].data = v.data;
  bank[n].name = name;
}

// The bank a new one starts from: OUT.kez as it is when it exists, else the
// demo bank. An OUT.kez that is no bank file is not replaced.
bool starting_bank(const std::string& out, Bank& bank, std::string& error) {
  // Filled first in any case, so that a new file has all its slots and headers. When the file
  // exists, put() lays its voices over these.
  bank = programs::demo_bank();
  if (!exists(out)) return true;
  librarian::VoiceSource file;
  if (!programs::read_voice_file(out, file, error)) {
    error += "; it is left as it is: name a new file or a bank file";
    return false;
  }
  // Being readable is not enough: a dump renamed to .kez would load as voices, yet writing a bank
  // over it would lose what it was.
  if (file.format != librarian::SourceFormat::bank_file) {
    error = out + ": not a bank file but a " + std::string(librarian::format_name(file.format)) +
            "; it is left as it is: name a new file or a bank file";
    return false;
  }
  // A source in bank file format must hold a voice for each slot, as the index runs over the bank
  // and not over the voices.
  for (std::size_t n = 0; n < bank.size(); ++n) put(bank, n, file.voices[n], file.voices[n].name);
  return true;
}

// The first `taken` slots are the ones the command filled; the rest are marked as kept. With two
// voices given, slots 3 to 5 show "(kept)". Nothing is listed unless the file was written.
int write_bank(const std::string& out, const Bank& bank, std::size_t taken) {
  const librarian::BankFileBytes bytes = librarian::build_bank_file(bank);
  if (write_output(out, bytes) != 0) return status_failed;
  for (std::size_t n = 0; n < bank.size(); ++n) {
    // Cut to the length of a name slot, so that a longer source name is not shown whole here.
    const std::string name = bank[n].name.substr(0, librarian::bank_file::name_chars);
    std::printf("%zu: %s%s\n", n + 1, name.empty() ? "(no name)" : name.c_str(), n < taken ? "" : " (kept)");
  }
  return 0;
}

// Path and number come first, joined as FILE:N, so that the start of the line can be typed back as
// an argument. Name, format and marks follow, two spaces apart.
std::string voice_title(const ChosenVoice& c) {
  std::string t = c.path + ":" + std::to_string(c.number);
  if (!c.voice.name.empty()) t += "  " + c.voice.name;
  t += "  (" + std::string(librarian::format_name(c.format)) + ")";
  for (const std::string& m : c.voice.marks) t += "  [" + m + "]";
  return t;
}

int list(std::span<char* const> files) {
  if (files.empty()) return usage_error("list: no file named");
  for (const char* path : files) {
    librarian::VoiceSource file;
    std::string error;
    const std::string completed = programs::bank_path(path);
    // The first file that cannot be read ends the command; the listings of the files before it
    // have already been printed.
    if (!programs::read_voice_file(completed, file, error)) return failed(error);
    std::printf("%s: %zu voice%s, %s\n", completed.c_str(), file.voices.size(), file.voices.size() == 1 ? "" : "s",
                std::string(librarian::format_name(file.format)).c_str());
    // The width of the largest number, so that the names line up: with 128 voices it is 3, and
    // voice 7 is printed as "  7".
    const int digits = static_cast<int>(std::to_string(file.voices.size()).size());
    for (std::size_t n = 0; n < file.voices.size(); ++n) {
      const librarian::SourceVoice& v = file.voices[n];
      std::printf("%*zu  %-32s  %s\n", digits, n + 1, v.name.empty() ? "-" : v.name.c_str(),
                  librarian::describe_voice(v.data, v.marks).c_str());
    }
  }
  return 0;
}

int show(std::span<char* const> arguments) {
  if (arguments.empty()) return usage_error("show: no voice named");
  std::vector<ChosenVoice> voices;
  std::string error;
  // All voices are read before the first is printed, so a bad argument gives an error and not half
  // an answer.
  if (!choose_all(arguments, voices, error)) return failed(error);
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const ChosenVoice& v = voices[i];
    if (i > 0) std::fputs("\n", stdout);
    std::printf("%s\n%s", voice_title(v).c_str(), programs::form_text(v.voice.data).c_str());
    std::printf("Envelopes at middle C, the key held and let go:\n");
    for (const std::string& line : librarian::envelope_lines(v.voice.data, envelope_columns, envelope_rows))
      std::printf("%s\n", line.c_str());
  }
  return 0;
}

int bank(std::span<char* const> arguments) {
  if (arguments.size() < 2) return usage_error("bank: give OUT.kez and the voices to put in it");
  std::string out = arguments[0];
  if (auto e = output_name_error(out, ".kez")) return usage_error(*e);
  std::vector<ChosenVoice> voices;
  std::string error;
  if (!choose_all(arguments.subspan(1), voices, error)) return failed(error);
  // Refused rather than cut to five, since a file named alone may bring in many voices at once.
  if (voices.size() > bank_slots)
    return failed("a bank holds five voices; " + std::to_string(voices.size()) +
                  " were named (FILE alone is every voice of the file: give FILE:N)");
  Bank b;
  // The sources are read by now and nothing is written until write_bank(), so OUT.kez may itself
  // be among them, for example to reorder its voices.
  if (!starting_bank(out, b, error)) return failed(error);
  for (std::size_t n = 0; n < voices.size(); ++n) put(b, n, voices[n].voice, voices[n].voice.name);
  return write_bank(out, b, voices.size());
}

int syx(std::span<char* const> arguments) {
  if (arguments.size() < 2) return usage_error("syx: give OUT.syx and the voices to put in it");
  std::string out = arguments[0];
  if (auto e = output_name_error(out, ".syx")) return usage_error(*e);
  std::vector<ChosenVoice> voices;
  std::string error;
  if (!choose_all(arguments.subspan(1), voices, error)) return failed(error);
  // Needed only for its headers, which stand in for voices that did not come as voice messages.
  const Bank demo = programs::demo_bank();
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    // The n-th voice goes to bank n, round the five again after the fifth.
    const std::size_t slot = i % bank_slots;
    // The seventh voice has i = 6 and so slot 1, which gives it bank number 1 in the message and,
    // if it has no header, the header of the demo bank's second slot.
    const librarian::SourceVoice& v = voices[i].voice;
    const librarian::VoiceMessage m =
        librarian::build_voice_message(v.data, static_cast<std::uint8_t>(slot), v.header.value_or(demo[slot].header));
    bytes.insert(bytes.end(), m.begin(), m.end());
  }
  if (write_output(out, bytes) != 0) return status_failed;
  std::printf("%s: %zu voice message%s\n", out.c_str(), voices.size(), voices.size() == 1 ? "" : "s");
  return 0;
}

// A name of `total` characters at most: `base` cut to leave room for `tail`.
std::string named(const std::string& base, const std::string& tail, std::size_t total) {
  // The tail is never cut, so it must fit in `total` by itself. For 25 characters and " ~3", 22
  // are left for the base; the test keeps the unsigned subtraction from wrapping round.
  const std::size_t room = total > tail.size() ? total - tail.size() : 0;
  return base.substr(0, room) + tail;
}

int vary(std::span<char* const> arguments, double amount, std::optional<unsigned long> seed) {
  if (arguments.size() != 2) return usage_error("vary: give the voice and OUT.kez");
  std::string out = arguments[1];
  if (auto e = output_name_error(out, ".kez")) return usage_error(*e);
  ChosenVoice source;
  std::string error;
  if (!one_voice(arguments[0], source, error)) return failed(error);
  Bank b;
  // All five slots are replaced below, so an existing file gives only its headers, and those only
  // when the source has none. The call also refuses to write over a file that is not a bank.
  if (!starting_bank(out, b, error)) return failed(error);
  if (!seed) {
    // Masked to 32 bits so that the number printed is one seed_of() takes back. The same five also
    // need the same voice and the same amount.
    seed = static_cast<unsigned long>(std::time(nullptr)) & longest_seed;
    std::printf("seed %lu (--seed %lu makes these five again)\n", *seed, *seed);
  }
  const auto variations = librarian::vary(source.voice.data, amount, *seed);
  const std::string base = source.voice.name.empty() ? "voice" : source.voice.name;
  for (std::size_t n = 0; n < bank_slots; ++n) {
    // Copied whole so that the variation keeps the source's header; only the data is exchanged.
    librarian::SourceVoice v = source.voice;
    v.data = variations[n];
    put(b, n, v, named(base, " ~" + std::to_string(n + 1), librarian::bank_file::name_chars));
  }
  return write_bank(out, b, bank_slots);
}

int blend(std::span<char* const> arguments) {
  if (arguments.size() != 3) return usage_error("blend: give two voices and OUT.kez");
  std::string out = arguments[2];
  if (auto e = output_name_error(out, ".kez")) return usage_error(*e);
  ChosenVoice a, z;
  std::string error;
  if (!one_voice(arguments[0], a, error) || !one_voice(arguments[1], z, error)) return failed(error);
  Bank b;
  if (!starting_bank(out, b, error)) return failed(error);
  const auto steps = librarian::blend(a.voice.data, z.voice.data);
  const std::string first = a.voice.name.empty() ? "first" : a.voice.name;
  const std::string second = z.voice.name.empty() ? "second" : z.voice.name;
  // Steps 0 and 1 take the first voice's header, 3 and 4 the second's. The middle step, 2, is
  // equally near to both and takes the first's if there is one, else the second's; if that is
  // missing too, put() keeps the bank's.
  for (std::size_t n = 0; n < bank_slots; ++n) {
    // The ends are the sources, headers and names too; the steps between take
    // the nearer one's header.
    librarian::SourceVoice v = n < bank_slots / 2 || (n == bank_slots / 2 && a.voice.header) ? a.voice : z.voice;
    v.data = steps[n];
    std::string name = n == 0 ? first : n + 1 == bank_slots ? second : "";
    if (name.empty()) {
      const std::string tail = " " + std::to_string(blend_percent[n]) + "%";
      // Room for the tail and the ">" is taken off before halving. With 25 characters and " 50%"
      // that is (25 - 4 - 1) / 2 = 10 for each name, which fills the slot exactly; a short name
      // does not pass its unused room to the other.
      const std::size_t half = (librarian::bank_file::name_chars - tail.size() - 1) / 2;
      name = first.substr(0, half) + ">" + second.substr(0, half) + tail;
    }
    put(b, n, v, name);
  }
  return write_bank(out, b, bank_slots);
}

}  // namespace

int main(int argc, char** argv) {
  // A write into a closed pipe or past a file-size limit fails and is said,
  // instead of ending the program without a word.
  for (int sig : platform::failing_write_signals) std::signal(sig, SIG_IGN);
  static const option long_options[] = {
      {"amount", required_argument, nullptr, 'a'},
      {"seed", required_argument, nullptr, 's'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  double amount = default_amount;
  std::optional<unsigned long> seed;
  // Keeps getopt from printing its own messages. The colon that opens the option string below
  // belongs with it: a missing value then comes back as ':' and not as '?', so the two errors can
  // be told apart.
  opterr = 0;
  // The last use of a repeated option wins. Amount and seed are checked here for every command,
  // though only vary uses them.
  for (int c; (c = getopt_long(argc, argv, ":a:s:hV", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'a':
        if (std::optional<double> a = amount_of(optarg)) amount = *a;
        else return usage_error(std::string("not an amount: '") + optarg + "'; give 0 to 1, as 0.3");
        break;
      case 's':
        if (std::optional<unsigned long> n = seed_of(optarg)) seed = *n;
        else return usage_error(std::string("not a seed: '") + optarg + "'; give 0 to 4294967295");
        break;
      case 'h': return print_texts(stdout, help_texts, "") ? 0 : output_failed();
      case 'V': return print_version(stdout, program) ? 0 : output_failed();
      case ':': return usage_error("option '" + option_text(argv[optind - 1]) + "' needs a value");
      default: return usage_error("unknown option '" + option_text(argv[optind - 1]) + "'");
    }
  }
  // Must come before the span below: with a command present, argc - optind - 1 is at least 0, and
  // the cast cannot turn a negative count into a huge one.
  if (optind >= argc) return usage_error("no command given: list, show, bank, syx, vary or blend");
  const std::string command = argv[optind];
  const std::span<char* const> rest(argv + optind + 1, static_cast<std::size_t>(argc - optind - 1));
  // A command's own failure stays in status until the output has been flushed; if the flush fails,
  // that error's status is returned instead.
  int status = 0;
  if (command == "list") status = list(rest);
  else if (command == "show") status = show(rest);
  else if (command == "bank") status = bank(rest);
  else if (command == "syx") status = syx(rest);
  else if (command == "vary") status = vary(rest, amount, seed);
  else if (command == "blend") status = blend(rest);
  else return usage_error("unknown command '" + command + "': give list, show, bank, syx, vary or blend");
  // What was shown must have been shown: a full disk or a closed pipe is said.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return output_failed();
  return status;
}
