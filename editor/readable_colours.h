#pragma once
// kez.cfg's two colours as the form needs them: a colour whose text and
// background are the same (a word that is not hexadecimal reads as 0, black on
// black) would leave the form unreadable.

namespace editor {

// Says on the error stream which colour of kez.cfg cannot be read, and what the
// file takes instead, and puts that colour back to its default. Nothing is said
// of colours that can be read.
void make_colours_readable();

}  // namespace editor
