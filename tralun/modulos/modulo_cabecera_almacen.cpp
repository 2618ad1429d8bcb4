// Storage of a module object in the module database: its `modulo` row and
// its variables in `variableModulo`.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "db/intentos.h"
#include "sys/log.h"
#include "tralun/modulos/lote_guardado.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/modulo_cabecera_interno.h"

namespace norva_modules {

using interno::asigna;
using interno::texto;

namespace {

std::string decimal(long valor) {
  char b[24];
  std::snprintf(b, sizeof b, "%ld", valor);
  return b;
}

template <class R>
void limpiaModificados(R& fila) {
  fila.paraCadaColumna([](const char*, auto*&, bool& modificado) { modificado = false; });
}

// The `variableModulo` row of a variable as the table is to hold it, with
// the flags of the columns the table does not hold yet.
void llenaFilaVariable(const std::string& id, const tVariableRegistro& r, int dirTralun,
                       norvadb::tVariableModulo& f) {
  using V = tVariableRegistro;
  if (r.idFila != 0) f.idVariableModulo = new norvadb::tSqlite2int(std::to_string(r.idFila).c_str());
  f.idTipoVariableModulo = new norvadb::tSqlite2parent(id.c_str());
  f.dirTralun = new norvadb::tSqlite2int(dirTralun);
  f.valor = new norvadb::tSqlite2parent(r.valor.c_str());
  if (r.alias != nullptr) f.alias = new norvadb::tSqlite2parent(r.alias);
  f.idVariableModuloModificado = (r.modificados & V::kIdFila) != 0;
  f.idTipoVariableModuloModificado = (r.modificados & V::kIdTipo) != 0;
  f.dirTralunModificado = (r.modificados & V::kDirTralun) != 0;
  f.valorModificado = (r.modificados & V::kValor) != 0;
  f.aliasModificado = (r.modificados & V::kAlias) != 0;
}

}  // namespace

void tModuloCabecera::llenaFilaModulo() {
  norvadb::tModulo& f = filaModulo;
  // The row id is the bus address; it is never part of an update.
  delete f.idModulo;
  f.idModulo = new norvadb::tSqlite2int(int(dirTralun));
  f.idModuloModificado = false;
  asigna(f.status, f.statusModificado, decimal(statusModulo));
  asigna(f.statusDetallado, f.statusDetalladoModificado, decimal(statusDetallado));
  asigna(f.alarmas, f.alarmasModificado, decimal(alarmas));
  asigna(f.idTralun, f.idTralunModificado, decimal(dirTralun));
  asigna(f.idTipoModuloTralun, f.idTipoModuloTralunModificado, decimal(idTipoModuloTralun));
  asigna(f.idModelo, f.idModeloModificado, decimal(idModelo));
  asigna(f.modelo, f.modeloModificado, modelo);
  asigna(f.versionFirmware, f.versionFirmwareModificado, decimal(versionFirmware));
  asigna(f.versionFPGA, f.versionFPGAModificado, decimal(versionFPGA));
  asigna(f.versionBios, f.versionBiosModificado, decimal(versionBios));
  asigna(f.numSerie, f.numSerieModificado, numSerie);
  asigna(f.strFirmware, f.strFirmwareModificado, strFirmware);
  asigna(f.strFPGA, f.strFPGAModificado, strFPGA);
  asigna(f.strBios, f.strBiosModificado, strBios);
  asigna(f.horaModulo, f.horaModuloModificado, decimal(horaModulo));
  asigna(f.horaLecturaHoraModulo, f.horaLecturaHoraModuloModificado, decimal(horaLecturaHoraModulo));
  asigna(f.intentosEnvioRealizadosTralun, f.intentosEnvioRealizadosTralunModificado, decimal(intentosEnvio));
  asigna(f.intentosEnvioFallidosTralun, f.intentosEnvioFallidosTralunModificado, decimal(intentosFallidos));
  asigna(f.intentosEnvioRealizadosTralunUltimoPeriodo, f.intentosEnvioRealizadosTralunUltimoPeriodoModificado,
         decimal(intentosEnvioPeriodo));
  asigna(f.intentosEnvioFallidosTralunUltimoPeriodo, f.intentosEnvioFallidosTralunUltimoPeriodoModificado,
         decimal(intentosFallidosPeriodo));
  asigna(f.ledEncendido, f.ledEncendidoModificado, decimal(ledAplicado));
}

void tModuloCabecera::olvidaBaseDatos() {
  // A module on its own forgets its row; in the headend the census does.
  filaSuelta_.anotaFila(dirTralun, false);
  guardado = false;
  variablesAlmacenadasLeidas = false;
  filasPrevias.clear();
  cierreCambios_.clear();
  listaEnvio.clear();
  for (auto& [id, registro] : variables) {
    registro.idFila = 0;
    registro.modificados = tVariableRegistro::kTodas;
    registro.almacenada = false;
    registro.guardada = false;
  }
}

bool tModuloCabecera::hayQueEscribir() {
  if (!estaRegistradoEnBD()) return true;
  llenaFilaModulo();
  bool hay = false;
  filaModulo.paraCadaColumna([&hay](const char*, auto*&, bool& modificado) { hay = hay || modificado; });
  if (hay) return true;
  for (auto& [id, registro] : variables)
    if (!registro.almacenada || !registro.guardada) return true;
  return false;
}

bool tModuloCabecera::guardaModulos(sqlite* db, const std::vector<tModuloCabecera*>& modulos) {
  struct tEnCurso {
    tModuloCabecera* modulo;
    bool registrado;
    std::vector<std::string> insertadas;
  };
  std::vector<tEnCurso> escritos;
  bool todos = true;
  const bool confirmado = norvadb::transaccionConIntentos(db, [&] {
    for (tModuloCabecera* m : modulos) {
      if (m == nullptr || m->guardado || !m->filas_->filaConocida(m->dirTralun)) continue;
      if (!m->hayQueEscribir()) {
        m->guardado = true;
        continue;
      }
      tEnCurso e{m, m->estaRegistradoEnBD(), {}};
      if (norvadb::transaccionConIntentos(db, [&] { return m->guardaModuloEnCurso(db, e.insertadas); })) {
        escritos.push_back(std::move(e));
      } else {
        m->deshazGuardado(e.registrado, e.insertadas);
        todos = false;
      }
    }
    return true;
  });
  if (confirmado) return todos;
  for (tEnCurso& e : escritos) e.modulo->deshazGuardado(e.registrado, e.insertadas);
  return false;
}

bool tModuloCabecera::guardaModulo(sqlite* db) {
  if (guardado || !filas_->filaConocida(dirTralun)) return true;
  // During start-up an open batch writes it with other modules' saves.
  if (tLoteGuardado::recoge(this, db)) return true;
  // Nothing changed since the last save: no transaction at all.
  if (!hayQueEscribir()) {
    guardado = true;
    return true;
  }
  // The row and the variables go in one transaction: either all of this
  // save is in the table or none of it, and one commit instead of one per
  // statement.
  const bool registrado = estaRegistradoEnBD();
  std::vector<std::string> insertadas;
  if (norvadb::transaccionConIntentos(db, [&] { return guardaModuloEnCurso(db, insertadas); })) return true;
  deshazGuardado(registrado, insertadas);
  return false;
}

void tModuloCabecera::deshazGuardado(bool registrado, const std::vector<std::string>& insertadas) {
  // Whatever the rolled-back statements had cleared is written again by the
  // next save: every column of the row and of every variable.
  filas_->anotaFila(dirTralun, registrado);
  guardado = false;
  filaModulo.paraCadaColumna([](const char*, auto*&, bool& modificado) { modificado = true; });
  filaModulo.idModuloModificado = false;
  for (auto& [id, registro] : variables) {
    registro.modificados = tVariableRegistro::kTodas & ~tVariableRegistro::kIdFila;
    registro.guardada = false;
  }
  for (const std::string& id : insertadas) {
    auto it = variables.find(id);
    if (it == variables.end()) continue;
    it->second.idFila = 0;
    it->second.almacenada = false;
  }
}

bool tModuloCabecera::filaDeLaDireccion(sqlite* db) const {
  bool hay = false;
  const std::string sql = "SELECT idTralun FROM modulo WHERE idTralun = '" + decimal(dirTralun) + "'";
  return norvadb::ejecutaUnaVez(
             db, sql,
             [](void* arg, int, char**, char**) {
               *static_cast<bool*>(arg) = true;
               return 0;
             },
             &hay) &&
         hay;
}

bool tModuloCabecera::guardaModuloEnCurso(sqlite* db, std::vector<std::string>& insertadas) {
  llenaFilaModulo();
  bool escrito = false;
  const bool insertando = !estaRegistradoEnBD();
  if (insertando) {
    escrito = filaModulo.insert(db);
    // The table now holds every column as the row does.
    if (escrito) limpiaModificados(filaModulo);
  }
  // A failed insert (a row of this address is there already) falls back to
  // the update of the changed columns. The insert may have failed for
  // another cause (the file held, a write refused) that was gone by the
  // update: an update that found no row stored nothing, and the row is
  // still to be inserted.
  if (!escrito && (!filaModulo.update(db) || (insertando && !filaDeLaDireccion(db)))) return false;
  filas_->anotaFila(dirTralun, true);
  if (!saveLocalToDb(db, &insertadas)) return false;
  guardado = true;
  return true;
}

void tModuloCabecera::leeVariablesAlmacenadas(sqlite* db) {
  variablesAlmacenadasLeidas = true;
  const std::string direccion = decimal(dirTralun);
  std::vector<norvadb::tVariableModulo*>* filas =
      norvadb::tVariableModulo::doSelect(db, " WHERE dirTralun LIKE %Q ", direccion.c_str());
  for (norvadb::tVariableModulo* f : *filas) {
    const std::string id = texto(f->idTipoVariableModulo);
    const std::string fila = texto(f->idVariableModulo);
    // With several rows for one id the oldest is taken, as readers find it first.
    auto it = filasPrevias.find(id);
    if (!fila.empty() && (it == filasPrevias.end() || sys::parseInteger(fila).value_or(0) < sys::parseInteger(it->second).value_or(0)))
      filasPrevias[id] = fila;
    delete f;
  }
  delete filas;
}

bool tModuloCabecera::saveLocalToDb(sqlite* db, std::vector<std::string>* insertadas) {
  for (auto& [id, r] : variables) {
    if (!r.almacenada) {
      if (!variablesAlmacenadasLeidas) leeVariablesAlmacenadas(db);
      auto previa = filasPrevias.find(id);
      const int64_t idPrevia = previa != filasPrevias.end() ? sys::parseInteger(previa->second).value_or(0) : 0;
      if (previa != filasPrevias.end()) filasPrevias.erase(previa);
      if (idPrevia != 0) {
        r.idFila = idPrevia;
        r.modificados &= uint8_t(~tVariableRegistro::kIdFila);
        r.almacenada = true;
        r.guardada = false;
      } else {
        norvadb::tVariableModulo f;
        llenaFilaVariable(id, r, int(dirTralun), f);
        if (!f.insert(db)) {
          SYS_LOG(LOG_ERR, "Error creando variable " << id << " en base de datos");
          return false;
        }
        r.idFila = interno::entero(f.idVariableModulo);
        r.modificados = 0;
        r.almacenada = true;
        r.guardada = true;
        if (insertadas != nullptr) insertadas->push_back(id);
        continue;
      }
    }
    if (!r.guardada) {
      norvadb::tVariableModulo f;
      llenaFilaVariable(id, r, int(dirTralun), f);
      if (!f.update(db)) {
        SYS_LOG(LOG_ERR, "Error actualizando variable " << id << " en base de datos");
        return false;
      }
      r.modificados = 0;
      r.guardada = true;
    }
  }
  return true;
}

}  // namespace norva_modules
