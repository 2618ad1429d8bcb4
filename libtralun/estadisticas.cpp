// Send statistics of the bus: totals and per module address.
#include "libtralun/estadisticas.h"

#include <cstdint>
#include <iostream>
#include <vector>

#include "libtralun/tralun_intercambio.h"

namespace {

struct Contadores {
  uint32_t numIntentosEnvioRealizados = 0;
  uint32_t numIntentosEnvioFallidos = 0;
  uint32_t numMensajesAutodireccionRecibidos = 0;
  uint32_t numMensajesAjenosRecibidos = 0;
  // Entry k belongs to module address k + 1; both hold dirUltimoModuloStats entries.
  std::vector<uint32_t> numIntentosEnvioRealizadosModulo;
  std::vector<uint32_t> numIntentosEnvioFallidosModulo;
  unsigned int dirUltimoModuloStats = 0;
};

Contadores& contadores() {
  static Contadores c;
  return c;
}

bool tieneContadores(unsigned long direccion) {
  return direccion >= 1 && direccion <= contadores().dirUltimoModuloStats;
}

int leeModulo(const std::vector<uint32_t>& v, unsigned long direccion) {
  return tieneContadores(direccion) ? static_cast<int>(v[direccion - 1]) : 0;
}

}  // namespace

namespace tralun {

void cuentaIntento(unsigned long direccion) {
  Contadores& c = contadores();
  ++c.numIntentosEnvioRealizados;
  if (tieneContadores(direccion)) ++c.numIntentosEnvioRealizadosModulo[direccion - 1];
}

void cuentaFallo(unsigned long direccion) {
  Contadores& c = contadores();
  ++c.numIntentosEnvioFallidos;
  if (tieneContadores(direccion)) ++c.numIntentosEnvioFallidosModulo[direccion - 1];
}

void cuentaAutodireccion() { ++contadores().numMensajesAutodireccionRecibidos; }

void cuentaAjeno() { ++contadores().numMensajesAjenosRecibidos; }

}  // namespace tralun

extern "C" {

// The counters of the addresses that stay keep running when the table is
// resized, so that snapshots which callers took of them never exceed them;
// addresses beyond the new size lose theirs. A reset clears everything.
void initStats_tralun(unsigned int n, unsigned char reset) {
  Contadores& c = contadores();
  std::cout << "initStats_tralun ini\r" << std::endl;
  if (reset != 0) {
    c.numIntentosEnvioRealizados = 0;
    c.numIntentosEnvioFallidos = 0;
    c.numMensajesAutodireccionRecibidos = 0;
    c.numMensajesAjenosRecibidos = 0;
    c.numIntentosEnvioRealizadosModulo.clear();
    c.numIntentosEnvioFallidosModulo.clear();
  }
  const unsigned int entradas = n < MAX_MODULOS_STATS_TRALUN ? n : MAX_MODULOS_STATS_TRALUN;
  c.numIntentosEnvioRealizadosModulo.resize(entradas, 0);
  c.numIntentosEnvioFallidosModulo.resize(entradas, 0);
  c.numIntentosEnvioRealizadosModulo.shrink_to_fit();
  c.numIntentosEnvioFallidosModulo.shrink_to_fit();
  c.dirUltimoModuloStats = entradas;
  std::cout << "initStats_tralun fin\r" << std::endl;
}

int getNumIntentosEnvioRealizados_tralun() { return static_cast<int>(contadores().numIntentosEnvioRealizados); }
int getNumIntentosEnvioFallidos_tralun() { return static_cast<int>(contadores().numIntentosEnvioFallidos); }
int getNumMensajesAutoDireccionRecibidos_tralun() {
  return static_cast<int>(contadores().numMensajesAutodireccionRecibidos);
}
int getNumMensajesAjenosRecibidos_tralun() { return static_cast<int>(contadores().numMensajesAjenosRecibidos); }
int getNumIntentosEnvioRealizadosModulo_tralun(unsigned int direccion) {
  return leeModulo(contadores().numIntentosEnvioRealizadosModulo, direccion);
}
int getNumIntentosEnvioFallidosModulo_tralun(unsigned int direccion) {
  return leeModulo(contadores().numIntentosEnvioFallidosModulo, direccion);
}

}  // extern "C"
