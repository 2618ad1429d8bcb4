/*
 * Runs one pass of the level check. pasada reads the configuration and pushes changed output
 * parameters to the detector. It then selects the module variables aliased "fout" and works out
 * each one's address, frequency and channel type before calling checkLevel for it. A KRO-330 unit
 * also has its own output frequency checked. After that, siglevel rows older than
 * signalStatsMaxTimeDb seconds are purged, and sw.contadorVacuum counts calls to decide when to
 * vacuum. Each vector from doSelect is released with liberaVector on every return.
 */
#include "sigwatch/pasada.h"

#include <cstdio>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "db/errores.h"
#include "db/sqlite2.h"
#include "sigwatch/configuracion.h"
#include "sigwatch/nivel.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/setting_number.h"

namespace norva {

namespace {

// Output frequencies are scaled by 10 before they reach the detector.
constexpr int64_t kFrecuenciaMaxima = INT32_MAX / 10;

const char* texto(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->texto : nullptr; }

// The address column of a variable, named by its row for the log.
std::string direccionDe(const norvadb::tVariableModulo& f) {
  return "dirTralun of variableModulo row " + (f.idVariableModulo != nullptr ? f.idVariableModulo->getString() : "");
}

// A module variable's number, when it fits [lowest, highest].
std::optional<int> entero(const std::string& nombre, const norvadb::tSqlite2parent* w, int64_t lowest = INT32_MIN,
                          int64_t highest = INT32_MAX) {
  // A value that settingNumberInRange rejects comes back as nullopt, so callers skip it. The cast
  // to int cannot lose bits, since both bounds lie within int32.
  const std::optional<int64_t> v = sys::settingNumberInRange("pasada", nombre, texto(w), lowest, highest);
  if (!v) return std::nullopt;
  return int(*v);
}

bool contiene(const std::string& s, const char* t) { return s.find(t) != std::string::npos; }

void purga(tSigwatch& sw) {
  char* error = nullptr;
  // For example, now 10000 with signalStatsMaxTimeDb 7200 deletes the rows whose time is below
  // 2800.
  const long limite = long(sys::now()) - sw.signalStatsMaxTimeDb;
  char* sql = sqlite_mprintf("DELETE FROM siglevel WHERE time < %Q", std::to_string(limite).c_str());
  if (sqlite_exec(sw.statusDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::cerr << "[ERROR_DB]main: Error deleting old readings from table siglevel" << std::endl;
    if (error != nullptr) {
      norvadb::perrorSqlite(error);
      sqlite_freemem(error);
    }
  }
  // sql is freed whether or not the DELETE succeeded.
  sqlite_freemem(sql);
}

void vacuum(tSigwatch& sw) {
  // Pre-increment: the vacuum runs when the counter reaches 101, which is the 101st call since the
  // last reset, and then the counter starts again from 0.
  if (++sw.contadorVacuum < 101) return;
  sw.contadorVacuum = 0;
  char* error = nullptr;
  const int rc = sqlite_exec(sw.statusDb, "vacuum", nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    sys::log(LOG_WARNING, "main", "Error (" + std::to_string(rc) + ") ejecutando vacuum");
    if (error != nullptr) {
      norvadb::perrorSqlite(error);
      sqlite_freemem(error);
    }
  }
}

}  // namespace

int tipoCanalModulo(const norvadb::tVariableModulo& fila, sqlite* tralunDb) {
  const std::string tipo = fila.idTipoVariableModulo ? fila.idTipoVariableModulo->getString() : "";
  // Any of these five type substrings makes the channel digital. Otherwise a type without "WUD" is
  // analog.
  for (const char* t : {"ZUB", "KEL", "QIN", "ZOX", "WOL"})
    if (contiene(tipo, t)) return 1;
  if (!contiene(tipo, "WUD")) return 0;
  // A WUD module takes its channel type from the WUD_10 row with the same dirTralun address. It
  // falls back to 1 when no row matches, when the address does not parse, or when the value does
  // not parse.
  auto* filas = norvadb::tVariableModulo::doSelect(tralunDb, " WHERE idTipoVariableModulo LIKE %Q ", "WUD_10");
  int tipoCanal = 1;
  const std::optional<int> dir = entero(direccionDe(fila), fila.dirTralun);
  for (const norvadb::tVariableModulo* f : *filas) {
    if (dir && entero(direccionDe(*f), f->dirTralun) == dir) {
      tipoCanal = entero(("WUD_10 of module " + std::to_string(*dir)), f->valor).value_or(1);
      break;
    }
  }
  norvadb::tVariableModulo::liberaVector(filas);
  return tipoCanal;
}

// The pass is the body of the daemon's main loop: its own lines (and those of
// the purge and the vacuum) are written as main's.
void pasada(tSigwatch& sw, tDetectorRF& detector, int entrada) {
  sw.ajustes.entrada = entrada;
  leeConfig(sw, detector.firmware(), detector.modelo(), detector.idModelo());
  // The output parameters are sent only when the channel info changed and the detector accepted
  // them. The detector's parameters are then read back.
  if (leeConfigCanalInfo(sw, detector.modelo()) && detector.setParametrosSalida(sw.ajustes.salida)) {
    SYS_LOG_AS(LOG_NOTICE, "main", "Parametros de salida actualizamos correctamente");
    detector.leeParametros();
  }
  const bool kro330 = detector.modelo() == "KRO-330";
  auto* filas = norvadb::tVariableModulo::doSelect(sw.tralunDb, " WHERE alias LIKE %Q ", "fout");
  // A non-KRO unit with no fout rows returns here, so the purge and the vacuum are skipped on that
  // pass.
  if (filas->empty() && !kro330) {
    SYS_LOG_AS(LOG_INFO, "main", "No se encuentran modulos con frecuencia de salida en sus parametros.");
    norvadb::tVariableModulo::liberaVector(filas);
    return;
  }
  for (const norvadb::tVariableModulo* f : *filas) {
    const std::string tipo = f->idTipoVariableModulo ? f->idTipoVariableModulo->getString() : "";
    // These types pass their fout unscaled and with factor -1. Any other type is scaled by 10, so
    // fout 86500 reaches checkLevel as 865000.
    const bool invertido = tipo == "ZUB9_12" || tipo == "ZOX9_12" || tipo == "QIN9_12" || tipo == "WOL_12";
    const int multiplicador = invertido ? 1 : 10;
    const int factor = invertido ? -1 : 1;
    // A module whose frequency or address does not fit is not measured.
    const std::optional<int> direccion = entero(direccionDe(*f), f->dirTralun);
    if (!direccion) continue;
    const std::optional<int> frecuencia =
        entero(("fout of module " + std::to_string(*direccion)), f->valor, -kFrecuenciaMaxima, kFrecuenciaMaxima);
    if (!frecuencia) continue;
    const int valor = *frecuencia, dir = *direccion;
    const int tipoCanal = tipoCanalModulo(*f, sw.tralunDb);
    if (!checkLevel(sw, detector, valor * multiplicador, dir, sw.ajustes.entrada, tipoCanal, factor))
      sys::log(LOG_ERR, "main",
               "Error leyendo nivel salida modulo: " + std::to_string(dir) + ". frequencia: " + std::to_string(valor));
  }
  // The unit's own output is checked with address -99, input 0, channel type 0 and factor 1.
  if (kro330 && !checkLevel(sw, detector, sw.ajustes.salida.frecuencia * 10, -99, 0, 0, 1))
    sys::log(LOG_ERR, "main",
             "Error leyendo nivel salida del KRO, frequencia: " + std::to_string(sw.ajustes.salida.frecuencia));
  norvadb::tVariableModulo::liberaVector(filas);
  purga(sw);
  vacuum(sw);
}

std::string lineaModoTest(int estado, int alarmas, const detector::tNivelesDetector& n) {
  char linea[256];
  // estado and alarmas print as two hex digits each. snprintf truncates the line to 255
  // characters.
  std::snprintf(linea, sizeof linea,
                "*****estado: %02x alarmas: %02x NIVELES: %02.03f mv  %02.03f mv  %02.02f dBuv  %02.02f dBuv  "
                "%02.02f \xC2\xB0" "C\r\n",
                estado, alarmas, double(n.tensionLoop), double(n.tensionRF), double(n.nivelLoop), double(n.nivelRF),
                double(n.temperatura));
  return linea;
}

}  // namespace norva
