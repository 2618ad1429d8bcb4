// Direction pins of the bus line drivers: PIO A of the system controller,
// reached through a mapping of the memory device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include "libtralun/tralun_puerto.h"
#include "libtralun/traza.h"
#include "sys/paths.h"

namespace {

// PA19, PA20, PA21 and PA24 drive the line drivers of both sides.
constexpr unsigned long kMascaraDireccion = 0x1380000UL;

// One row of the pin table: the bits set and the bits cleared for one side of the bus in one mode.
struct Conmutacion {
  unsigned int direccion;
  unsigned int modo;
  unsigned long activar;
  unsigned long desactivar;
  const char* traza;
};

// In every row, activar and desactivar are disjoint and together make kMascaraDireccion, so each
// switch drives all four direction pins.
constexpr Conmutacion kConmutaciones[] = {
    {DIRECCION_IZDA, MODO_TRANSMISION, 0x1180000UL, 0x200000UL,
     "cambia_modo_tralun: DIRECCION_IZDA, MODO_TRANSMISION\r"},
    {DIRECCION_IZDA, MODO_RECEPCION, 0x80000UL, 0x1300000UL,
     "cambia_modo_tralun: DIRECCION_IZDA, MODO_RECEPCION\r"},
    {DIRECCION_DCHA, MODO_TRANSMISION, 0x1300000UL, 0x80000UL,
     "cambia_modo_tralun: DIRECCION_DCHA, MODO_TRANSMISION\r"},
    {DIRECCION_DCHA, MODO_RECEPCION, 0x100000UL, 0x1280000UL,
     "cambia_modo_tralun: DIRECCION_DCHA, MODO_RECEPCION\r"},
};

// Pins are touched only while a mapping exists. Before init_hard_pin, or after finish_hard_pin,
// every move is a no-op and every read returns 0.
bool usaPines(const tPuertoTralun* puerto) { return puerto->usaHardPin && puerto->map_base != nullptr; }

// A PIO block whose registers lie inside the mapped page.
bool bloqueEnMapa(unsigned long pio) {
  // The block must be word aligned and must leave room for its PDSR word inside the page. The
  // constants sit on one side of the comparison, so a huge pio cannot overflow a sum.
  return pio % sizeof(uint32_t) == 0 && pio <= TAM_MAPA_PIO_TRALUN - (PIO_PDSR_TRALUN + sizeof(uint32_t));
}

// Offsets are in bytes; dividing by the word size turns them into an index into the mapped words.
volatile uint32_t& registro(tPuertoTralun* puerto, unsigned long desplazamiento) {
  return puerto->map_base[desplazamiento / sizeof(uint32_t)];
}

// A pin number of 32 or more yields no bit: writes then change nothing, and the read reports 0.
uint32_t bitPin(unsigned long pin) { return pin < 32 ? (uint32_t(1) << pin) : 0u; }

// Peripheral id of a PIO block for the PMC clock enable; -1 when unknown.
int idPeriferico(unsigned long pio) {
  // Only the four known PIO blocks have an id. lee_hard_pin ends the process for any other value.
  switch (pio) {
    case PIO_A_TRALUN: return 2;
    case PIO_B_TRALUN: return 3;
    case PIO_C_TRALUN: return 4;
    case PIO_D_TRALUN: return 5;
    default: return -1;
  }
}

}  // namespace

