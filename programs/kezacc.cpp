/*
 * Runs kezacc_main through run_host_program as a line program, returning its status.
 */
#include "chord/kezacc_main.h"
#include "programs/host_pc.h"

int main(int argc, char** argv) {
  return programs::run_host_program("kezacc", programs::Face::line, kezacc_main, argc, argv);
}
