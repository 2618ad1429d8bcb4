#include "tralun/devolucion_tomadas.h"

#include <vector>

#include "db/errores.h"
#include "db/intentos.h"
#include "db/tVariableModuloModif.h"
#include "sys/clock.h"
#include "sys/integer.h"
#include "sys/log.h"

namespace norva_modules {

namespace {

constexpr const char* kOperacion = "devuelveTomadas";
// The first give-back: every taken row (as tVariableModuloModif::devuelveTomadas).
constexpr const char* kDevolucion =
    "UPDATE variableModuloModif SET leidoControlTralun = '0' WHERE leidoControlTralun LIKE '1'";
// Row ids named in the line that lists the rows left taken.
constexpr size_t kFilasNombradas = 20;

std::optional<std::string> textoDe(const norvadb::tSqlite2parent* c) {
  if (c == nullptr || c->texto == nullptr) return std::nullopt;
  return std::string(c->texto);
}

}  // namespace

void tDevolucionTomadas::debe() {
  *this = tDevolucionTomadas();
  pendiente_ = true;
}

void tDevolucionTomadas::vistaPendiente(long long id) {
  if (!tomadas_.empty()) tomadas_.erase(id);
}

void tDevolucionTomadas::intenta(sqlite* db, const std::string& path) {
  if (!pendiente_ || db == nullptr) return;
  if (!liberada_) {
    intentaCompleta(db, path);
    return;
  }
  if (!ritmoFilas_.toca()) return;
  intentaFilas(db);
  ritmoFilas_.intentado(false);
  if (tomadas_.empty()) termina(path);
}

void tDevolucionTomadas::intentaCompleta(sqlite* db, const std::string& path) {
  // The first try, and every try while the file is held, with the attempts
  // and pauses of a statement; after a failure of another cause one attempt
  // per look (pauses give a hold time to end, nothing else).
  const bool hecha = !primerFallo_ || bloqueada_ ? norvadb::tVariableModuloModif::devuelveTomadas(db)
                                                 : norvadb::ejecutaUnaVez(db, kDevolucion);
  if (hecha) {
    termina(path);
    return;
  }
  bloqueada_ = norvadb::falloPorBloqueo();
  // Named once; the attempts of each look are logged by the statement.
  if (!fallida_)
    sys::log(LOG_ERR, kOperacion, "Taken changes not given back; no change is taken until they are: " + path);
  fallida_ = true;
  if (bloqueada_) return;  // the file is held: waited for

  if (!primerFallo_) primerFallo_ = sys::monotonicSeconds();
  // Nothing has been taken from the file yet: the rows taken now are those
  // that stood taken when it was taken up.
  if (!tomadasLeidas_) tomadasLeidas_ = leeTomadas(db);
  if (sys::monotonicSeconds() - *primerFallo_ >= kEsperaMaxima) libera(db, path);
}

bool tDevolucionTomadas::leeTomadas(sqlite* db) {
  bool leido = false;
  std::vector<norvadb::tVariableModuloModif*>* filas =
      norvadb::tVariableModuloModif::selecciona(db, leido, " WHERE leidoControlTralun LIKE %Q ", "1");
  tomadas_.clear();
  if (leido) {
    for (const norvadb::tVariableModuloModif* f : *filas) {
      const std::optional<std::string> texto = textoDe(f->idVariableModuloModif);
      const std::optional<long long> id =
          texto ? sys::parseIntegerAs<long long>(*texto, sys::IntegerText::Whole) : std::nullopt;
      if (!id) continue;
      tomadas_[*id] = {textoDe(f->idTipoVariableModulo), textoDe(f->dirTralun), textoDe(f->valor)};
    }
  }
  norvadb::tVariableModuloModif::liberaVector(filas);
  return leido;
}

void tDevolucionTomadas::intentaFilas(sqlite* db) {
  if (tomadas_.empty()) return;
  // One transaction: a lock met half way leaves every row as it was.
  if (!norvadb::ejecutaUnaVez(db, "BEGIN IMMEDIATE TRANSACTION")) return;
  std::vector<long long> devueltas;
  for (const auto& [id, fila] : tomadas_) {
    // The row as it was read: an id that a later change got is not touched.
    // Nor is a row that a newer change of the same module and variable
    // follows (queued since, maybe taken and sent already): made pending, the
    // older value would reach the module after the newer one. Such a row is
    // done with, as the newer change's delete would have done.
    auto texto = [](const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; };
    char* sql = sqlite_mprintf(
        "UPDATE variableModuloModif SET leidoControlTralun = '0' WHERE idVariableModuloModif = %lld"
        " AND leidoControlTralun LIKE '1' AND idTipoVariableModulo IS %Q AND dirTralun IS %Q AND valor IS %Q"
        " AND NOT EXISTS (SELECT 1 FROM variableModuloModif AS n WHERE n.dirTralun IS %Q"
        " AND n.idTipoVariableModulo IS %Q AND n.idVariableModuloModif > %lld)",
        id, texto(fila.tipo), texto(fila.dir), texto(fila.valor), texto(fila.dir), texto(fila.tipo), id);
    if (sql == nullptr) continue;
    if (norvadb::ejecutaUnaVez(db, sql)) devueltas.push_back(id);
    sqlite_freemem(sql);
  }
  if (!norvadb::ejecutaUnaVez(db, "COMMIT TRANSACTION")) {
    norvadb::ejecutaUnaVez(db, "ROLLBACK TRANSACTION");
    return;
  }
  for (long long id : devueltas) tomadas_.erase(id);
}

void tDevolucionTomadas::libera(sqlite* db, const std::string& path) {
  liberada_ = true;
  ritmoFilas_.intentado(false);
  if (!tomadasLeidas_) {
    sys::log(LOG_ERR, kOperacion,
             "Taken changes not given back in " + std::to_string(kEsperaMaxima) +
                 " s and not read; changes are taken again, those left taken stay so: " + path);
    *this = tDevolucionTomadas();  // nothing is given back later
    return;
  }
  intentaFilas(db);
  if (tomadas_.empty()) {
    termina(path);
    return;
  }
  std::string filas;
  size_t n = 0;
  for (const auto& entrada : tomadas_) {
    if (n == kFilasNombradas) {
      filas += " and " + std::to_string(tomadas_.size() - n) + " more";
      break;
    }
    filas += (n++ == 0 ? "" : ", ") + std::to_string(entrada.first);
  }
  sys::log(LOG_ERR, kOperacion,
           "Taken changes not given back in " + std::to_string(kEsperaMaxima) +
               " s; changes are taken again, rows left taken (tried again later): " + filas + ": " + path);
}

void tDevolucionTomadas::termina(const std::string& path) {
  if (fallida_) sys::log(LOG_WARNING, kOperacion, "Taken changes are pending again: " + path);
  *this = tDevolucionTomadas();
}

}  // namespace norva_modules
