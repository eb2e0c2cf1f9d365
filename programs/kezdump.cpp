#include "dump/kezdump_main.h"
#include "programs/host_pc.h"

int main(int argc, char** argv) { return programs::run_line_program("kezdump", kezdump_main, argc, argv); }
