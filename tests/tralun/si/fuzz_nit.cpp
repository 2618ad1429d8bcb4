// Fuzz target of the readers of outside NIT bytes: the pattern NIT reader
// (a module's answer or a pattern file), the run check and rewrite as NIT
// other (module answers, list files), and a NIT built over the pattern read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tralun/si/nit.h"
#include "tralun/si/secciones_nit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copia(data, data + size);
  const size_t n = norva_modules::longitudRunNIT(copia.data(), copia.size());
  if (norva_modules::reescribeComoNITOtra(copia.data(), copia.size()) != (n != 0)) __builtin_trap();
  norva_modules::versionRunNIT(data, size);

  norva_modules::tNIT nit;
  nit.leeSeccionesPatron(data, size);
  norva_modules::tMapaTS mapa;
  mapa[1].subModelo = 4;
  mapa[1].tsid = size > 1 ? data[0] << 8 | data[1] : 0;
  mapa[1].onid = 0x22D4;
  norva_modules::tMapaCanales servicios;
  servicios[1].SID = 1;
  servicios[1].LCN = 1;
  mapa[1].servicios = &servicios;
  nit.nuevaPrimeraSeccion(5, 0);
  nit.anadeDescriptorNombreRed("fuzz");
  nit.copiaDescriptoresRedPatron(0, mapa, 1);
  nit.marcaTSDuplicados(mapa);
  nit.construyeBucleTS(5, mapa, 1, 1, 1, size > 2 ? data[2] % 6 : 1, {});
  nit.finalizaSecciones();
  const std::vector<uint8_t> salida = nit.serializa();
  // The NIT built must be a run of complete sections of at most 1024 bytes.
  if (norva_modules::longitudRunNIT(salida.data(), salida.size()) != salida.size()) __builtin_trap();
  for (const auto& s : nit.secciones().secciones)
    if (s.section_length > 1021) __builtin_trap();
  return 0;
}
