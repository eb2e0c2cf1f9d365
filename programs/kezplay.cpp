// kezplay: plays a voice of any file the librarian reads (a bank file, a dump,
// a .syx stream, an OPL instrument file) with the virtual keyboard's FM engine,
// through the sound output KEZ_AUDIO names, or renders it to a WAV file.

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/number_text.h"
#include "common/program_main.h"
#include "host/audio/audio_output.h"
#include "host/settings.h"
#include "librarian/voice_select.h"
#include "platform/program.h"
#include "programs/voice_render.h"
#include "programs/voice_sources.h"
#include "util/wav_file.h"
#include "util/whole_file.h"

namespace {

constexpr const char* program = "kezplay";
constexpr int status_failed = 1;
// Kept apart from status_failed, so that a script can tell a mistyped command line from a file or
// sound that failed.
constexpr int status_usage = 2;

const char* const usage_text =
    "Usage: kezplay [OPTION]... FILE [VOICE [NOTE]]\n"
    "Plays a voice of a file on the virtual keyboard's FM engine: a kez bank file,\n"
    "a kezdump file, a .syx file, or an SBI, IBK, INS, BNK, OP2 or WAD (GENMIDI)\n"
    "instrument file, whose instruments are converted as kezlib converts them. A\n"
    "FILE without a dot that does not exist is FILE.kez.\n"
    "\n"
    "  VOICE                 the voice, 1 to the file's count, or its name\n"
    "                        (case ignored; default 1)\n"
    "  NOTE                  a MIDI note number (60 is middle C) or a name as C4,\n"
    "                        F#3, Bb2 (default C4)\n"
    "  -a, --all             every voice of the file, one after the other\n"
    "  -n, --note=NOTE       the note, as NOTE above\n"
    "  -l, --length=SECONDS  how long the key is held (default 1)\n"
    "  -v, --velocity=N      how hard it is struck, 1 to 127 (default 100)\n"
    "  -w, --wav=OUT.wav     writes the sound to OUT.wav instead of playing it (with\n"
    "                        /dev/stdout, the voices' names go to the error stream)\n"
    "  -h, --help            shows this help\n"
    "  -V, --version         shows the version\n"
    "\n"
    "The sound goes where KEZ_AUDIO says: default (ALSA's default device), an ALSA\n"
    "device name, wav:PATH, or none. The sound is an approximation of the keyboard's.\n";
const char* const help_texts[] = {usage_text};

// What a MIDI note and a key's strike can be, and how long kezplay holds a key.
constexpr long highest_note = 127;
constexpr long softest_strike = 1, hardest_strike = 127;
// The usage errors in main spell out these bounds and the strike's as text, so a change here needs
// one there too.
constexpr double shortest_hold_s = 0.01, longest_hold_s = 60;
// A note name's octave: C4 is middle C, 60; names go from C-1 (0) to G9 (127).
constexpr int semitones_per_octave = 12;
constexpr long lowest_octave = -1, highest_octave = 9;

// Gives back the status, so that a caller can report and leave main in one return.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more.\n", program, why.c_str(), program);
  return status_usage;
}

// The option getopt stopped at: a short one by its letter (it may stand in a
// cluster as -ax), a long one as typed.
std::string option_text(const char* arg) {
  // In a cluster such as -ax, argv holds the whole word, so only optopt can tell which letter was
  // refused. It is 0 for a long name getopt does not know.
  if (optopt != 0) return std::string("-") + static_cast<char>(optopt);
  return arg;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  return status_failed;
}

// Standard output refused what was written (a full disk, a closed pipe: SIGPIPE
// is ignored, so the write fails and is said here).
int output_failed(int error) {
  return failed(std::string("standard output could not be written: ") + std::strerror(error));
}

bool digits_only(const char* text) { return *text != '\0' && std::strspn(text, "0123456789") == std::strlen(text); }

// A number as a user types it: decimal digits, a minus sign first where the
// range goes below 0; no blanks, no plus sign, no other base, nothing after.
std::optional<long> whole_number(const char* text, long lo, long hi) {
  if (!digits_only(lo < 0 && text[0] == '-' ? text + 1 : text)) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return std::nullopt;
  return v;
}

