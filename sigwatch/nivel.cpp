/*
 * Takes one level reading of one output and spreads it to the databases and the control loops.
 * checkLevel tunes the detector, then reads the status up to ten times until an answer is valid.
 * It stores a siglevel row in the status database and updates the module's "nivelrf" variable
 * through guardaNivelRF. Only a valid reading is passed on to doCAGmodulo and checkAttenuation.
 * The RF offset from the settings is added to the RF level before anything is stored.
 */
#include "sigwatch/nivel.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "db/seleccion_variables.h"
#include "db/tModulo.h"
#include "db/tSiglevel.h"
#include "sigwatch/cag.h"
#include "sigwatch/potencia.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

namespace {

// Status reads per check; the loop stops at the first valid one.
constexpr int kLecturas = 10;
constexpr int kTipoModuloNivel = 21;

// Looks the module up by its address, and only for a module of the level type inserts or updates
// its "nivelrf" variable with the given level.
void guardaNivelRF(tSigwatch& sw, int dir, long nivelRF) {
  const std::string direccion = std::to_string(dir);
  auto* modulos = norvadb::tModulo::doSelect(sw.tralunDb, " WHERE idTralun LIKE %Q ", direccion.c_str());
  auto texto = [](const norvadb::tSqlite2parent* w) { return w != nullptr ? w->texto : nullptr; };
  // A type or model that does not fit int is none of the known ones.
  const bool conNivel =
      !modulos->empty() && modulos->front()->idTipoModuloTralun != nullptr &&
      modulos->front()->idTipoModuloTralun->texto != nullptr &&
      sys::settingNumber("guardaNivelRF", "idTipoModuloTralun of module " + direccion,
                         texto(modulos->front()->idTipoModuloTralun), INT32_MIN, INT32_MAX, 0) == kTipoModuloNivel;
  int idModelo = 0;
  if (conNivel)
    idModelo = int(sys::settingNumber("guardaNivelRF", "idModelo of module " + direccion,
                                      texto(modulos->front()->idModelo), INT32_MIN, INT32_MAX, -1));
  // The module rows are freed before the early return, so both paths release them.
  norvadb::tModulo::liberaVector(modulos);
  if (!conNivel) return;

  const norvadb::tSqlite2int dirW(long{dir});
  const norvadb::tSqlite2parent alias("nivelrf");
  auto* variables = norvadb::selectDirtralunAlias(sw.tralunDb, dirW, alias);
  bool ok;
  // With no row yet, one is inserted with the type id chosen by the module's model; otherwise the
  // first row found gets the new value.
  if (variables->empty()) {
    norvadb::tVariableModulo fila;
    fila.idTipoVariableModulo = new norvadb::tSqlite2parent(nombreVariableNivel(idModelo));
    fila.dirTralun = new norvadb::tSqlite2int(long{dir});
    fila.valor = new norvadb::tSqlite2parent(std::to_string(nivelRF).c_str());
    fila.alias = new norvadb::tSqlite2parent("nivelrf");
    ok = fila.insert(sw.tralunDb);
  } else {
    norvadb::tVariableModulo& fila = *variables->front();
    norvadb::asignaColumna(fila.valor, fila.valorModificado,
                           norvadb::tSqlite2parent(std::to_string(nivelRF).c_str()));
    ok = fila.update(sw.tralunDb);
  }
  norvadb::tVariableModulo::liberaVector(variables);
  // A failed insert or update is only logged; checkLevel goes on.
  if (!ok) sys::log(LOG_ERR, "checkLevel", "Error guardando el valor del nivel de señal a la salida para modulo " + direccion);
}

}  // namespace

// Model ids are grouped by variable type id; any id not listed gets null.
const char* nombreVariableNivel(int idModelo) {
  switch (idModelo) {
    case 4: case 8: case 10: case 12: return "ZUB9_77";
    case 9: case 13: return "QIN9_77";
    case 14: case 15: case 18: return "ZOX9_77";
    default: return nullptr;
  }
}

bool checkLevel(tSigwatch& sw, tDetectorRF& detector, int frecuencia, int dir, int entrada, int tipoCanal,
                int factor) {
  // The result is not checked; the status reads below decide what is recorded.
  detector.setParametrosEntrada(frecuencia, tipoCanal, entrada);
  detector::tEstadoDetector e;  // status and alarms 255, readings 0, not valid
  bool valido = false;
  for (int i = 0; i < kLecturas && !valido; ++i) {
    detector::tEstadoDetector leido;
    // A failed read keeps the last answer that did decode; `e` keeps its defaults if none did.
    if (!detector.leeEstado(leido)) continue;
    e = leido;
    valido = e.valido;
  }
  // Example: a raw 8550 with offsetRF -150 stores 8400, in hundredths of a dB.
  long nivelRF = long(e.nivelRF) + sw.ajustes.offsetRF;
  long nivelLoop = long(e.nivelLoop);
  long tensionLoop = long(e.tensionLoop), tensionRF = long(e.tensionRF);
  if (!valido) {
    SYS_LOG(LOG_ERR, "Error leyendo salida modulo " << dir << ". No entra en lazo");
    // Levels and voltages are zeroed, but the temperature, state and alarms of the last decoded
    // answer are kept.
    nivelRF = nivelLoop = tensionLoop = tensionRF = 0;
  }
  // The value is in raw half degrees, so the accepted range 30..180 is 15 to 90 degrees Celsius.
  if (e.temperatura < 30 || e.temperatura > 180) {
    SYS_LOG(LOG_ERR, "Incorrect temperature reading: " << e.temperatura
                                                       << ". Ignoring complete signal level record.");
    return false;
  }

  norvadb::tSiglevel fila;
  fila.time = new norvadb::tSqlite2int(long(sys::now()));
  fila.dirTralun = new norvadb::tSqlite2int(long{dir});
  fila.freq = new norvadb::tSqlite2int(long{frecuencia});
  fila.digital = new norvadb::tSqlite2int(long{tipoCanal});
  fila.entrada = new norvadb::tSqlite2int(long{entrada});
  fila.tensionLoop = new norvadb::tSqlite2int(tensionLoop);
  fila.tensionRF = new norvadb::tSqlite2int(tensionRF);
  fila.nivelLoop = new norvadb::tSqlite2int(nivelLoop);
  fila.nivelRF = new norvadb::tSqlite2int(nivelRF);
  fila.temperatura = new norvadb::tSqlite2int(long(e.temperatura));
  fila.estado = new norvadb::tSqlite2int(long{e.estado});
  fila.alarmas = new norvadb::tSqlite2int(long{e.alarmas});
  // A failed insert is only logged; the module variable and the control still run.
  if (!fila.insert(sw.statusDb)) SYS_LOG(LOG_ERR, "Error grabando en base de datos signal level modulo " << dir);

  guardaNivelRF(sw, dir, nivelRF);

  // Zeroed levels are no measurement: they must not move the attenuation.
  if (!valido) return true;
  // cagEntrada 1 drives the gain control from the RF level and any other value uses the
  // loop-through level; the power orders always get the RF level.
  const long nivelCag = sw.ajustes.cagEntrada == 1 ? nivelRF : nivelLoop;
  doCAGmodulo(sw, dir, int(nivelCag), tipoCanal, factor);
  checkAttenuation(sw, dir, int(nivelRF));
  return true;
}

}  // namespace norva
