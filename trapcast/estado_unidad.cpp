#include "trapcast/estado_unidad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "db/operaciones.h"
#include "db/tConfiguracion.h"
#include "db/tSiglevel.h"
#include "db/tVariableModulo.h"
#include "sys/files.h"
#include "sys/integer.h"
#include "sys/paths.h"
#include "sys/process.h"
#include "trapcast/salidas_unidad.h"

namespace norva {
namespace {

std::string texto(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->getString() : std::string(); }

std::string corta(const std::string& s, size_t ancho) { return s.size() > ancho ? s.substr(0, ancho) : s; }

// Runs a command of the unit's tools and keeps its output in the fixed file
// `fichero` (written by this program, never by a shell redirection); the
// output without its last byte (the line feed), or nothing when the command
// did not run or said nothing.
bool salidaDe(const sys::Command& orden, const std::string& fichero, std::string& salida, bool soloVersion = false) {
  std::string todo;
  const sys::ExitStatus s = sys::runCapturing(orden, todo, 4096);
  if (s.how == sys::ExitStatus::How::NotRun) return false;
  if (soloVersion) todo = lineasVersion(todo);  // "| grep 'Version'"
  // Written again only when it changed or is no longer the file written.
  static std::map<std::string, std::string> escritos;
  struct stat st;
  const std::string camino = sys::path(fichero);
  auto e = escritos.find(camino);
  const bool igual = e != escritos.end() && e->second == todo && ::lstat(camino.c_str(), &st) == 0 &&
                     S_ISREG(st.st_mode) && size_t(st.st_size) == todo.size();
  if (!igual && sys::writeWholeFile(camino, todo, 0644)) escritos[camino] = todo;
  const std::optional<std::string> texto = textoDeSalida(todo);
  if (!texto) return false;
  salida = *texto;
  return true;
}

long acota(long v) { return v < -1000000000L ? -1000000000L : v > 1000000000L ? 1000000000L : v; }

}  // namespace

std::string formateaVersionZOX(const std::string& v) {
  if (v.size() == 4) return v.substr(0, 2) + "." + v.substr(2, 2);
  if (v.size() < 5) return kNoDisponible;
  return v.substr(0, 3) + "." + v.substr(3, 2);
}

std::string formateaBER(const std::string& v) {
  if (v.size() < 6) return kNoDisponible;
  long d = std::strtol(v.substr(2, 2).c_str(), nullptr, 16);
  if (d > 99) d = 99;
  if (d < 0) d = 0;
  char b[32];
  std::snprintf(b, sizeof b, "%.2s.%02ldE-%.2s", v.c_str(), d, v.c_str() + 4);
  return corta(b, 9);
}

std::string formateaTemperaturaDetector(long medioGrados) {
  char b[32];
  std::snprintf(b, sizeof b, "%.01fC", double(medioGrados) * 0.5);
  return corta(b, 19);
}

void leeModeloLector(tTraps& t, sqlite* configuracion) {
  t.modeloUnidad = "KRO-XXX";
  bool leido = false;
  std::unique_ptr<std::vector<norvadb::tConfiguracion*>> filas(
      norvadb::tConfiguracion::selecciona(configuracion, leido, "WHERE nombre = 'siglevelctl_modelolector'"));
  // A failed read is no answer: the model fixes the identifier and the trap
  // program for the run, so whatever the cause (the database held, the
  // table renamed away for a while, a damaged file) it is read again before
  // the settings. Only a table that reads without the row gives "KRO-XXX".
  t.modeloPendiente = !leido;
  if (filas->empty()) {
    t.valores[kModeloUnidad] = kNoDisponible;
  } else {
    t.valores[kModeloUnidad] = texto(filas->front()->valor);
    t.modeloUnidad = t.valores[kModeloUnidad];
  }
  for (auto* f : *filas) delete f;
}

void refrescaIdentidad(tTraps& t) {
  std::ifstream serie(sys::path("/etc/norva_serial"));
  std::string palabra;
  serie.width(64);
  if (serie >> palabra) {
    palabra = corta(palabra, 12);
    t.valores[kNumeroSerie] = palabra;
    t.valores[kIdentificador] = palabra;
  }
  std::string salida;
  if (salidaDe(sys::Command{"ipkg", {"ipkg", "info", "norva-qzt"}}, "/tmp/versKRO", salida, true))
    t.valores[kVersionSoftware] = versionSoftware(salida);
  if (salidaDe(sys::Command{"uname", {"uname", "-rv"}}, "/tmp/versKernel", salida))
    t.valores[kVersionKernel] = versionKernel(salida);
}

void leeEstadoUnidad(tTraps& t, sqlite* modulos, sqlite* status) {
  if (modulos != nullptr) {
    // Every row, in the table's order: of several rows of one type the last wins.
    std::unique_ptr<std::vector<norvadb::tVariableModulo*>> filas(
        norvadb::tVariableModulo::doSelect(modulos, nullptr));
    for (const norvadb::tVariableModulo* f : *filas) {
      const std::string id = texto(f->idTipoVariableModulo);
      const std::string v = texto(f->valor);
      if (id == "ZOX9_79") t.valores[11] = corta(v, 19);
      else if (id == "ZOX9_17") t.valores[12] = corta(v, 19);
      else if (id == "ZOX9_25") t.valores[13] = formateaBER(v);
      else if (id == "ZOX9_71") t.valores[14] = corta(v, 19);
      else if (id == "ZOX9_20") t.valores[15] = corta(std::to_string(100 - acota(long(sys::clampLeadingInteger(v, INT32_MIN, INT32_MAX)))), 19);
      else if (id == "ZOX9_12") t.valores[16] = corta(v, 19);
      else if (id == "ZOX9_77") t.valores[17] = formateaVersionZOX(v);
      else if (id == "ZOX9_33") t.valores[20] = corta(v, 19);
      else if (id == "ZOX9_24") t.valores[26] = corta(v + "C", 19);
      delete f;
    }
  }
  if (status != nullptr) {
    // The reading inserted last, as every reader of the newest readings
    // takes it; a failed read keeps the text of the last one read.
    bool leido = false;
    std::unique_ptr<std::vector<norvadb::tSiglevel*>> filas(norvadb::tSiglevel::lecturasMasNuevas(status, 1, leido));
    if (leido && filas->empty()) {
      t.valores[kTemperaturaDetector] = kNoDisponible;
    } else if (leido) {
      t.valores[kTemperaturaDetector] =
          formateaTemperaturaDetector(long(sys::clampLeadingInteger(texto(filas->front()->temperatura), INT32_MIN, INT32_MAX)));
    }
    for (auto* f : *filas) delete f;
  }
  std::string salida;
  if (salidaDe(sys::Command{"uptime", {"uptime"}}, "/tmp/upt", salida)) t.valores[kUptime] = textoUptime(salida);
}

}  // namespace norva