// A MIDI note number, or a name: a letter, # or b, an octave (C4 is 60).
std::optional<int> note_number(const std::string& text) {
  // The number is tried first; no note name starts with a digit, so the two forms cannot be
  // confused.
  if (std::optional<long> n = whole_number(text.c_str(), 0, highest_note)) return static_cast<int>(*n);
  static constexpr char letters[] = "CDEFGAB";
  // Semitones above C, in step with letters: the position found in one indexes the other.
  static constexpr int semitones[] = {0, 2, 4, 5, 7, 9, 11};
  if (text.empty()) return std::nullopt;
  const char* at = std::strchr(letters, std::toupper(static_cast<unsigned char>(text[0])));
  // strchr also finds the string's closing zero, which would index past the end of semitones.
  if (!at || *at == '\0') return std::nullopt;
  int key = semitones[at - letters];
  std::size_t i = 1;
  // An upper-case B is no flat here. The index moves past the sign, so that the octave is read
  // from what follows.
  if (i < text.size() && (text[i] == '#' || text[i] == 'b')) key += text[i++] == '#' ? 1 : -1;
  // The octave must be the whole rest of the text, so a bare "C" or "F#" is refused.
  const std::optional<long> octave = whole_number(text.c_str() + i, lowest_octave, highest_octave);
  if (!octave) return std::nullopt;
  // Octaves count from -1: C4 is 0 + (4 + 1) * 12 = 60, and Bb2 is 11 - 1 + 36 = 46.
  key += static_cast<int>(*octave - lowest_octave) * semitones_per_octave;
  // A valid letter and octave can still leave the range: G#9 comes to 128 and Cb-1 to -1.
  if (key < 0 || key > highest_note) return std::nullopt;
  return key;
}

// Seconds as digits with a decimal point or without: 2, 0.5, .25.
std::optional<double> length_seconds(const char* text) {
  const std::size_t whole = std::strspn(text, "0123456789");
  const char* fraction = text[whole] == '.' ? text + whole + 1 : text + whole;
  const std::size_t fraction_digits = std::strspn(fraction, "0123456789");
  if (whole + fraction_digits == 0 || fraction[fraction_digits] != '\0') return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= shortest_hold_s && v <= longest_hold_s)) return std::nullopt;
  return v;
}

