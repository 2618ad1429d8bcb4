// Fuzz target of the receiver answer decoding: any bytes as the answer record
// (length byte included) of an identification, status or configuration.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tralun/modelos/rvz620/rvz620_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char registro[268] = {};
  std::memcpy(registro, data, size < sizeof registro ? size : sizeof registro);
  const norva_modules::RespuestaTrama r(registro);
  const norva_modules::rvz620::Identificacion id = norva_modules::rvz620::decodificaIdentificacion(r);
  if (id.nombre.size() > 16 || id.textoSerie.size() > 12) __builtin_trap();
  norva_modules::rvz620::mismaIdentificacion(r, id.idModelo, id.versionFirmware, id.version2, id.serie);
  norva_modules::rvz620::nombreCatalogo(id.tipoModulo, id.idModelo);
  norva_modules::rvz620::decodificaEstado(r);
  norva_modules::rvz620::Configuracion c;
  norva_modules::rvz620::decodificaConfiguracion(r, size > 0 && (data[0] & 1), id.nivelIdentificacion, c);
  // Every ranged field holds a value of its range or its fallback.
  if (c.frecuenciaA < 910 || c.frecuenciaA > 2150) __builtin_trap();
  if (c.symbolRateC < 870 || c.symbolRateC > 6900) __builtin_trap();
  if (c.nivelJ > 46 || c.modulacionC > 5) __builtin_trap();
  for (const auto& p : norva_modules::rvz620::parametrosPrincipales()) norva_modules::rvz620::datosParametro(p, c);
  return 0;
}
