/*
 * Runs a modal file picker on the text console and returns the chosen path, or an empty string.
 * The window's shape is checked first, then the pattern is split into a real directory and a name
 * part, and the first listing is made, all before the screen is touched. Only then are the covered
 * cells saved and the key loop entered, which redraws the whole window before each key. Entering a
 * subdirectory replaces the listing in place, while the name pattern stays the same throughout.
 * Names are kept as the host spells them and turned into CP437 only for drawing, so the returned
 * path remains usable.
 */
#include "platform/file_chooser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/keys.h"

namespace platform {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view parent_name = "..";
constexpr std::string_view all_files = "*";
constexpr std::string_view cut_tail = "...";
constexpr std::uint8_t cut_mark = 0xAF;  // "»": the name goes on beyond the window

// The frame's characters: corners top-left, top-right, bottom-left, bottom-right,
// then the horizontal and the vertical line.
struct Frame {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr std::array<Frame, 2> frames{{
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // single line
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  // double line
}};

// The cast keeps bytes above 127, as in UTF-8 names, from reaching tolower as negative values, for
// which it is undefined.
char fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool glob(std::string_view p, std::string_view n) {
  // Iterative match with one back-track point: the last "*" seen.
  std::size_t pi = 0, ni = 0, star = std::string_view::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = ni;
    } else if (star != std::string_view::npos) {
      // The last "*" swallows one more byte and matching resumes after it. With "a*c" and "abcc",
      // the "*" takes "b", "c" matches too early, and a second retry lets it take "bc" so that the
      // final "c" fits.
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up here, so whatever is left of the pattern may only be stars, which match
  // nothing at all.
  return pi == p.size();
}

std::string join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  // The root already ends in the mark, so "/" and "a" give "/a" and not "//a".
  if (path.empty() || path.back() != directory_mark) path += directory_mark;
  path += name;
  return path;
}

std::string last_component(const std::string& path) {
  std::size_t slash = path.find_last_of(directory_mark);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pattern's directory (absolute, as the host names it) and its name part.
// The directory part may be spelt in any case and with "\" or "/", as DOS takes it.
bool split_pattern(std::string_view pattern, std::string& directory, std::string& names) {
  std::size_t sep = pattern.find_last_of("\\/");
  names = std::string(sep == std::string_view::npos ? pattern : pattern.substr(sep + 1));
  if (names.empty()) names = all_files;
  std::string given = sep == std::string_view::npos ? "." : std::string(pattern.substr(0, sep + 1));
  std::error_code ec;
  // canonical() makes the path absolute, resolves links and fails if it does not exist. Later
  // steps rely on this form to find the last component.
  fs::path start = fs::canonical(fs::path(dos_resolve(given.c_str())), ec);
  if (ec) return false;
  directory = start.string();
  return true;
}

// Holds one listing at a time with the bar and the first visible row, both indexes into it. list()
// must have succeeded before run().
class Chooser {
 public:
  Chooser(const ChooserStyle& s, std::string names) : style_(s), names_(std::move(names)) {}

  bool list(const std::string& directory, std::string_view select) {
    // Read into a local first, so a failure leaves the present listing and directory as they were.
    std::optional<std::vector<ChooserEntry>> entries = list_directory(directory, names_);
    if (!entries) return false;
    directory_ = directory;
    entries_ = std::move(*entries);
    bar_ = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].directory && entries_[i].name == select) bar_ = static_cast<int>(i);
    first_ = 0;
    keep_bar_in_view();
    return true;
  }
  bool has_choice() const {
    // A lone ".." does not count as a choice. This is asked only before the window opens;
    // directories entered later may be empty.
    return std::any_of(entries_.begin(), entries_.end(), [](const ChooserEntry& e) { return e.name != parent_name; });
  }
  std::string run();

 private:
  int width() const { return style_.right - style_.left - 1; }  // inside the border
  int height() const { return style_.bottom - style_.top - 1; }
  void keep_bar_in_view() {
    int last = static_cast<int>(entries_.size()) - 1;
    // An empty list gives last = -1; the max keeps clamp's upper bound from falling below its
    // lower one.
    bar_ = std::clamp(bar_, 0, std::max(last, 0));
    if (bar_ < first_) first_ = bar_;
    // Scrolls just far enough to show the bar on the bottom row: with 18 rows and the bar at 20,
    // first_ becomes 3 and entries 3 to 20 show.
    if (bar_ >= first_ + height()) first_ = bar_ - height() + 1;
  }
  void move_bar(int by) {
    bar_ += by;
    keep_bar_in_view();
  }
  void draw();
  void draw_frame();
  void put_row(int row, std::string_view text, std::uint8_t attr, int column, int cells);

