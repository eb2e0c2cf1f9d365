// The DOS name resolver on any name, in a scratch directory of mixed-case
// names (a name that begins with a slash is taken below it). The resolved name
// has the name's own components, each as the directory spells it; a name
// without ".." stays inside the directory; a name that matches an entry at
// every step without regard to case is found; and what dos_fopen opens is the
// regular file the name resolves to.

#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"

namespace {

namespace fs = std::filesystem;

const std::string& scratch() {
  static const std::string dir = [] {
    const std::string d = fs::canonical(fuzz::run_pc().dir()).string();
    for (const char* sub : {"Sub", "Deep", "Deep/Er", "Bank.KEZ.d"}) fs::create_directory(d + "/" + sub);
    for (const char* file :
         {"Sub/File.TXT", "Sub/twin.dat", "Sub/TWIN.DAT", "Deep/Er/Name.txt", "Bank.KEZ", "song.chd", "kez.cfg"})
      std::ofstream(d + "/" + file) << file;
    return d;
  }();
  return dir;
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool is_dot_part(const std::string& p) { return p == "." || p == ".."; }

// Whether an entry matches each component in turn without regard to case (the
// last one a directory when the name ends with a slash).
bool found_ignoring_case(const std::string& root, const std::vector<std::string>& parts, bool directory) {
  fs::path at = root.empty() ? fs::path(".") : fs::path(root);
  for (const std::string& part : parts) {
    if (is_dot_part(part)) {
      if (!fs::is_directory(at)) return false;
      at /= part;
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(at, ec), end;
    bool matched = false;
    for (; !ec && it != end; it.increment(ec)) {
      if (strcasecmp(it->path().filename().c_str(), part.c_str()) == 0) {
        at = it->path();
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return !directory || fs::is_directory(at);
}

bool regular_file(const std::string& path, struct stat& st) {
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& base = scratch();
  std::string given(reinterpret_cast<const char*>(data), size);
  given.resize(given.find('\0') == std::string::npos ? given.size() : given.find('\0'));  // a C string
  const bool absolute = !given.empty() && (given[0] == '/' || given[0] == '\\');
  if (absolute) given = base + given;

  const std::string resolved = platform::dos_resolve(given.c_str());
  FUZZ_CHECK(resolved.find('\\') == std::string::npos, "a resolved name has only host separators");
  FUZZ_CHECK((!resolved.empty() && resolved[0] == '/') == absolute, "a resolved name is as absolute as its name");

  std::string host = given;
  for (char& c : host)
    if (c == '\\') c = '/';
  const std::vector<std::string> asked = components(host), got = components(resolved);
  FUZZ_CHECK(asked.size() == got.size(), "a resolved name has the name's components");
  bool goes_up = false;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    goes_up |= asked[i] == "..";
    FUZZ_CHECK(is_dot_part(asked[i]) ? got[i] == asked[i] : strcasecmp(got[i].c_str(), asked[i].c_str()) == 0,
               "each component is the name's own, without regard to case");
  }
  if (goes_up) return 0;  // a name may climb out on purpose; nothing more is opened for it

  std::error_code too_long;  // a name the host cannot take refers to nothing
  const std::string inside =
      fs::weakly_canonical(absolute ? fs::path(resolved) : fs::path(base) / resolved, too_long).string();
  if (!too_long)
    FUZZ_CHECK(
        inside.compare(0, base.size(), base) == 0 && (inside.size() == base.size() || inside[base.size()] == '/'),
        "a name without \"..\" stays inside the directory");

  const std::vector<std::string> below = components(absolute ? host.substr(base.size()) : host);
  struct stat st {};
  const bool exists = stat(resolved.c_str(), &st) == 0;
  if (!given.empty() && found_ignoring_case(absolute ? base : "", below, host.back() == '/'))
    FUZZ_CHECK(exists, "a name that matches without regard to case is found");

  std::FILE* f = platform::dos_fopen(given.c_str(), "rb");
  struct stat file {};
  if (f) {
    struct stat opened {};
    FUZZ_CHECK(fstat(fileno(f), &opened) == 0 && regular_file(resolved, file) && opened.st_ino == file.st_ino,
               "what opens is the regular file the name resolves to");
    std::fclose(f);
  } else {
    FUZZ_CHECK(!regular_file(resolved, file), "a regular file the name resolves to opens");
  }
  return 0;
}
