/*
 * Decodes JOB answers byte by byte, clamping each field to its range so that a stray byte gives
 * the field's default rather than an out-of-range value.
 */
#include "tralun/modulos/job_codec.h"

namespace norva_modules {
namespace job {

namespace {
const char* const kModelos[] = {"JOB-410", "WUD-xxx"};
}

// Index 2 or higher names index 0, "JOB-410". Without this, the two-entry array would be read past
// its end.
const char* nombreModelo(uint32_t indiceModelo) { return kModelos[indiceModelo > 1 ? 0 : indiceModelo]; }

Identificacion decodificaIdentificacion(const RespuestaTrama& r, uint32_t maxIndice) {
  Identificacion id;
  id.tipoModulo = r.byte(6);
  id.indiceModelo = r.palabra(7);
  if (id.indiceModelo > maxIndice) id.indiceModelo = 0;
  id.firmware = r.palabra(9);
  id.flagA = r.byte(11) == 1;
  id.nombrePropio = r.byte(12) == 1;
  for (unsigned i = 13; i < 13 + 8 && r.byte(i) != 0; ++i) id.textoModelo += char(r.byte(i));
  return id;
}

void decodificaValores(const RespuestaTrama& r, Valores& v) {
  v.canal = r.palabra(6);
  // A channel word of 20 or of 70 both become 21, the lowest accepted channel.
  if (v.canal < 21 || v.canal > 69) v.canal = 21;
  v.valorB = r.byte(8) > 4 ? 0 : r.byte(8);
  v.modoD = r.byte(11) > 1 ? 0 : r.byte(11);
  const uint8_t b9 = r.byte(9);
  // Byte 9 is one field read two ways: its maximum is 40 in mode 0 and 9 in mode 1.
  if (v.modoD == 0)
    v.valorC = b9 > 40 ? 0 : b9;
  else
    v.valorC2 = b9 > 9 ? 0 : b9;
  // For example, 59 and 101 both become 60.
  v.valorE = (r.byte(10) < 60 || r.byte(10) > 100) ? 60 : r.byte(10);
  v.valorF = 0;  // anything but 0 becomes 0
}

Alarmas decodificaAlarmas(const RespuestaTrama& r) {
  Alarmas a;
  a.byte1 = r.byte(6);
  a.byte2 = r.byte(7);
  return a;
}

}  // namespace job
}  // namespace norva_modules
