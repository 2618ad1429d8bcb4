// Database files replaced or removed under the running daemon.
//
// A handle stays on the file it was opened on: when another program replaces
// the module database (a restore, a new file renamed over the old one) or
// deletes it, the daemon would go on with the old file, whose every write
// fails (after its attempts and their pauses) once it is no longer at its
// path: a change taken from it is never marked taken, and each parameter
// pass would take it and send it again. So at the start of every cycle and
// before every parameter pass of the module walk the path is compared with
// the opened file (device and inode, one stat). When something else stands
// there the old handle is closed at once and the changes taken from it are
// dropped; the file at the path is opened when it is a database holding any
// of the daemon's tables. A file whose tables cannot be listed because
// another program holds it is named once and not judged yet: it is looked at
// again at the next looks until it can be, then taken up or named; a module
// database file held past the census's wait (tCensoModulos) is taken up
// before it is judged, and judged at the first look once let go. While no valid file
// stands at a path its handle stays closed (null) and each look tries the
// path again; what stands there is named once in the log, not at every look.
// Init judges the files at both paths the same way before anything is
// written to them (abreAlArrancar): a path whose file is no database of the
// daemon starts bad. And a file with a journal beside it is read by itself
// before it is opened (puedeSerPropia), so that the journal of the daemon's
// own file, left by a run killed inside a write and renamed away with it,
// is never rolled into another file nor deleted beside an empty one.
// What the loop still does meanwhile is its business (cabecera_loop.cpp): a
// closed configuration database stops only the statements on it, a closed
// module database the cycle after its supervision broadcast.
#include <sys/stat.h>

#include <cstdio>

#include "db/errores.h"
#include "db/tablas.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/modulos/lote_guardado.h"

