// Database files replaced under the running daemon.
//
// A handle stays on the file it was opened on: when another program replaces
// the module database (a restore, a new file renamed over the old one) or
// deletes it and creates it again, the daemon would go on writing to the old
// file, or fail every write, for ever. At the start of every cycle and
// before every parameter pass of the module walk the path is compared with
// the opened file (device and inode, one stat) and a different file is opened
// in its place. The walk's passes matter: a cycle can take long, and on a file
// renamed away every write fails (after its attempts and their pauses), so a
// change taken from it is never marked taken and each pass would take it and
// send it again.
#include <sys/stat.h>

#include <cstdio>

#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/modulos/lote_guardado.h"

namespace norva_modules {

namespace {

// The file now at `path`; `conocido` false when there is none.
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

// Opens `path` in place of `db` when a different file now stands there.
// True when reopened.
template <class F>
bool reabreSiCambio(const std::string& path, sqlite*& db, F& abierto, bool& perdida) {
  const F ahora = ficheroEn<F>(path);
  if (!ahora.conocido) {
    if (!perdida) sys::log(LOG_ERR, "vigilaBasesDatos", "Database file is missing: " + path);
    perdida = true;
    return false;
  }
  perdida = false;
  if (!abierto.conocido) {  // the first look, right after the open
    abierto = ahora;
    return false;
  }
  if (ahora.dispositivo == abierto.dispositivo && ahora.nodo == abierto.nodo) return false;
  char* error = nullptr;
  sqlite* nueva = sqlite_open(path.c_str(), 2, &error);
  if (nueva == nullptr) {
    sys::log(LOG_ERR, "vigilaBasesDatos", "Error abriendo base de datos: " + path);
    if (error != nullptr) sqlite_freemem(error);
    return false;  // tried again next cycle
  }
  if (db != nullptr) {
    tLoteGuardado::descarta(db);
    sqlite_close(db);
  }
  db = nueva;
  abierto = ahora;
  sys::log(LOG_WARNING, "vigilaBasesDatos", "Database file was replaced, reopened: " + path);
  return true;
}

}  // namespace

bool tCabecera::vigilaBasesDatos() {
  reabreSiCambio(configDbPath_, configDb_, ficheroConfigDb_, configDbPerdida_);
  if (!reabreSiCambio(moduloDbPath_, moduloDb_, ficheroModuloDb_, moduloDbPerdida_)) return false;
  // Nothing of the modules is stored in the new file: their next save
  // writes everything again, and changes taken from the old file are gone
  // with it.
  for (auto& [direccion, modulo] : modulos_)
    if (modulo != nullptr) modulo->olvidaBaseDatos();
  norvadb::tVariableModuloModif::devuelveTomadas(moduloDb_);
  return true;
}

}  // namespace norva_modules
