#include "editor/bank_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/number_text.h"
#include "common/program_main.h"
#include "editor/file_choice.h"
#include "editor/key_input.h"
#include "editor/keyboard_exchange.h"
#include "editor/line_editor.h"
#include "editor/patch_source.h"
#include "editor/screen_form.h"
#include "editor/screen_messages.h"
#include "librarian/voice_message.h"
#include "librarian/voice_source.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace editor {

std::int16_t transmit_only = 0;
PatchSourceReader patch_source_reader = nullptr;
int banks_unstorable = 0;

namespace {

constexpr std::string_view ask_name_text = "Enter filename : ";
constexpr std::string_view not_found_text = "File not found (hit a key)";
// current_file holds 64 characters: a longer name is refused, not cut into another file's.
constexpr std::string_view too_long_text = "File name too long: give a shorter, relative path (hit a key)";
constexpr const char* not_found_line = "File not found: %s\n";
constexpr const char* save_again_format = "Filename (Press Enter for \"%s\"): ";
constexpr std::string_view save_name_text = "Filename : ";
constexpr std::string_view no_name_text = "No file name given (hit a key)";
constexpr std::string_view overwrite_text = "File already exists--overwrite(y/n)? ";
constexpr const char* cannot_create_format = "Cannot create file %s (Press a key)";
// A write that fails (a full disk) says why; the old file is kept as it was.
constexpr const char* cannot_write_format = "Cannot write file %s: %s (Press a key)";
constexpr const char* cannot_write_short_format = "Cannot write file %s (Press a key)";
constexpr const char* saved_format = "Banks saved in file %s (Hit a key)";
// A file that is there but holds no bank: the reason is on the second row.
constexpr std::string_view not_loaded_text = "Not a bank file: nothing loaded (hit a key)";
constexpr const char* unstorable_format = "Bank %d: slot %d is not 0..4; the keyboard will not store it (Press a key)";
constexpr const char* unstorable_line = "%s: bank %d: slot %d is not 0..4; the keyboard will not store it\n";
constexpr const char* patches_345_format = "3) %-20.20s   4) %-20.20s  5) %-20.20s";
constexpr const char* patches_12_format = "1) %-20.20s   2) %-20.20s  Patch Number? : ";
// A file of more than five voices lists them on the whole screen first.
constexpr const char* many_patches_format = "Patch Number (1-%d)? : ";
constexpr const char* more_patches_format = "Patches %d-%d of %d: any key for more, Esc to choose";
constexpr const char* last_patches_format = "Patches %d-%d of %d: any key to choose";
constexpr const char* cannot_read_format = "%s (hit a key)";
constexpr int list_first_row = 1;
constexpr int list_rows = 22;  // rows 1..22; the row a short terminal leaves out stays free
constexpr int list_key_row = 23;
constexpr int list_columns = 3;
constexpr int list_column_width = 26;
constexpr int list_name_chars = 20;
constexpr std::size_t read_chunk = 65536;
constexpr std::size_t longest_voice_file = std::size_t{64} << 20;

constexpr int first_patch = 1;
constexpr int last_patch = bank_count;

// A message text with a file name or the names of a file in it.
using MessageText = std::array<char, 256>;
using FileName = std::array<char, current_file_chars + 1>;
using FileImage = std::array<std::uint8_t, bank_file::file_bytes>;
using PatchName = std::array<char, names::max_chars + 1>;

// The file's bytes, as many as it has up to a whole bank file; the rest of the
// image holds the missing-byte value. A read error counts as the end of the file.
int read_image(std::FILE* f, FileImage& image) {
  image.fill(bank_file::missing_byte);
  return static_cast<int>(std::fread(image.data(), 1, image.size(), f));
}

// The name in slot n of a file image's name block.
PatchName image_name(const FileImage& image, int length, int n) {
  PatchName name{};
  if (length < bank_file::file_bytes) return name;
  const auto* slot =
      reinterpret_cast<const char*>(image.data() + bank_file::names_offset + names::first_slot + n * names::slot_bytes);
  std::memcpy(name.data(), slot, strnlen(slot, names::max_chars));
  return name;
}

void pause_on(std::string_view text) { pause_for_key(text); }

void pause_on_format(const char* format, const char* name) {
  MessageText text{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text.data(), text.size(), format, name);
#pragma GCC diagnostic pop
  pause_on(text.data());
}

// A load's failure: on the form for the user, on the error stream when the
// program only sends a file and shows nothing.
void tell_load_failure(std::string_view screen_text, const char* line_format, const char* name) {
  if (!transmit_only) {
    pause_on(screen_text);
    return;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  say(platform::std_err(), line_format, name);
#pragma GCC diagnostic pop
}

// The two message rows of today's Read Patch: names 3..5 above, 1 and 2 in
// the question; asked again until the number is 1..last.
int ask_patch_number(const std::array<PatchName, bank_count>& patch_names, int last) {
  MessageText text{};
  std::snprintf(text.data(), text.size(), patches_345_format, patch_names[2].data(), patch_names[3].data(),
                patch_names[4].data());
  show_second_line(text.data());
  std::snprintf(text.data(), text.size(), patches_12_format, patch_names[0].data(), patch_names[1].data());
  int number = 0;
  do {
    number = read_decimal(prompt(text.data(), true));
  } while (number < first_patch || number > last);
  show_second_line({});
  return number;
}

// The current bank after a copy into it: decoded, sent, shown.
void show_copied_patch() {
  decode_bank(current_bank);
  send_bank(current_bank);
  draw_values(voice_params[current_bank]);
  show_bank_name();
}

// The rest of a voice file, up to a size no voice file reaches (a game's WAD
// with its GENMIDI is some tens of megabytes); the reader says what a cut one lacks.
void read_rest(std::FILE* f, std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, read_chunk> chunk;
  for (std::size_t n; bytes.size() < longest_voice_file && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;)
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
}

int digits_of(int n) { return static_cast<int>(std::to_string(n).size()); }

// A file of many voices: their names a screen at a time, until the last or Esc.
void list_patches(const std::vector<SourcePatch>& patches) {
  platform::Console& screen = platform::console();
  const int count = static_cast<int>(patches.size());
  const int digits = digits_of(count);
  const int per_screen = list_rows * list_columns;
  for (int first = 0; first < count; first += per_screen) {
    screen.textattr(static_cast<std::uint8_t>(config::screen_colour));
    screen.clrscr();
    const int last = std::min(first + per_screen, count);
    for (int i = first; i < last; ++i) {
      const int at = i - first;
      MessageText text{};
      std::snprintf(text.data(), text.size(), "%*d) %-*.*s", digits, i + 1, list_name_chars, list_name_chars,
                    patches[static_cast<std::size_t>(i)].name.c_str());
      screen.gotoxy(1 + (at / list_rows) * list_column_width, list_first_row + at % list_rows);
      screen.cputs(platform::utf8_to_cp437(text.data()));
    }
    MessageText text{};
    std::snprintf(text.data(), text.size(), last < count ? more_patches_format : last_patches_format, first + 1, last,
                  count);
    screen.gotoxy(1, list_key_row);
    screen.cputs(text.data());
    // Any key, as a pause takes it (a piano on the keys ends); a panel
    // button's number goes nowhere.
    platform::release_panel_keys();
    answer_buffer[0] = '\0';
    line_edit = LineEdit{.text = answer_buffer, .room = 0};
    bool extended = false;
    if (read_key(extended) == platform::ascii::esc && !extended) break;
  }
  screen.textattr(static_cast<std::uint8_t>(config::screen_colour));
  screen.clrscr();
  draw_form();
  draw_values(voice_params[current_bank]);
  show_second_line({});  // the form drawn anew: the panel's state on it again
}

// Read Patch from a dump, a .syx stream or an instrument file: the names as
// for a bank (a screen at a time when there are more than five), the number
// with as many digits as the count has, the voice converted by the reader.
int copy_source_patch(const std::vector<SourcePatch>& patches) {
  const int count = static_cast<int>(patches.size());
  int number = 0;
  if (count <= bank_count) {
    std::array<PatchName, bank_count> names{};
    for (int n = 0; n < count; ++n) {
      const std::string name = platform::utf8_to_cp437(patches[static_cast<std::size_t>(n)].name);
      std::memcpy(names[n].data(), name.data(), std::min(name.size(), std::size_t{names::max_chars}));
    }
    number = ask_patch_number(names, count);
  } else {
    list_patches(patches);
    MessageText text{};
    std::snprintf(text.data(), text.size(), many_patches_format, count);
    do {
      number = read_decimal(prompt(text.data(), true, digits_of(count)));
    } while (number < first_patch || number > count);
  }

  const SourcePatch& chosen = patches[static_cast<std::size_t>(number - 1)];
  auto message = voice_message_of(current_bank);
  // Data bytes 1..25: the bank number in byte 0 stays the current bank's.
  constexpr int first_copied = 1;
  keyboard_sysex::put_nibbles(
      std::span(chosen.data).subspan(first_copied, voice_message::encoded_data_bytes - first_copied),
      message.subspan(bank_file::patch_first, bank_file::patch_last - bank_file::patch_first));
  // As from a bank: the high nibble of the last data byte encoded, no more.
  message[bank_file::patch_last] = chosen.data[voice_message::encoded_data_bytes] >> keyboard_sysex::nibble_bits;
  set_bank_name(current_bank, platform::utf8_to_cp437(chosen.name));
  show_copied_patch();
  return 0;
}

// The second message row: the file as it was named and why it could not be
// used, in the system's words.
void show_reason(const char* name, int error) {
  if (error == 0) return;
  MessageText text{};
  std::snprintf(text.data(), text.size(), "%s: %s", name, std::strerror(error));
  show_second_line(text.data());
}

// A file that is there but not loaded: said on the form (the reason on the
// second row), or on the error stream when the program only sends.
void tell_refusal(const std::string& reason) {
  if (transmit_only) {
    std::FILE* err = platform::std_err();
    std::fprintf(err, "%s\n", reason.c_str());
    std::fflush(err);
    return;
  }
  show_second_line(reason);
  pause_on(not_loaded_text);
  show_second_line({});
}

// What a file's first bytes are, by the one reader of voice files: a bank
// file or a dump (whose voices load), or the reason it is neither.
struct Kind {
  librarian::SourceFormat format = librarian::SourceFormat::syx;
  std::string reason;  // empty: its voices load
};

Kind kind_of(const FileImage& image, int length, const char* name) {
  Kind kind;
  const std::string file(name);
  if (length == 0) {
    kind.reason = file + " is empty: a bank file has 493 bytes";
    return kind;
  }
  if (length < voice_dump_bytes) {
    kind.reason = file + " is cut short: " + std::to_string(length) + " bytes, a bank file has 493";
    return kind;
  }
  for (int n = 0; n < bank_count; ++n) {
    if (librarian::is_voice_message(
            std::span(image).subspan(static_cast<std::size_t>(n) * voice_message::bytes, voice_message::bytes)))
      continue;
    kind.reason = n == 0 ? file + " does not begin with a voice message: not a bank file"
                         : file + ": voice " + std::to_string(n + 1) + " (offset " +
                               std::to_string(n * voice_message::bytes) + ") is no whole voice message";
    return kind;
  }
  // Five whole voice messages: the reader tells a bank file from a dump.
  librarian::VoiceSource source;
  std::string error;
  if (!librarian::read_voice_source(std::span(image.data(), static_cast<std::size_t>(length)), name, source, error))
    kind.reason = error;
  kind.format = source.format;
  return kind;
}

// Why a save must not replace the file of this name; empty when it may (no
// such file, an empty one, a bank file).
std::string not_to_replace(const char* name) {
  constexpr std::string_view ask_another = ": give another name";
  if (const std::string what = platform::dos_not_a_file(name); !what.empty())
    return platform::not_a_file_text(name, what) + std::string(ask_another);
  std::FILE* f = platform::dos_fopen(name, "rb");
  if (!f) return {};
  FileImage image;
  const int length = read_image(f, image);
  std::fclose(f);
  if (length == 0) return {};
  const Kind kind = kind_of(image, length, name);
  if (kind.reason.empty() && kind.format == librarian::SourceFormat::bank_file) return {};
  const std::string what = kind.reason.empty() ? std::string(name) + " is a dump, not a bank file" : kind.reason;
  return what + std::string(ask_another);
}

// A voice whose slot byte (data byte 0) names no bank of the keyboard's is
// dropped there: said for each such bank when it is loaded.
void tell_unstorable_slots(const char* name) {
  for (int bank = 0; bank < bank_count; ++bank) {
    // As it goes out: data byte 0 encoded anew from its low eight bits.
    const int slot = voice_params[static_cast<std::size_t>(bank)][0];
    if (slot < bank_count) continue;
    ++banks_unstorable;
    MessageText text{};
    if (transmit_only) {
      std::snprintf(text.data(), text.size(), unstorable_line, name, bank + 1, slot);
      std::FILE* err = platform::std_err();
      std::fputs(text.data(), err);
      std::fflush(err);
    } else {
      std::snprintf(text.data(), text.size(), unstorable_format, bank + 1, slot);
      pause_on(text.data());
    }
  }
}

}  // namespace

const char* ask_file_name() {
  const char* answer = prompt(ask_name_text, false);
  if (answer[0] != '\0') return answer;
  return choose_file(bank_file::pattern);
}

bool complete_name(std::string_view name, NameCut cut, std::span<char> out) {
  if (out.empty()) return false;
  out[0] = '\0';
  std::string_view base = name;
  std::string_view tail;
  // Only the file's own name counts, not the folders it is in: "../banks/piano"
  // is "../banks/piano.kez", and the DOS cut keeps the folders whole.
  if (!has_extension(name)) {
    const std::size_t own = last_component(name);
    if (cut == NameCut::dos && base.size() - own > bank_file::dos_name_chars)
      base = base.substr(0, own + bank_file::dos_name_chars);
    tail = bank_file::extension;
  }
  if (base.size() + tail.size() >= out.size()) return false;
  base.copy(out.data(), base.size());
  tail.copy(out.data() + base.size(), tail.size());
  out[base.size() + tail.size()] = '\0';
  return true;
}

int load_bank_file(const char* name) {
  const bool asked = name == nullptr;
  if (asked) name = ask_file_name();

  // A long name this editor saved is found again under its whole name; the
  // cut to eight characters is for the DOS names it was made for.
  FileName whole{}, cut{};
  const bool whole_fits = complete_name(name, NameCut::none, whole);
  const bool cut_fits = complete_name(name, NameCut::dos, cut);
  if (!whole_fits && !cut_fits) {
    tell_load_failure(too_long_text, name_too_long_line, name);
    return 1;
  }
  FileName opened{};
  std::FILE* f = nullptr;
  std::string what;
  for (const FileName* tried : {&whole, &cut}) {
    if (tried == &whole ? !whole_fits : !cut_fits || std::strcmp(cut.data(), whole.data()) == 0) continue;
    // Looked at before it is opened: a FIFO would hold the form until a writer came.
    if (what = platform::dos_not_a_file(tried->data()); !what.empty()) {
      opened = *tried;
      break;
    }
    if ((f = platform::dos_fopen(tried->data(), "rb"))) {
      opened = *tried;
      break;
    }
  }
  if (!what.empty()) {
    tell_refusal(platform::not_a_file_text(opened.data(), what));
    return 1;
  }
  if (!f) {
    const int error = errno;
    const char* tried = cut_fits ? cut.data() : whole.data();
    // No name at all (the chooser closed with Esc) has no reason to give.
    if (!transmit_only && name[0] != '\0') show_reason(tried, error);
    tell_load_failure(not_found_text, not_found_line, tried);
    if (!transmit_only) show_second_line({});
    return 1;
  }

  FileImage image;
  const int length = read_image(f, image);
  const int read_error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (read_error != 0) {
    tell_refusal(std::string(opened.data()) + ": " + std::strerror(read_error));
    return 1;
  }
  const Kind kind = kind_of(image, length, opened.data());
  if (!kind.reason.empty()) {
    tell_refusal(kind.reason);
    return 1;
  }
  std::copy_n(image.begin(), voice_dump_bytes, voice_dump.begin());
  // A dump holds no names: its bytes after the voices are the melody's.
  if (kind.format != librarian::SourceFormat::bank_file) clear_name_block();
  else std::copy_n(image.begin() + bank_file::names_offset, names::block_bytes, name_block.begin());

  current_file = opened;
  if (!transmit_only) show_file_name(current_file.data());
  if (asked) show_message({});
  decode_all_banks();
  tell_unstorable_slots(opened.data());
  // Bank 0 last, so that the keyboard ends up playing the first bank.
  for (int bank : {1, 2, 3, 4, 0}) send_bank(bank);
  return 0;
}

int save_bank_file() {
  const char* answer = nullptr;
  if (current_file[0] != '\0') {
    MessageText text{};
    std::snprintf(text.data(), text.size(), save_again_format, current_file.data());
    answer = prompt(text.data(), false);
    if (answer[0] == '\0') answer = current_file.data();
  } else {
    answer = prompt(save_name_text, false);
    // Enter alone names no file; ".kez" alone would make a hidden one.
    if (answer[0] == '\0') {
      pause_on(no_name_text);
      return 1;
    }
  }

  FileName name{};
  for (;;) {
    if (!complete_name(answer, NameCut::none, name)) {
      pause_on(too_long_text);
      return 1;
    }
    // Only a bank file is replaced by a bank file: anything else is said, and
    // another name asked for (Enter alone writes nothing).
    const std::string why = not_to_replace(name.data());
    if (why.empty()) break;
    show_second_line(why);
    answer = prompt(save_name_text, false);
    show_second_line({});
    if (answer[0] == '\0') return 1;
  }
  if (std::FILE* existing = platform::dos_fopen(name.data(), "rb")) {
    std::fclose(existing);
    if (prompt(overwrite_text, false)[0] != 'y') return 1;
  }
  encode_all_banks();
  // Whole or not at all: a save that fails keeps the old file as it was.
  const std::span<const std::uint8_t> parts[] = {voice_dump, name_block};
  const platform::WholeWrite written = platform::dos_write_file(name.data(), parts);
  if (written.not_created) {
    show_reason(name.data(), written.error);
    pause_on_format(cannot_create_format, name.data());
    show_second_line({});
    return 1;
  }
  if (!written) {
    MessageText text{};
    std::snprintf(text.data(), text.size(), cannot_write_format, name.data(), std::strerror(written.error));
    if (std::strlen(text.data()) <= static_cast<std::size_t>(message_area::cells)) {
      pause_on(text.data());
      return 1;
    }
    // Too long for one row: the reason, whole, on the second one.
    show_second_line(std::strerror(written.error));
    pause_on_format(cannot_write_short_format, name.data());
    show_second_line({});
    return 1;
  }

  current_file = name;
  show_file_name(current_file.data());
  pause_on_format(saved_format, name.data());
  return 0;
}

int read_patch() {
  FileName name{};
  const char* given = ask_file_name();
  if (!complete_name(given, NameCut::none, name)) {
    pause_on(too_long_text);
    return 1;
  }
  // Looked at before it is opened: a FIFO would hold the form until a writer came.
  if (const std::string what = platform::dos_not_a_file(name.data()); !what.empty()) {
    tell_refusal(platform::not_a_file_text(name.data(), what));
    return 1;
  }
  std::FILE* f = platform::dos_fopen(name.data(), "rb");
  if (!f) {
    if (given[0] != '\0') show_reason(name.data(), errno);
    pause_on(not_found_text);
    show_second_line({});
    return 1;
  }
  FileImage image;
  const int length = read_image(f, image);
  if (patch_source_reader) {
    // The rest of the file, for the reader: a WAD or an IBK is more than a bank.
    std::vector<std::uint8_t> whole(image.begin(), image.begin() + length);
    read_rest(f, whole);
    std::fclose(f);
    std::vector<SourcePatch> patches;
    std::string error;
    switch (patch_source_reader(whole, name.data(), patches, error)) {
      case PatchSource::voices: return copy_source_patch(patches);
      case PatchSource::damaged: {
        MessageText text{};
        std::snprintf(text.data(), text.size(), cannot_read_format, error.c_str());
        pause_on(text.data());
        return 1;
      }
      case PatchSource::bank_file: break;
    }
  } else {
    std::fclose(f);
  }

  std::array<PatchName, bank_count> patch_names{};
  for (int n = 0; n < bank_count; ++n) patch_names[n] = image_name(image, length, n);
  const int number = ask_patch_number(patch_names, last_patch);

  const int p = number - 1;
  auto message = voice_message_of(current_bank);
  std::copy(image.begin() + voice_message::bytes * p + bank_file::patch_first,
            image.begin() + voice_message::bytes * p + bank_file::patch_last + 1,
            message.begin() + bank_file::patch_first);
  set_bank_name(current_bank, patch_names[p].data());
  show_copied_patch();
  return 0;
}

}  // namespace editor