namespace norva_modules {

namespace {

// What stands at `path` now.
template <class F>
F ficheroEn(const std::string& path) {
  F f;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    f.dispositivo = st.st_dev;
    f.nodo = st.st_ino;
    f.conocido = true;
  }
  return f;
}

// Whether the database open on `db` (at `path`) holds any of `tablas`: false
// otherwise (not a database, an empty one, the other database's file), and
// also, with `retenida` set, when its tables cannot be listed because another
// program holds it: that file is neither taken up nor named until it can be
// judged. As at start, the tables it lacks are named once and the daemon goes
// on with it: a restored file of an older schema is not refused for good.
bool juzga(sqlite* db, const std::string& path, const std::vector<std::string>& tablas, bool& retenida,
           const char* funcion = "vigilaBasesDatos") {
  retenida = false;
  char** nombres = nullptr;
  int filas = 0, columnas = 0;
  if (sqlite_get_table(db, "SELECT name FROM sqlite_master WHERE type = 'table'", &nombres, &filas, &columnas,
                       nullptr) != SQLITE_OK) {
    retenida = norvadb::falloPorBloqueo();
    sqlite_free_table(nombres);
    return false;
  }
  std::vector<std::string> presentes;
  for (int i = 1; i <= filas; ++i)
    if (nombres[i] != nullptr) presentes.push_back(nombres[i]);
  sqlite_free_table(nombres);
  const std::vector<std::string> ausentes = norvadb::ausentesDe(presentes, tablas);
  if (ausentes.size() == tablas.size()) return false;
  if (!ausentes.empty()) sys::log(LOG_ERR, funcion, norvadb::lineaTablasAusentes(path, ausentes));
  return true;
}

// A journal stands beside the file at `path`.
bool hayDiario(const std::string& path) {
  struct stat st {};
  return ::lstat((path + "-journal").c_str(), &st) == 0;
}

// Whether the file at `path`, read by itself (norvadb::tablasDelFichero), may
// be a database with some of `tablas`: false for no database (`error` then
// gets SQLite's text) and for a database with none of them; true when its
// tables could not be listed so. A journal beside a file is taken by SQLite,
// at the first read of an ordinary open, for that file's own; when it is the
// journal of the daemon's own file, which stood at the path when a run was
// killed inside a write to it, it must wait for that file: rolled into
// another file, or deleted beside an empty one, the file renamed back later
// would keep the half of the write that reached it.
bool puedeSerPropia(const std::string& path, const std::vector<std::string>& tablas, std::string& error) {
  std::vector<std::string> nombres;
  switch (norvadb::tablasDelFichero(path, nombres, error)) {
    case norvadb::tContenidoFichero::noEsBase:
      return false;
    case norvadb::tContenidoFichero::tablas:
      return norvadb::ausentesDe(nombres, tablas).size() < tablas.size();
    case norvadb::tContenidoFichero::dudoso:
      break;
  }
  return true;
}

sqlite* abre(const std::string& path) {
  char* error = nullptr;
  sqlite* db = sqlite_open(path.c_str(), 2, &error);
  if (error != nullptr) sqlite_freemem(error);
  return db;
}

// `path` opened when it is a database holding any of `tablas` (juzga); null
// otherwise. With a journal beside it, the file is judged by itself first and
// opened only when it may be one (puedeSerPropia).
sqlite* abreValida(const std::string& path, const std::vector<std::string>& tablas, bool& retenida) {
  retenida = false;
  std::string error;
  if (hayDiario(path) && !puedeSerPropia(path, tablas, error)) return nullptr;
  sqlite* db = abre(path);
  if (db == nullptr) return nullptr;
  if (juzga(db, path, tablas, retenida)) return db;
  sqlite_close(db);
  return nullptr;
}

enum class tVista { igual, fuera, reabierta };

// Names once what stands at `path` (`ahora`) when it is no valid database.
template <class V, class F>
void nombra(const std::string& path, V& vigilada, const F& ahora) {
  if (vigilada.hayNombrado && vigilada.nombrado == ahora) return;
  sys::log(LOG_ERR, "vigilaBasesDatos",
           (ahora.conocido ? "Error abriendo base de datos: " : "Database file is missing: ") + path);
  vigilada.nombrado = ahora;
  vigilada.hayNombrado = true;
}

// Keeps `db` on the file at `path`: closes it when something else stands
// there and opens that when it is a valid database. A file held by another
// program when it comes is named once and judged once it is let go; with
// `esperaRetenida` (seconds; 0: none), one held longer is taken up unjudged
// (`vigilada.sinJuzgar`) and judged at the first look after the hold.
template <class V>
tVista vigila(const std::string& path, const std::vector<std::string>& tablas, sqlite*& db, V& vigilada,
              uint64_t esperaRetenida = 0) {
  using F = decltype(vigilada.abierto);
  const F ahora = ficheroEn<F>(path);
  // The first look, right after init's open: the handle is on the file at
  // the path when that is what stood there before the open (init judged it,
  // or left it to be judged once a hold ends). Another file renamed there
  // since is taken up below like any replacement.
  if (db != nullptr && !vigilada.abierto.conocido && ahora.conocido && ahora == vigilada.alAbrir) {
    vigilada.abierto = ahora;
    if (!vigilada.sinJuzgar) return tVista::igual;
  }
  if (db != nullptr && ahora.conocido && ahora == vigilada.abierto) {
    if (!vigilada.sinJuzgar) return tVista::igual;
    bool retenida = false;
    if (juzga(db, path, tablas, retenida)) {
      vigilada.sinJuzgar = false;
      sys::log(LOG_WARNING, "vigilaBasesDatos", "Database file let go and judged a database: " + path);
      return tVista::igual;
    }
    if (retenida) return tVista::igual;
    // Not a database of the daemon after all: nothing more goes to it.
    vigilada.sinJuzgar = false;
    tLoteGuardado::descarta(db);
    sqlite_close(db);
    db = nullptr;
    vigilada.abierto = F{};
    nombra(path, vigilada, ahora);
    return tVista::fuera;
  }

  if (db != nullptr) {
    // Nothing more is read from or written to a file no longer at its path.
    tLoteGuardado::descarta(db);
    sqlite_close(db);
    db = nullptr;
    vigilada.abierto = F{};
    vigilada.sinJuzgar = false;
  }
  bool retenida = false;
  sqlite* nueva = ahora.conocido ? abreValida(path, tablas, retenida) : nullptr;
  bool sinJuzgar = false;
  if (nueva == nullptr && retenida) {
    const uint64_t ahoraS = sys::monotonicSeconds();
    if (!(vigilada.retenida == ahora)) {
      vigilada.retenida = ahora;
      vigilada.retenidaDesde = ahoraS;
      sys::log(LOG_WARNING, "vigilaBasesDatos",
               "Database file held by another program, judged once it is let go: " + path);
    }
    if (esperaRetenida == 0 || ahoraS - vigilada.retenidaDesde < esperaRetenida) return tVista::fuera;
    nueva = abre(path);
    if (nueva == nullptr) return tVista::fuera;
    sinJuzgar = true;
  }
  if (nueva == nullptr) {
    vigilada.retenida = F{};
    nombra(path, vigilada, ahora);
    return tVista::fuera;
  }
  // The file opened is the one seen at the look only when the path still
  // holds it: one renamed there between the look and the open would be
  // recorded as the file seen, and taken up again (its changes given back
  // again) at the next look. Judged then.
  if (!(ficheroEn<F>(path) == ahora)) {
    sqlite_close(nueva);
    return tVista::fuera;
  }
  db = nueva;
  vigilada.abierto = ahora;
  vigilada.hayNombrado = false;
  vigilada.retenida = F{};
  vigilada.sinJuzgar = sinJuzgar;
  if (sinJuzgar)
    sys::log(LOG_ERR, "vigilaBasesDatos",
             "Database file held for " + std::to_string(esperaRetenida) +
                 " s, taken up before it is judged; the modules go on without its rows: " + path);
  else
    sys::log(LOG_WARNING, "vigilaBasesDatos", "Database file was replaced, reopened: " + path);
  return tVista::reabierta;
}

}  // namespace

