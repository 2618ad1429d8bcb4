/*
 * Holds one mutex-guarded root, read from the environment at static initialisation and replaceable
 * by setRoot(), that path() puts before absolute paths.
 */
#include "sys/paths.h"

#include <cstdlib>
#include <mutex>

namespace sys {
namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

struct Root {
  std::mutex mutex;
  std::string value;
};

Root& current() {
  static Root r{{}, [] {
                  const char* v = std::getenv(kRootVariable);
                  return trimmed(v != nullptr ? v : "");
                }()};
  return r;
}

// Reads the variable while the program starts, before its main() can clear
// the environment.
const bool kRootRead = (current(), true);

}  // namespace

std::string root() {
  Root& r = current();
  std::lock_guard<std::mutex> l(r.mutex);
  return r.value;
}

void setRoot(const std::string& value) {
  Root& r = current();
  std::lock_guard<std::mutex> l(r.mutex);
  r.value = trimmed(value);
}

std::string path(const std::string& fixed) {
  // Root "/tmp/t" makes "/dev/mem" "/tmp/t/dev/mem". Trailing slashes are trimmed from the root,
  // so no "//" appears.
  if (fixed.empty() || fixed[0] != '/') return fixed;
  return root() + fixed;
}

}  // namespace sys
