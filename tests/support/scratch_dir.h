#pragma once
// A fresh folder for one test's files, removed with everything in it when the
// test ends.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

// In memory where the host has a file system there: the programs sync what
// they keep (the virtual keyboard's memory at each message, a backup, a bank),
// and the shell writes the exit status there, so on a disk that other builds
// keep busy each sync or new file can wait seconds, and how long a run takes
// would depend on the machine's load.
inline std::string make_scratch_dir() {
  for (const char* parent : {"/dev/shm", "/tmp"}) {
    std::string tmpl = std::string(parent) + "/kez-test-XXXXXX";
    if (mkdtemp(tmpl.data())) return tmpl;
  }
  throw std::runtime_error("no scratch directory");
}

inline void remove_dir(const std::string& dir) {
  std::error_code ignored;  // a leftover is no test's failure
  std::filesystem::remove_all(dir, ignored);
}

// The same folder for as long as the object lives, also when an assertion
// ends the test early.
class ScratchDir {
 public:
  ScratchDir() : path_(make_scratch_dir()) {}
  ~ScratchDir() { remove_dir(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test_support
