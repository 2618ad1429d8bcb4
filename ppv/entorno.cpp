/*
 * Sets the service up and keeps its databases. arrancaPPV opens the logs, forces GMT, reads the
 * options, takes the one-copy lock and fills the environment, including the start of the test
 * clock. initDb runs at the start of every pass: it reopens both databases, checks their tables
 * only the first time both open, and reads the time-zone settings. The destructor closes both
 * handles and the lock.
 */
#include "ppv/entorno.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <syslog.h>
#include <vector>

#include "db/errores.h"
#include "db/tConfiguracion.h"
#include "db/tablas.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/options.h"
#include "sys/single_copy.h"

namespace norva {

tEntornoPPV::~tEntornoPPV() {
  sqlite_close(config);
  sqlite_close(modulos);
  if (bloqueo >= 0) ::close(bloqueo);
}

time_t tEntornoPPV::ahora() const { return test ? horaParaTest : sys::now(); }

std::string formatoHoraTest(time_t t) {
  struct tm partes {};
  gmtime_r(&t, &partes);
  char texto[64];
  // The text is hours:minutes:seconds, then year-month-day, in UTC; it is empty if it does not
  // fit.
  if (std::strftime(texto, sizeof texto, "%T %F", &partes) == 0) texto[0] = '\0';
  return texto;
}

int arrancaPPV(int argc, char** argv, const tArranquePPV& arranque, tEntornoPPV& entorno) {
  sys::logOpen(arranque.ident);
  ::openlog(arranque.ident, LOG_PID, LOG_DAEMON);
  norvadb::setErrorStyle(norvadb::ErrorStyle::Syslog);
  ::setenv("TZ", "GMT", 1);
  ::tzset();

  tOpcionesPPV op;
  const tPasoPPV paso = analizaOpcionesPPV(argc, argv, op);
  if (paso == tPasoPPV::usage) {
    sys::writeUsage(std::cout, op.programa, textoUsoPPV());
    std::cout.flush();
    return 0;
  }
  if (paso == tPasoPPV::version) {
    std::cout << op.programa << " version " << kVersionPPV << "\n";
    std::cout.flush();
    // Printing the version ends start-up with 1, usage with 0.
    return 1;
  }
  if (op.vvvvv) sys::log(LOG_ERR, "init", "The application does not support log_debug, compile with -DDEBUG");
  sys::logSetMask(mascaraLogPPV(op));
  if (paso == tPasoPPV::sinRutas) {
    sys::writeUsage(std::cout, op.programa, textoUsoPPV());
    std::cout.flush();
    return 0;
  }
  // One copy at a time: a second would queue every order twice.
  entorno.bloqueo = sys::takeProgramLock(arranque.ident);
  // A lock not taken ends start-up with 1.
  if (entorno.bloqueo < 0) return 1;
  entorno.webDB = op.webDB;
  entorno.tablasWeb = arranque.tablasWeb;
  entorno.tablasTralun = arranque.tablasTralun;
  entorno.tralunDB = op.tralunDB;
  entorno.pathFicherosDebug = op.pathFicherosDebug;
  entorno.test = op.doTest;
  const time_t ahora = sys::now();
  // The test clock starts at the arranque date and time read as UTC, with seconds 0; every field
  // timegm reads is set here.
  struct tm partes {};
  gmtime_r(&ahora, &partes);
  partes.tm_year = arranque.anyo - 1900;
  partes.tm_mon = arranque.mes - 1;
  partes.tm_mday = arranque.dia;
  partes.tm_hour = arranque.hora;
  partes.tm_min = arranque.minuto;
  partes.tm_sec = 0;
  partes.tm_isdst = 0;
  entorno.horaParaTest = timegm(&partes);
  // -1 tells the caller to go on.
  return -1;
}

namespace {

// Closes `handle` and opens `path` in its place; null (logged) on failure.
bool reabre(sqlite*& handle, const std::string& path) {
  sqlite_close(handle);
  handle = nullptr;
  char* mensaje = nullptr;
  // errno is cleared so the logged reason comes from this open only.
  errno = 0;
  handle = sqlite_open(path.c_str(), 0, &mensaje);
  if (handle != nullptr) return true;
  const int error = errno;
  sys::log(LOG_CRIT, "initDb", "Error opening data base: " + path + ":" + std::strerror(error));
  norvadb::perrorSqlite(mensaje != nullptr ? mensaje : "sqlite_open");
  sqlite_freemem(mensaje);
  return false;
}

// The first value of the configuration key, when there is a row.
bool primerValor(sqlite* db, const char* clave, std::string& valor) {
  std::vector<norvadb::tConfiguracion*>* filas = norvadb::tConfiguracion::doSelect(db, "WHERE nombre LIKE %Q", clave);
  const bool hay = !filas->empty();
  if (hay) valor = (*filas)[0]->valor != nullptr ? (*filas)[0]->valor->getString() : std::string();
  norvadb::tConfiguracion::liberaVector(filas);
  return hay;
}

}  // namespace

bool initDb(tEntornoPPV& e) {
  // When the first open fails, the second handle is not reopened this pass.
  if (!reabre(e.config, e.webDB)) return false;
  if (!reabre(e.modulos, e.tralunDB)) return false;
  if (!e.tablasVistas) {
    e.tablasVistas = true;
    norvadb::compruebaTablas(e.config, e.webDB, e.tablasWeb, "initDb");
    norvadb::compruebaTablas(e.modulos, e.tralunDB, e.tablasTralun, "initDb");
  }
  std::string valor;
  if (primerValor(e.config, "codtimezone", valor)) e.zonaNombre = valor;
  // Only the first character of subtimezone is used, read as a digit: "3" gives index 3.
  if (primerValor(e.config, "subtimezone", valor) && !valor.empty()) e.zonaIndice = uint8_t(valor[0] - '0');
  return true;
}

}  // namespace norva
