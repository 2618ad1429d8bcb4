/*
 * Keeps one process-wide error style and sends each error line either to syslog or to the error
 * stream. It also writes, passes to perror and releases the message of a failed SQLite call. It
 * answers whether the last SQLite failure was a lock or a table that cannot be read.
 */
#include "db/errores.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "db/sqlite2.h"
#include "db/sqlite2_native.h"
#include "sys/log.h"

namespace norvadb {
namespace {

// A function-local static: it is set on the first call and starts as Stderr until setErrorStyle
// changes it.
ErrorStyle& estilo() {
  static ErrorStyle e = ErrorStyle::Stderr;
  return e;
}

}  // namespace

void setErrorStyle(ErrorStyle style) { estilo() = style; }
ErrorStyle errorStyle() { return estilo(); }

void escribeError(const char* operacion, const std::string& texto) {
  if (estilo() == ErrorStyle::Syslog) {
    sys::log(LOG_ERR, operacion, texto);
  } else {
    std::cerr << "[ERROR_DB]" << operacion << ": " << texto << std::endl;
  }
}

void escribeErrorSimple(const std::string& texto) {
  if (estilo() == ErrorStyle::Syslog) {
    sys::logLine(LOG_ERR, texto);
  } else {
    std::cerr << texto << std::endl;
  }
}

// The message must stay alive through perror, so it is released last; with soloPerror it reaches
// perror alone.
void escribeMensajeSqlite(const char* operacion, char* mensaje, bool soloPerror) {
  if (mensaje == nullptr) return;
  if (!soloPerror) escribeError(operacion, mensaje);
  perrorSqlite(mensaje);
  sqlite_freemem(mensaje);
}

void perrorSqlite(const char* mensaje) {
  // The lines written since the failure (syslog, the error stream) may have
  // changed errno.
  errno = sqlite2_failureErrno();
  std::perror(mensaje);
}

bool falloPorBloqueo() { return sqlite2_failureErrno() == EBUSY; }

bool falloPorTablaIlegible() { return sqlite2_failureUnreadable(); }

}  // namespace norvadb
