#include "sys/paths.h"

#include <cstdlib>

namespace sys {

std::string root() {
  const char* r = std::getenv(kRootVariable);
  if (r == nullptr) return std::string();
  std::string s(r);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string path(const std::string& fixed) {
  if (fixed.empty() || fixed[0] != '/') return fixed;
  return root() + fixed;
}

}  // namespace sys