extern "C" {

// Ends the process if the memory device cannot be opened or mapped. On success, map_base holds the
// page that every later pin call works on.
void init_hard_pin(tPuertoTralun* puerto) {
  if (!puerto->usaHardPin) return;
  const std::string ruta = sys::path("/dev/mem");
  puerto->fdmem = ::open(ruta.c_str(), O_RDWR | O_SYNC);
  if (puerto->fdmem < 0) {
    std::cout << "Error opening /dev/mem \r" << std::endl;
    TRALUN_ERROR("Error opening /dev/mem");
    std::exit(-1);
  }
  // The page lies above 2 GiB: its offset needs a 64-bit off_t on the board.
  static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");
  // The page is mapped shared, so writes reach the device registers themselves.
  void* mapa = ::mmap(nullptr, TAM_MAPA_PIO_TRALUN, PROT_READ | PROT_WRITE, MAP_SHARED, puerto->fdmem,
                      static_cast<off_t>(DIRECCION_FISICA_PIO_TRALUN));
  if (mapa == MAP_FAILED) {
    TRALUN_ERROR("Error mapping memory");
    char linea[96];
    std::snprintf(linea, sizeof linea, "mmap, error mapping memory offset: 0x%lx \r\n",
                  DIRECCION_FISICA_PIO_TRALUN);
    std::cout << linea << std::flush;
    ::close(puerto->fdmem);
    puerto->fdmem = -1;
    std::exit(-1);
  }
  puerto->map_base = static_cast<volatile uint32_t*>(mapa);
}

// map_base is cleared, so a second call returns at once. A failed unmap ends the process.
void finish_hard_pin(tPuertoTralun* puerto) {
  if (!puerto->usaHardPin || puerto->map_base == nullptr) return;
  if (::munmap(const_cast<uint32_t*>(puerto->map_base), TAM_MAPA_PIO_TRALUN) != 0) {
    TRALUN_ERROR("Error unmapping memory");
    ::close(puerto->fdmem);
    std::exit(-1);
  }
  puerto->map_base = nullptr;
  ::close(puerto->fdmem);
  puerto->fdmem = -1;
}

// Only the first row matching the port's side and the requested mode is applied. An unknown side
// or mode changes nothing.
void cambia_modo_tralun(tPuertoTralun* puerto, unsigned int modo) {
  if (!puerto->usaHardPin) return;
  for (const Conmutacion& c : kConmutaciones) {
    if (c.direccion != puerto->direccion || c.modo != modo) continue;
    // tcdrain waits until everything written has left the port, so the last bytes of a frame are
    // out before the drivers turn to receive.
    if (modo == MODO_RECEPCION) ::tcdrain(puerto->fd);
    mueve_hard_pines(puerto, PIO_A_TRALUN, kMascaraDireccion, c.activar, c.desactivar);
    if (tralun::trazas().intf) std::cout << c.traza << std::endl;
    return;
  }
}

// The mask goes to PER and OER first. Then activar goes to SODR and desactivar goes to CODR.
void mueve_hard_pines(tPuertoTralun* puerto, unsigned long pio, unsigned long mascara,
                      unsigned long activar, unsigned long desactivar) {
  if (!usaPines(puerto) || !bloqueEnMapa(pio)) return;
  registro(puerto, pio + PIO_PER_TRALUN) = uint32_t(mascara);
  registro(puerto, pio + PIO_OER_TRALUN) = uint32_t(mascara);
  registro(puerto, pio + PIO_SODR_TRALUN) = uint32_t(activar);
  registro(puerto, pio + PIO_CODR_TRALUN) = uint32_t(desactivar);
}

void mueve_hard_pin(tPuertoTralun* puerto, unsigned long pio, unsigned long pin, unsigned char valor) {
  if (!usaPines(puerto) || !bloqueEnMapa(pio)) return;
  const uint32_t bit = bitPin(pin);
  registro(puerto, pio + PIO_PER_TRALUN) = bit;
  registro(puerto, pio + PIO_OER_TRALUN) = bit;
  // valor selects the register: non-zero writes the bit to SODR, zero writes it to CODR.
  registro(puerto, pio + (valor != 0 ? PIO_SODR_TRALUN : PIO_CODR_TRALUN)) = bit;
}

int lee_hard_pin(tPuertoTralun* puerto, unsigned long pio, unsigned long pin) {
  if (!usaPines(puerto)) return 0;
  const int id = idPeriferico(pio);
  if (id < 0) {
    std::cout << "ERROR, dest_addr desconocida\r" << std::endl;
    std::exit(-1);
  }
  // The block's clock bit is written to PMC_PCER before PDSR is sampled. The result is 1 when the
  // pin's bit is set.
  registro(puerto, PMC_PCER_TRALUN) = uint32_t(1) << id;
  return (registro(puerto, pio + PIO_PDSR_TRALUN) & bitPin(pin)) != 0 ? 1 : 0;
}

// Ignores all its arguments. Pins are set up by the PER and OER writes of the move functions.
void configura_hard_pin(tPuertoTralun*, unsigned long, unsigned long, unsigned char) {}

}  // extern "C"
