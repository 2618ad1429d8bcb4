// The valorSNMP texts come from another program through the status
// database: every reading of them must hold on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "trapcast/valor_snmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string texto(reinterpret_cast<const char*>(data), size);
  (void)norva::mapaDirecciones(texto);
  (void)norva::leeModulosAlarma(texto, {1, 3, 7}, 1, 0);
  (void)norva::leeModulosAlarma(texto, {2}, 2, 2);
  const auto s = norva::leeServicios(texto);
  if (s.servicios.size() > size / 4 + 1) __builtin_trap();
  return 0;
}