sqlite* tCabecera::abreAlArrancar(const std::string& path, const std::vector<std::string>& tablas, tBaseVigilada& v,
                                  bool& fallo) {
  fallo = false;
  v.alAbrir = ficheroEn<tFicheroBase>(path);
  auto falla = [&](const std::string& texto) -> sqlite* {
    sys::log(LOG_CRIT, "init", "Error abriendo base de datos: " + path);
    norvadb::perrorSqlite(texto.c_str());
    fallo = true;
    return nullptr;
  };
  // Nothing of the daemon's goes to a file with none of its tables: the
  // start goes on with the path bad, as when such a file comes later.
  auto ajena = [&]() -> sqlite* {
    sys::log(LOG_ERR, "init", norvadb::lineaTablasAusentes(path, tablas));
    return nullptr;
  };
  std::string error;
  if (hayDiario(path) && !puedeSerPropia(path, tablas, error)) return error.empty() ? ajena() : falla(error);
  char* texto = nullptr;
  sqlite* db = sqlite_open(path.c_str(), 2, &texto);
  if (db == nullptr) {
    const std::string t = texto != nullptr ? texto : "";
    if (texto != nullptr) sqlite_freemem(texto);
    return falla(t);
  }
  bool retenida = false;
  if (juzga(db, path, tablas, retenida, "init")) return db;
  if (!retenida) {
    sqlite_close(db);
    return ajena();
  }
  // Held by another program: judged from the file itself when its tables
  // can be listed so; otherwise taken up unjudged, nothing written to it,
  // and judged at the first look once let go.
  std::vector<std::string> nombres;
  if (norvadb::tablasDelFichero(path, nombres, error) == norvadb::tContenidoFichero::tablas) {
    const std::vector<std::string> ausentes = norvadb::ausentesDe(nombres, tablas);
    if (ausentes.size() < tablas.size()) {
      if (!ausentes.empty()) sys::log(LOG_ERR, "init", norvadb::lineaTablasAusentes(path, ausentes));
      return db;
    }
  }
  v.sinJuzgar = true;
  return db;
}

bool tCabecera::vigilaBasesDatos() {
  vigila(configDbPath_, kTablasConfig, configDb_, vigiladaConfigDb_);
  const bool estaba = moduloDb_ != nullptr;
  const tVista vista =
      vigila(moduloDbPath_, kTablasModulos, moduloDb_, vigiladaModuloDb_, tCensoModulos::kEsperaMaxima);
  if ((vista != tVista::igual && estaba) || vista == tVista::reabierta) {
    // Nothing of the modules is known to be stored in the next file.
    censo_.tomaBaseDatos(moduloDbPath_, vigiladaModuloDb_.sinJuzgar);
  }
  // The file just opened may hold changes that an earlier run, or another
  // copy of it, left taken.
  if (vista == tVista::reabierta) devolucion_.debe();
  devuelveTomadas();
  return vista == tVista::reabierta;
}

void tCabecera::devuelveTomadas() {
  // A file held past the census's wait: tried again once its rows are read;
  // one not judged yet, once judged.
  if (!moduloEscribible()) return;
  devolucion_.intenta(moduloDb_, moduloDbPath_);
}

}  // namespace norva_modules
