/*
 * Runs the scheduler's minute loop. Each pass reopens both databases, waits for the local minute
 * to change, then acts on every active schedule due to start or end in that minute, stamps its
 * lastExecutionTime and hands it to borrarSchedule. The table check runs only at the first
 * successful open of an object.
 */
#include "scheduler/ciclo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "db/errores.h"
#include "db/tSchedule.h"
#include "db/tablas.h"
#include "scheduler/paciencia.h"
#include "scheduler/reglas.h"
#include "sys/clock.h"
#include "sys/log.h"

namespace norva {

namespace {

sqlite* abre(const std::string& path) {
  char* error = nullptr;
  // Cleared so that strerror reports the open's own failure rather than an older errno.
  errno = 0;
  sqlite* db = sqlite_open(path.c_str(), 0, &error);
  if (db != nullptr) return db;
  sys::log(LOG_CRIT, "initDb", "Error opening data base: " + path + ":" + std::strerror(errno));
  if (error != nullptr) {
    norvadb::perrorSqlite(error);
    sqlite_freemem(error);
  }
  return nullptr;
}

struct tm desglosa(time_t t) {
  struct tm r {};
  localtime_r(&t, &r);
  return r;
}

}  // namespace

tScheduler::tScheduler(std::string tralunDB, std::string webDB)
    : tralunDB_(std::move(tralunDB)), webDB_(std::move(webDB)) {}

tScheduler::~tScheduler() { cierra(); }

void tScheduler::cierra() {
  if (db_.modulos != nullptr) sqlite_close(db_.modulos);
  if (db_.configuracion != nullptr) sqlite_close(db_.configuracion);
  // Reset to nulls so that a later cierra or the destructor never closes a handle twice.
  db_ = tBasesDatos{};
}

bool tScheduler::initDb() {
  // Every pass reopens both databases; when the second open fails, the first stays open until the
  // next call or the destructor.
  cierra();
  db_.modulos = abre(tralunDB_);
  if (db_.modulos == nullptr) return false;
  db_.configuracion = abre(webDB_);
  if (db_.configuracion == nullptr) return false;
  if (!tablasVistas_) {  // once, at the first open of both
    tablasVistas_ = true;
    norvadb::compruebaTablas(db_.modulos, tralunDB_,
                             {"modulo", "variableModuloModif", "ordenActfirmware", "ServiciosSalida"}, "initDb");
    norvadb::compruebaTablas(db_.configuracion, webDB_,
                             {"configuracion", "schedule", "confTipo", "variableModuloConfTipo", "playlistCanalInfo",
                              "ServiciosSalidaConf"},
                             "initDb");
  }
  return true;
}

void tScheduler::esperaSiguienteMinuto() {
  reloj_.configuraHoraUnidadControl(db_);
  const struct tm inicio = desglosa(sys::now());
  for (;;) {
    const struct tm ahora = desglosa(sys::now());
    if (ahora.tm_hour != inicio.tm_hour || ahora.tm_min != inicio.tm_min) return;
    // Sleeps out the rest of the minute: started at 10:15:42 it sleeps 18 s and returns at
    // 10:16:00. A tm_sec of 60 is capped at 59, so each sleep lasts at least 1 s.
    sys::sleepSeconds(unsigned(60 - (ahora.tm_sec > 59 ? 59 : ahora.tm_sec)));
  }
}

void tScheduler::procesaMinuto(time_t ahora) {
  const struct tm now = desglosa(ahora);
  tFilas<norvadb::tSchedule> filas = selecciona<norvadb::tSchedule>(db_.configuracion, " WHERE activa LIKE %Q ", "1");
  if (!filas) return;
  const std::string sello = std::to_string(static_cast<long long>(ahora));
  for (norvadb::tSchedule* fila : *filas) {
    bool fin = false;
    // End is tested before start, so a schedule due for both in one minute gets only its end
    // action.
    if (necesarioProcesarFin(*fila, now)) {
      fin = true;
    } else if (!necesarioProcesar(*fila, now)) {
      continue;
    }
    const long id = leeNumero(fila->idSchedule);
    if (sys::logEnabled(LOG_NOTICE)) sys::log(LOG_NOTICE, "loop", "Process schedule " + std::to_string(id));
    const bool ok = fin ? procesaScheduleFin(db_, *fila) : procesaSchedule(db_, *fila);
    if (!ok) sys::log(LOG_ERR, "loop", "Error processing schedule " + std::to_string(id));
    // Stamped even when the action failed. borrarSchedule is told whether this was the end pass,
    // which a one-shot schedule with an end needs before it is deleted.
    norvadb::asignaColumna(fila->lastExecutionTime, fila->lastExecutionTimeModificado,
                           norvadb::tSqlite2parent(sello.c_str()));
    if (!insiste([&] { return fila->update(db_.configuracion); }))
      sys::log(LOG_ERR, "loop", "Error updating schedule settings" + std::to_string(id));
    borrarSchedule(db_, *fila, fin);
  }
}

int tScheduler::loop() {
  for (;;) {
    if (!initDb()) {
      sys::log(LOG_CRIT, "loop", "Error initializing database connections");
      return 1;
    }
    esperaSiguienteMinuto();
    // The time is read after the wait, so it falls in the new minute; loop returns only when an
    // open fails.
    procesaMinuto(sys::now());
  }
}

}  // namespace norva
