// Fuzz target: any bytes as a time-zone offset file (the offset before and
// after the change and the change time, decimal lines), read and written
// again; what is written reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/zeltimezone/zone_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string texto(reinterpret_cast<const char*>(data), size);
  long v[3] = {0, 0, 0};
  const size_t n = norva::zonefile::parse(texto, v);
  if (n > 3) __builtin_trap();
  if (n == 3) {
    long w[3] = {0, 0, 0};
    if (norva::zonefile::parse(norva::zonefile::format(v[0], v[1], v[2]), w) != 3 || w[0] != v[0] || w[1] != v[1] ||
        w[2] != v[2])
      __builtin_trap();
  }
  return 0;
}
