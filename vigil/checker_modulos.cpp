/*
 * Two checkers over the modulo table. One collects every module with a nonzero alarm word into a
 * readable text and an SNMP text. The other compares the highest bus address in use with a
 * configured count. Each one reads its rows, frees them with liberaVector before every return, and
 * leaves its verdict in valor and valorSNMP.
 */
#include "vigil/checker_modulos.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "db/tModulo.h"
#include "sys/log.h"
#include "sys/setting_number.h"
#include "vigil/lectura_filas.h"

namespace norva {

using norvadb::tModulo;

namespace {

// Cell numbers are printed as 32-bit values: sinSigno turns -1 into 4294967295, while conSigno
// keeps the sign after truncating to 32 bits.
std::string sinSigno(long v) { return std::to_string(uint32_t(v)); }
std::string conSigno(long v) { return std::to_string(int32_t(v)); }

}  // namespace

int tcheckermodulealarm::doCheck() {
  bool leido = false;
  auto* filas = tModulo::selecciona(dbModulos_, leido, " ORDER BY %q", "idTralun");
  // An unread table judges no module: a verdict kept from the last check
  // (critical while valor names module alarms) stands as on an empty table;
  // with none to keep there is no result, never an OK.
  if (!leido && valor.empty()) {
    tModulo::liberaVector(filas);
    return sinLectura("modulo");
  }
  okSinDatos_ = filas->empty();
  if (filas->empty()) {
    logCheck(LOG_WARNING, "No tralun module data found");
    tModulo::liberaVector(filas);
    return valor.empty() ? CHECK_OK : CHECK_CRITICAL;
  }
  std::string a = "Modulo/Alarma:";
  // The count in the SNMP text covers every row read, not only the alarmed ones: 12 modules with
  // two in alarm give "(12) " followed by two entries.
  std::string b = "(" + std::to_string(filas->size()) + ") ";
  bool alarma = false;
  for (const tModulo* m : *filas) {
    // Both texts are cleared on each row, so nothing from the previous check survives; valorSNMP
    // is set after the loop, and valor only when an alarm was found.
    valor.clear();
    valorSNMP.clear();
    const long alarmas = numeroCelda(m->alarmas, "modulo.alarmas");
    if (alarmas == 0) continue;
    const std::string dir = conSigno(numeroCelda(m->idTralun, "modulo.idTralun"));
    logCheck(LOG_NOTICE, "module " + dir + ":Critical: alarm: " + sinSigno(alarmas));
    a += dir + "/" + sinSigno(alarmas) + " ";
    b += conSigno(numeroCelda(m->idTipoModuloTralun, "modulo.idTipoModuloTralun")) + "_" + conSigno(numeroCelda(m->idModelo, "modulo.idModelo")) + ":" + dir + "/" +
         sinSigno(alarmas) + "." + sinSigno(numeroCelda(m->statusDetallado, "modulo.statusDetallado")) + " ";
    logCheck(LOG_NOTICE, "TEXT: " + a);
    alarma = true;
  }
  tModulo::liberaVector(filas);
  valorSNMP = b;
  if (!alarma) return CHECK_OK;
  valor = a;
  return CHECK_CRITICAL;
}

int tcheckerNumModulos::procesaParametro(const char* nombre, const char* v) {
  if (std::strcmp(nombre, "vigil_nummodulos") != 0) return 0;
  numModulos = int32_t(sys::settingNumber("procesaParametro", nombre, v, INT32_MIN, INT32_MAX, 0));
  return 1;
}

int tcheckerNumModulos::doCheck() {
  // The rows come in descending address order, so the first row holds the highest address; the
  // limit keeps at most two rows.
  auto* filas = tModulo::doSelect(dbModulos_, " ORDER BY %q", "idTralun DESC limit 0,2");
  if (filas->empty()) {
    logCheck(LOG_ERR, "Can not find tralun modules data");
    tModulo::liberaVector(filas);
    valor = "NA";
    return CHECK_UNKNOWN;
  }
  const int32_t modulos = int32_t(numeroCelda(filas->front()->idTralun, "modulo.idTralun"));
  valor = std::to_string(modulos);
  valorSNMP = valor;
  tModulo::liberaVector(filas);
  if (numModulos == 0) {
    logCheck(LOG_NOTICE, "No valid modules number configured ");
    return CHECK_OK;
  }
  if (numModulos != modulos) {
    logCheck(LOG_NOTICE, "Number of valid modules: " + sinSigno(numModulos) + " Number of modules: " + sinSigno(modulos));
    return CHECK_CRITICAL;
  }
  return CHECK_OK;
}

}  // namespace norva
