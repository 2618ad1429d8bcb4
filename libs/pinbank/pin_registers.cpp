// Pin operations: 32-bit loads and stores of the PIO and PMC registers.
#include <cstdint>
#include <cstdio>

#include "pin_layout.h"
#include "pinbank.h"

namespace {

volatile uint32_t* reg(tArm9Hard* hard, unsigned long dest_addr, unsigned long offset) {
  return reinterpret_cast<volatile uint32_t*>(static_cast<char*>(hard->map_base) +
                                              pinbank::registerOffset(dest_addr, offset));
}

}  // namespace

void configura_hard_pin(tArm9Hard* hard, unsigned long dest_addr, unsigned long pin,
                        unsigned char v, unsigned char opendrain) {
  const uint32_t mask = pinbank::pinMask(pin);
  if (v == ARM9_OUTPUT_PIN) {
    *reg(hard, dest_addr, PIO_PER) = mask;
    *reg(hard, dest_addr, PIO_OER) = mask;
  } else {
    *reg(hard, dest_addr, PIO_ODR) = mask;
  }
  if (opendrain == 1) *reg(hard, dest_addr, PIO_MDER) = mask;
}

void mueve_hard_pin(tArm9Hard* hard, unsigned long dest_addr, unsigned long pin, unsigned char v) {
  *reg(hard, dest_addr, v != 0 ? PIO_SODR : PIO_CODR) = pinbank::pinMask(pin);
}

void mueve_hard_pines(tArm9Hard* hard, unsigned long dest_addr, unsigned long /*pines*/,
                      unsigned long on, unsigned long off) {
  volatile uint32_t* sodr = reg(hard, dest_addr, PIO_SODR);
  *sodr = *sodr | static_cast<uint32_t>(on);
  volatile uint32_t* codr = reg(hard, dest_addr, PIO_CODR);
  *codr = *codr | static_cast<uint32_t>(off);
}

unsigned char lee_hard_pin(tArm9Hard* hard, unsigned long dest_addr, unsigned long pin) {
  const int id = pinbank::controllerId(dest_addr);
  if (id < 0) {
    std::printf("ERROR, dest_addr desconocida\r\n");
    return 0;
  }
  *reg(hard, PMC_OFFSET, PMC_PCER) = uint32_t(1) << id;
  const uint32_t status = *reg(hard, dest_addr, PIO_PDSR);
  return (status & pinbank::pinMask(pin)) != 0 ? 1 : 0;
}
