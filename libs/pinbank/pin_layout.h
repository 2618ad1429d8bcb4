// Addressing inside the register page (internal).
#pragma once
#include <cstdint>

#include "pinbank.h"

namespace pinbank {

// Bit of pin `pin`; no bit for pins of 32 and more.
constexpr uint32_t pinMask(unsigned long pin) { return pin < 32 ? uint32_t(1) << pin : 0; }

// Offset in the page of register `reg` of controller `dest_addr`, kept inside
// the page and on a word boundary.
constexpr unsigned long registerOffset(unsigned long dest_addr, unsigned long reg) {
  return (dest_addr + reg) & MAP_MASK & ~3UL;
}

// Peripheral identifier of a controller offset, -1 for an unknown one.
struct ControllerId {
  unsigned long offset;
  int id;
};
constexpr ControllerId kControllers[] = {
    {PIOA_OFFSET, PIOA_ID},
    {PIOB_OFFSET, PIOB_ID},
    {PIOC_OFFSET, PIOC_ID},
    {PIOD_OFFSET, PIOD_ID},
};
constexpr int controllerId(unsigned long dest_addr) {
  for (const ControllerId& c : kControllers)
    if (c.offset == dest_addr) return c.id;
  return -1;
}

}  // namespace pinbank
