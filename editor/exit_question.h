#pragma once
// Ways out of the editor, and second thoughts before voices are lost: EXIT (99)
// and Ctrl-C ask the same question, and before it, and before a command
// replaces voices, the second message row says when what would be lost holds
// changes that no save or load has taken in.

#include <string_view>

namespace editor {

namespace unsaved_note {
constexpr std::string_view banks = "The banks have changes not yet saved; 82 saves them to a file.";
constexpr std::string_view bank = "This bank has changes not yet saved; 82 saves them to a file.";
}  // namespace unsaved_note

enum class Replaced { all_banks, current_bank };

// Says so on the second message row when what is about to be replaced holds
// unsaved changes; true when it did (the caller blanks the row afterwards).
bool note_if_unsaved(Replaced what);

// "Exit program (y/n)? ", with the note about unsaved changes; true when the
// answer begins with "y" or "Y".
bool confirm_exit();

// Ctrl-C at any wait for a key: the exit question over whatever is shown. Yes
// ends the program as EXIT does; no puts the screen and the edit that was
// running back as they were, and the wait goes on. A Ctrl-C at the question
// itself leaves the question standing.
void ask_on_break();

}  // namespace editor
