#include "temp_root.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/paths.h"

namespace testsupport {

namespace {
int removeEntry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

void removeTree(const std::string& dir) { ::nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The roots alive in this process, each with the process that made it. A
// process that ends through exit() without unwinding (the child of a death
// test ends where the code under test calls exit) removes the roots it made
// at exit; a forked child never removes its parent's.
std::mutex& liveMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, pid_t>& liveRoots() {
  static auto* roots = new std::map<std::string, pid_t>;
  return *roots;
}
void removeLiveRootsAtExit() {
  std::lock_guard<std::mutex> lock(liveMutex());
  for (const auto& [dir, owner] : liveRoots())
    if (owner == ::getpid()) removeTree(dir);
  liveRoots().clear();
}
void addLiveRoot(const std::string& dir) {
  static const bool registered = std::atexit(removeLiveRootsAtExit) == 0;
  (void)registered;
  std::lock_guard<std::mutex> lock(liveMutex());
  liveRoots()[dir] = ::getpid();
}
void dropLiveRoot(const std::string& dir) {
  std::lock_guard<std::mutex> lock(liveMutex());
  liveRoots().erase(dir);
}
}  // namespace

TempRoot::TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/headend-test-XXXXXX";
  if (::mkdtemp(&tmpl[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  addLiveRoot(dir_);
  const char* prev = std::getenv(sys::kRootVariable);
  if (prev != nullptr) {
    hadPrevious_ = true;
    previous_ = prev;
  }
  previousRoot_ = sys::root();
  sys::setRoot(dir_);
  ::setenv(sys::kRootVariable, dir_.c_str(), 1);  // for the programs a test starts
}

TempRoot::~TempRoot() {
  sys::setRoot(previousRoot_);
  if (hadPrevious_) ::setenv(sys::kRootVariable, previous_.c_str(), 1);
  else ::unsetenv(sys::kRootVariable);
  removeTree(dir_);
  dropLiveRoot(dir_);
}

std::string TempRoot::path(const std::string& fixed) const {
  std::string p = dir_ + fixed;
  std::string::size_type slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0) makeDirs(p.substr(0, slash));
  return p;
}

void makeDirs(const std::string& dir) {
  std::string cur;
  std::stringstream ss(dir);
  std::string part;
  if (!dir.empty() && dir[0] == '/') cur = "";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += "/" + part;
    ::mkdir(cur.c_str(), 0755);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testsupport