  // A reference, so the caller's style must outlive the chooser.
  const ChooserStyle& style_;
  std::string names_;
  std::string directory_;
  std::vector<ChooserEntry> entries_;
  int bar_ = 0;
  int first_ = 0;
};

// Text shorter than the cells is padded with blanks, which wipes what the row showed before;
// longer text is cut. The cells must not exceed the console's columns, which fits() ensures.
void Chooser::put_row(int row, std::string_view text, std::uint8_t attr, int column, int cells) {
  std::array<Cell, Console::columns> line{};
  for (int i = 0; i < cells; ++i) {
    std::size_t at = static_cast<std::size_t>(i);
    line[at] = Cell{at < text.size() ? static_cast<std::uint8_t>(text[at]) : std::uint8_t{' '}, attr};
  }
  console().puttext(column, row, column + cells - 1, row, line.data());
}

void Chooser::draw_frame() {
  const Frame& f = frames[static_cast<std::size_t>(style_.border)];
  std::string top(static_cast<std::size_t>(width()), static_cast<char>(f.horizontal));
  if (style_.title) {
    // " directory/pattern ", its start cut away when it is too long to fit.
    std::string inner = utf8_to_cp437(join(directory_, names_));
    std::size_t room = static_cast<std::size_t>(std::max(width() - 2, 0));
    if (inner.size() > room) {
      // The end of the path is kept, since it tells most. In a width of 34 the room is 32, so a
      // title of 40 becomes "..." and its last 29 characters. With room for 3 or fewer, only dots
      // remain.
      std::size_t keep = room > cut_tail.size() ? room - cut_tail.size() : 0;
      inner = std::string(cut_tail.substr(0, room - keep)) + inner.substr(inner.size() - keep);
    }
    std::string title = " " + inner + " ";
    if (title.size() <= top.size()) top.replace((top.size() - title.size()) / 2, title.size(), title);
  }
  Console& c = console();
  auto edge = [&](int column, int row, std::uint8_t ch) {
    Cell cell{ch, style_.border_attr};
    c.puttext(column, row, column, row, &cell);
  };
  edge(style_.left, style_.top, f.top_left);
  put_row(style_.top, top, style_.border_attr, style_.left + 1, width());
  edge(style_.right, style_.top, f.top_right);
  for (int row = style_.top + 1; row < style_.bottom; ++row) {
    edge(style_.left, row, f.vertical);
    edge(style_.right, row, f.vertical);
  }
  edge(style_.left, style_.bottom, f.bottom_left);
  put_row(style_.bottom, std::string(static_cast<std::size_t>(width()), static_cast<char>(f.horizontal)),
          style_.border_attr, style_.left + 1, width());
  edge(style_.right, style_.bottom, f.bottom_right);
}

void Chooser::draw() {
  draw_frame();
  std::size_t room = static_cast<std::size_t>(std::max(width() - 2, 1));  // a blank either side
  for (int i = 0; i < height(); ++i) {
    int n = first_ + i;
    std::string text;
    if (n < static_cast<int>(entries_.size())) {
      const ChooserEntry& e = entries_[static_cast<std::size_t>(n)];
      std::string shown = utf8_to_cp437(e.name);
      if (e.directory) shown += directory_mark;
      if (shown.size() > room) {
        // The mark takes the last cell, so with room for 32 a longer name shows 31 characters and
        // the mark. A directory's trailing slash is cut away too.
        shown.resize(room);
        shown.back() = static_cast<char>(cut_mark);
      }
      text = " " + shown;
    }
    // In an empty list bar_ is still 0 and would match the first row; the second test keeps the
    // bar from being drawn there.
    std::uint8_t attr = n == bar_ && !entries_.empty() ? style_.bar_attr : style_.window_attr;
    put_row(style_.top + 1 + i, text, attr, style_.left + 1, width());
  }
}

