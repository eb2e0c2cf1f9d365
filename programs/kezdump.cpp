/*
 * Runs kezdump_main as a line program and returns its status.
 */
#include "dump/kezdump_main.h"
#include "programs/host_pc.h"

int main(int argc, char** argv) {
  return programs::run_host_program("kezdump", programs::Face::line, kezdump_main, argc, argv);
}
