#pragma once
// Text from outside (a line of a file, a file name) echoed in a message: its
// control characters are shown, never sent to the terminal, which would take
// them as commands.

#include <string>
#include <string_view>

// Control characters other than tab as ^X (^@ for NUL, ^? for DEL); every
// other byte as it is.
std::string visible_text(std::string_view text);

// Whether `c` is such a control character.
bool is_control_character(char c);