std::string Chooser::run() {
  for (;;) {
    draw();
    int code = console_read_key();
    if (code != 0) {
      if (code == ascii::esc || code == ascii::ctrl_c) return {};  // a break cancels too
      if (code != ascii::enter || entries_.empty()) continue;
      // This refers into entries_, which list() replaces, so it must not be used once that call
      // has begun its work.
      const ChooserEntry& e = entries_[static_cast<std::size_t>(bar_)];
      if (!e.directory) return join(directory_, e.name);
      // Taken before list() changes directory_. Going up from "/music/songs" puts the bar on
      // "songs" in "/music".
      std::string came_from = last_component(directory_);
      std::error_code ec;
      fs::path next = fs::canonical(fs::path(join(directory_, e.name)), ec);
      // A directory that cannot be entered ends the choice, as the kit's does.
      if (ec || !list(next.string(), e.name == parent_name ? came_from : std::string())) return {};
      continue;
    }
    // A code of 0 announces an extended key; this second read fetches its scan code.
    switch (console_read_key()) {
      case scan::up: move_bar(-1); break;
      case scan::down: move_bar(1); break;
      case scan::page_up: move_bar(-height()); break;
      case scan::page_down: move_bar(height()); break;
      // Moving by the whole list's length overshoots on purpose and is clamped: with 5 entries and
      // the bar at 2, Home reaches -3 and stops at 0, End reaches 7 and stops at 4.
      case scan::home: move_bar(-static_cast<int>(entries_.size())); break;
      case scan::end: move_bar(static_cast<int>(entries_.size())); break;
      default: break;
    }
  }
}

// Must pass before anything is drawn or saved: the cell count, the row buffer and the index into
// frames all depend on these bounds.
bool fits(const ChooserStyle& s) {
  // Room for the border and at least one entry of a few characters.
  constexpr int least_inside = 3;
  return s.left >= 1 && s.top >= 1 && s.right <= Console::columns && s.bottom <= Console::rows &&
         s.right - s.left - 1 >= least_inside && s.bottom - s.top - 1 >= 1 &&
         static_cast<std::size_t>(s.border) < frames.size();
}

// What the window covers, the cursor's place and shape: all put back on return.
class SavedScreen {
 public:
  // The cursor's state is read before it is hidden, so the destructor can restore it. The default
  // window saves 36 by 20 cells, border included.
  explicit SavedScreen(const ChooserStyle& s)
      : s_(s), cells_(static_cast<std::size_t>((s.right - s.left + 1) * (s.bottom - s.top + 1))) {
    Console& c = console();
    c.gettext(s.left, s.top, s.right, s.bottom, cells_.data());
    column_ = c.wherex();
    row_ = c.wherey();
    cursor_ = c.cursor_type();
    c.set_cursor_type(CursorType{CursorType::off_bit, 0});
  }
  ~SavedScreen() {
    Console& c = console();
    c.puttext(s_.left, s_.top, s_.right, s_.bottom, cells_.data());
    c.gotoxy(column_, row_);
    c.set_cursor_type(cursor_);
  }
  SavedScreen(const SavedScreen&) = delete;
  SavedScreen& operator=(const SavedScreen&) = delete;

 private:
  const ChooserStyle& s_;
  std::vector<Cell> cells_;
  int column_ = 1, row_ = 1;
  CursorType cursor_{};
};
}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob(pattern, name)) return true;
  constexpr std::string_view any_extension = ".*";
  // Lets "read.*" take "read" by matching again without the ".*". A name with a dot gets no second
  // try.
  return pattern.ends_with(any_extension) && name.find('.') == std::string_view::npos &&
         glob(pattern.substr(0, pattern.size() - any_extension.size()), name);
}

std::optional<std::vector<ChooserEntry>> list_directory(const std::string& directory, std::string_view pattern) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::nullopt;
  std::vector<ChooserEntry> entries;
  if (fs::path(directory) != fs::path(directory).root_path()) entries.push_back({std::string(parent_name), true});
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::string name = e.path().filename().string();
    if (name.starts_with('.')) continue;
    // A separate error code, so an entry whose kind cannot be found out is skipped without ending
    // the listing.
    std::error_code kind_ec;
    // Directories are listed whatever the pattern says, so the user can always go down into them.
    if (e.is_directory(kind_ec)) {
      entries.push_back({std::move(name), true});
    } else if (e.is_regular_file(kind_ec) && wildcard_match(pattern, name)) {
      entries.push_back({std::move(name), false});
    }
  }
  // A failed increment also ends the loop, so this check discards a listing that was only partly
  // read.
  if (ec) return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const ChooserEntry& a, const ChooserEntry& b) { return a.name < b.name; });
  return entries;
}

std::string choose_file_window(const ChooserStyle& style, std::string_view pattern) {
  if (!fits(style)) return {};
  try {
    std::string directory, names;
    if (!split_pattern(pattern, directory, names)) return {};
    Chooser chooser(style, names);
    if (!chooser.list(directory, {}) || !chooser.has_choice()) return {};
    // Built only once there is something to show. Its destructor restores the screen on every way
    // out, including an exception thrown in run().
    SavedScreen saved(style);
    return chooser.run();
  } catch (const std::bad_alloc&) {
    return {};  // no memory for the list: no choice, as the kit reports it
  }
}

}  // namespace platform
