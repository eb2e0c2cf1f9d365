#include "editor/kez_main.h"
#include "programs/host_pc.h"

int main(int argc, char** argv) {
  return programs::run_host_program("kez", programs::Face::screen, kez_main, argc, argv);
}
