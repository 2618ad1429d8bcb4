// Firmware orders (table ordenActfirmware): each pending order is carried out
// by the module object at its address, with its status kept in the row.
#include "db/tOrdenActfirmware.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/columnas.h"
#include "tralun/transferencias.h"

namespace norva_modules {

namespace {

// Order status values.
enum : long { kOrdenPendiente = 1, kOrdenEnCurso = 2, kOrdenHecha = 3, kOrdenFallida = 4 };

// Sets the order's status and writes the changed columns.
void ponEstado(sqlite* db, norvadb::tOrdenActfirmware* orden, long estado) {
  asignaEntero(orden->status, orden->statusModificado, estado);
  orden->update(db);
}

// Pause after a successful update, before the next order.
constexpr unsigned kPausaTrasFirmware = 30;

}  // namespace

bool tCabecera::loopEnvioFirmwareModulos() {
  // A firmware order queued for a module that left its address must not
  // reach the one that came: which address may take its orders is the
  // census's to say, and none may before the stored rows are known.
  if (!censo_.filasConocidas()) return true;
  std::vector<norvadb::tOrdenActfirmware*>* filas = norvadb::tOrdenActfirmware::doSelect(
      moduloDb_, " WHERE status LIKE %Q ORDER BY %q", "1", "idTralun");
  if (filas == nullptr) return true;
  for (norvadb::tOrdenActfirmware* orden : *filas) {
    if (!censo_.puedeTomarCola(enteroDeColumna(orden->idTralun))) continue;
    if (procesaOrdenFirmware(orden)) {
      sys::sleepSeconds(kPausaTrasFirmware);
      reidentificar_ = true;
      continue;
    }
    SYS_LOG(LOG_CRIT, "Error enviando firmware al modulo" << enteroDeColumna(orden->idTralun));
    // On the single-module unit a failed order is tried again next cycle.
    if (modeloLector_ == kModeloKRO310) ponEstado(moduloDb_, orden, kOrdenPendiente);
  }
  for (auto* f : *filas) delete f;
  delete filas;
  return true;
}

bool tCabecera::procesaOrdenFirmware(norvadb::tOrdenActfirmware* orden) {
  const long long direccion = enteroDeColumna(orden->idTralun);
  tModuloCabecera* m = direccion >= 1 && direccion <= kMaxModulos ? getModulo(int(direccion)) : nullptr;
  if (m == nullptr) {
    ponEstado(moduloDb_, orden, kOrdenFallida);
    return false;
  }
  ponEstado(moduloDb_, orden, kOrdenEnCurso);
  const bool hecha = actualizaFirmware(*m, moduloDb_, this, orden) == 1;
  ponEstado(moduloDb_, orden, hecha ? kOrdenHecha : kOrdenFallida);
  return hecha;
}

}  // namespace norva_modules
