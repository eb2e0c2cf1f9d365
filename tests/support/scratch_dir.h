#pragma once
// A fresh folder under /tmp for one test's files, removed with everything in it
// when the test ends.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/kez-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("no scratch directory");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ignored;  // a leftover in /tmp is no test's failure
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test_support
