// Parallel I/O pins of the board's AT91 system controller, driven from user
// space through a mapping of the controller's 4 KB register page.
//
// The caller owns a tArm9Hard record, maps the page once with
// init_arm9_hard_pin and passes the record to every pin call. A controller is
// named by its offset in the page (PIOA_OFFSET .. PIOD_OFFSET); since every
// register offset is masked with MAP_MASK, its physical address (AT91_PIOA ..)
// acts the same, except in lee_hard_pin, which knows only the offsets. A pin
// number selects the bit 1 << pin; numbers of 32 and more select no pin.
//
// Every register access is one 32-bit load or store through the mapping.
#pragma once

#define PINBANK_API __attribute__((visibility("default")))

// Register page and controllers.
#ifndef MAP_SIZE
#define MAP_SIZE 4096UL
#endif
#ifndef MAP_MASK
#define MAP_MASK (MAP_SIZE - 1)
#endif
#ifndef AT91_SYS
#define AT91_SYS 0xFFFFF000UL
#endif
#ifndef AT91_PIOA
#define AT91_PIOA 0xFFFFF400UL
#define AT91_PIOB 0xFFFFF600UL
#define AT91_PIOC 0xFFFFF800UL
#define AT91_PIOD 0xFFFFFA00UL
#endif
#ifndef PIOA_OFFSET
#define PIOA_OFFSET 0x400UL
#define PIOB_OFFSET 0x600UL
#define PIOC_OFFSET 0x800UL
#define PIOD_OFFSET 0xA00UL
#endif
#ifndef PIOA_ID
#define PIOA_ID 2
#define PIOB_ID 3
#define PIOC_ID 4
#define PIOD_ID 5
#endif

// Power-management controller: peripheral clock enable.
#ifndef PMC_OFFSET
#define PMC_OFFSET 0xC00UL
#define PMC_PCER 0x10UL
#endif

// PIO registers, relative to the controller.
#ifndef PIO_PER
#define PIO_PER 0x00UL
#define PIO_PDR 0x04UL
#define PIO_OER 0x10UL
#define PIO_ODR 0x14UL
#define PIO_SODR 0x30UL
#define PIO_CODR 0x34UL
#define PIO_PDSR 0x3CUL
#define PIO_MDER 0x50UL
#define PIO_PUER 0x64UL
#endif

// Two-wire interface.
#ifndef AT91_TWI
#define AT91_TWI 0xFFFB8000UL
#define AT91_TWI_CR 0x00UL
#define AT91_TWI_CWGR 0x10UL
#endif

// Direction argument of configura_hard_pin.
#ifndef ARM9_INPUT_PIN
#define ARM9_INPUT_PIN 0
#define ARM9_OUTPUT_PIN 1
#endif

// Access to the register page, owned by the caller.
struct tArm9Hard {
  int fdmem;       // descriptor of the memory device, -1 when not open
  void* map_base;  // the mapped page, or MAP_FAILED
};

// Opens the memory device and maps the register page. Returns 0, 1 when the
// device cannot be opened, 2 when the page cannot be mapped (the device is
// then closed again); failures print a line on standard output.
PINBANK_API int init_arm9_hard_pin(tArm9Hard* hard);

// Unmaps the page and closes the device. Returns 0, or 1 when unmapping failed.
PINBANK_API int finish_arm9_hard_pin(tArm9Hard* hard);

// v == ARM9_OUTPUT_PIN: the pin is put under PIO control and its output
// driver enabled (PER, OER); any other v: its output driver is disabled
// (ODR). opendrain == 1 also enables its multi-driver mode (MDER).
PINBANK_API void configura_hard_pin(tArm9Hard* hard, unsigned long dest_addr, unsigned long pin,
                                    unsigned char v, unsigned char opendrain);

// Drives the pin high (SODR) when v is not 0, low (CODR) otherwise.
PINBANK_API void mueve_hard_pin(tArm9Hard* hard, unsigned long dest_addr, unsigned long pin,
                                unsigned char v);

// ORs `on` into SODR and then `off` into CODR (each read and written back);
// `pines` is not used.
PINBANK_API void mueve_hard_pines(tArm9Hard* hard, unsigned long dest_addr, unsigned long pines,
                                  unsigned long on, unsigned long off);

// Enables the controller's peripheral clock (PMC_PCER) and returns the pin's
// level (0 or 1) from PDSR. A dest_addr other than PIOA_OFFSET .. PIOD_OFFSET
// prints an error line on standard output and returns 0.
PINBANK_API unsigned char lee_hard_pin(tArm9Hard* hard, unsigned long dest_addr,
                                       unsigned long pin);