// Plays the samples through the output and waits until they have been heard.
int play(const std::string& setting, const std::vector<float>& sound) {
  std::atomic<std::size_t> played{0};
  platform::AudioOutput output(setting, [&sound, &played](std::span<float> out) {
    std::size_t at = played.load(std::memory_order_relaxed);
    const std::size_t n = std::min(out.size(), sound.size() - at);
    std::copy(sound.begin() + static_cast<std::ptrdiff_t>(at), sound.begin() + static_cast<std::ptrdiff_t>(at + n),
              out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
    played.store(at + n, std::memory_order_relaxed);
    return at + n < sound.size();
  });
  output.wake();
  using namespace std::chrono;
  const auto poll = milliseconds(10);
  // The device's own buffer, and a margin for a loaded machine.
  const auto after = milliseconds(100);
  const auto give_up = steady_clock::now() +
                       duration<double>(static_cast<double>(sound.size()) / platform::AudioOutput::rate) + seconds(10);
  while (played.load(std::memory_order_relaxed) < sound.size() && output.failure().empty() &&
         steady_clock::now() < give_up)
    std::this_thread::sleep_for(poll);
  std::this_thread::sleep_for(after);
  output.stop();
  if (!output.failure().empty()) return failed("KEZ_AUDIO=" + setting + ": " + output.failure());
  if (played.load() < sound.size()) return failed("KEZ_AUDIO=" + setting + ": the sound output stopped taking samples");
  return 0;
}

// Whether `path` names what the standard output already is (/dev/stdout, or the
// file it was sent to): written there as it stands, with the status lines on the
// error stream.
bool is_standard_output(const std::string& path) {
  struct stat named {};
  struct stat out {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
         named.st_ino == out.st_ino;
}

// The WAV file written whole: an old file of the name stays as it was until the
// new one is complete beside it.
int write_wav(const std::string& path, const std::vector<float>& sound, bool to_standard_output) {
  const std::vector<std::uint8_t> image = platform::wav_image(sound, platform::AudioOutput::rate);
  if (to_standard_output) {
    if (std::fwrite(image.data(), 1, image.size(), stdout) != image.size() || std::fflush(stdout) != 0)
      return failed(path + ": cannot write the WAV file: " + std::strerror(errno));
    return 0;
  }
  struct stat old {};
  const bool kept = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const std::span<const std::uint8_t> whole(image);
  const platform::WholeWrite w =
      platform::write_whole_file(path, platform::FileParts(&whole, 1), platform::user_file_mode);
  if (w) return 0;
  if (w.not_created) return failed(path + ": cannot create the WAV file: " + std::strerror(w.error));
  return failed(path + ": cannot write the WAV file: " + std::strerror(w.error) +
                (kept ? "; the file there before is kept as it was" : ""));
}

}  // namespace

int main(int argc, char** argv) {
  // A write into a closed pipe or past a file-size limit fails and is said,
  // instead of ending the program without a word.
  for (int sig : platform::failing_write_signals) std::signal(sig, SIG_IGN);
  static const option long_options[] = {
      {"all", no_argument, nullptr, 'a'},          {"note", required_argument, nullptr, 'n'},
      {"length", required_argument, nullptr, 'l'}, {"velocity", required_argument, nullptr, 'v'},
      {"wav", required_argument, nullptr, 'w'},    {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
  };
  programs::PlayPlan plan;
  bool all = false;
  std::string wav_path;
  bool wav = false;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":an:l:v:w:hV", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'a': all = true; break;
      case 'n':
        if (std::optional<int> n = note_number(optarg)) plan.key = *n;
        else return usage_error(std::string("not a note: '") + optarg + "'; give 0 to 127 or a name as C4");
        break;
      case 'l':
        if (std::optional<double> s = length_seconds(optarg)) plan.hold_s = *s;
        else return usage_error(std::string("not a length: '") + optarg + "'; give seconds from 0.01 to 60");
        break;
      case 'v':
        if (std::optional<long> v = whole_number(optarg, softest_strike, hardest_strike))
          plan.velocity = static_cast<int>(*v);
        else return usage_error(std::string("not a velocity: '") + optarg + "'; give 1 to 127");
        break;
      case 'w':
        if (*optarg == '\0') return usage_error("no file named for --wav; give --wav=OUT.wav");
        wav_path = optarg;
        wav = true;
        break;
      case 'h': return print_texts(stdout, help_texts, "") ? 0 : output_failed(errno);
      case 'V': return print_version(stdout, program) ? 0 : output_failed(errno);
      case ':': return usage_error("option '" + option_text(argv[optind - 1]) + "' needs a value");
      default: return usage_error("unknown option '" + option_text(argv[optind - 1]) + "'");
    }
  }
  const int operands = argc - optind;
  if (operands < 1) return usage_error("no file named");
  if (operands > 3) return usage_error("too many arguments");
  if (all && operands > 1) return usage_error("--all plays every voice: name no VOICE");
  const std::string path = programs::bank_path(argv[optind]);
  if (operands == 3) {
    std::optional<int> n = note_number(argv[optind + 2]);
    if (!n) return usage_error(std::string("not a note: '") + argv[optind + 2] + "'; give 0 to 127 or a name as C4");
    plan.key = *n;
  }

  librarian::VoiceSource source;
  std::string error;
  if (!programs::read_voice_file(path, source, error)) return failed(error);
  std::size_t first = 0, last = all ? source.voices.size() - 1 : 0;
  if (operands >= 2) {
    const std::optional<std::size_t> i = librarian::find_voice(source, path, argv[optind + 1], error);
    if (!i) return failed(error);
    first = last = *i;
  }

  const bool wav_to_standard_output = wav && is_standard_output(wav_path);
  std::FILE* status = wav_to_standard_output ? stderr : stdout;
  std::vector<instrument::VoiceData> chosen;
  for (std::size_t i = first; i <= last; ++i) {
    const librarian::SourceVoice& v = source.voices[i];
    std::fprintf(status, "voice %zu%s%s\n", i + 1, v.name.empty() ? "" : ": ", v.name.c_str());
    chosen.push_back(v.data);
  }
  if (std::fflush(status) != 0) return output_failed(errno);
  if (wav)
    return write_wav(wav_path, programs::render_voices(chosen, plan, platform::AudioOutput::rate),
                     wav_to_standard_output);
  const char* audio = std::getenv("KEZ_AUDIO");
  const std::string setting = audio && *audio ? audio : "default";
  const std::optional<platform::AudioSetting> parsed = platform::parse_audio_setting(setting);
  if (!parsed)
    return failed("KEZ_AUDIO=" + setting + ": no file named for the sound; give wav:FILE, an ALSA device, or none");
  if (parsed->kind == platform::AudioKind::none) {
    std::fprintf(stderr, "%s: KEZ_AUDIO=none: nothing played (--wav OUT.wav writes the sound to a file)\n", program);
    return 0;
  }
  return play(setting, programs::render_voices(chosen, plan, platform::AudioOutput::rate));
}
