#pragma once

// The bulk dump tool: receives a full dump from the keyboard into a file, or
// sends such a file back.
int kezdump_main(int argc, char** argv);
