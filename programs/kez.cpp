#include "editor/kez_main.h"
#include "editor/patch_source.h"
#include "programs/host_pc.h"

int main(int argc, char** argv) {
  // Read Patch takes every file the librarian reads.
  editor::patch_source_reader = editor::read_librarian_patch;
  return programs::run_host_program("kez", programs::Face::screen, kez_main, argc, argv);
}
