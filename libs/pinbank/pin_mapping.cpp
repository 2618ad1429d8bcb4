// Mapping of the register page through the memory device.
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "pinbank.h"
#include "sys/paths.h"

int init_arm9_hard_pin(tArm9Hard* hard) {
  const std::string device = sys::path("/dev/mem");
  hard->fdmem = ::open(device.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
  if (hard->fdmem == -1) {
    std::printf("Error opening /dev/mem \r\n");
    return 1;
  }
  const unsigned long offset = AT91_SYS & ~MAP_MASK;
  // The page lies above 2 GiB: its offset needs a 64-bit off_t on the board.
  static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");
  hard->map_base = ::mmap(nullptr, MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, hard->fdmem,
                          static_cast<off_t>(offset));
  if (hard->map_base == MAP_FAILED) {
    std::printf("mmap, error mapping memory offset: 0x%lx \r\n", offset);
    ::close(hard->fdmem);
    hard->fdmem = -1;
    return 2;
  }
  return 0;
}

int finish_arm9_hard_pin(tArm9Hard* hard) {
  const bool failed = ::munmap(hard->map_base, MAP_SIZE) == -1;
  if (hard->fdmem != -1) ::close(hard->fdmem);
  hard->fdmem = -1;
  hard->map_base = MAP_FAILED;
  return failed ? 1 : 0;
}
