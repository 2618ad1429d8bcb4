// Pending parameter changes: rows of variableModuloModif taken into the send
// list, handed to the model, then confirmed, retried or dropped.
#include <optional>
#include <set>

#include "sys/integer.h"
#include "sys/log.h"
#include "tralun/modulos/cierre_cambios.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/modulo_cabecera_interno.h"

namespace norva_modules {

using interno::copia;
using interno::entero;
using interno::texto;

namespace {

// Unconfirmed send cycles after which a change is dropped (the fourth cycle).
constexpr int32_t kMaxIntentosEnvio = 3;

// Changes that finish with the send cycle, without a confirmation.
bool esAccion(const std::string& id) {
  return id == "TRANSITEMS" || id == "ACCIONTS" || id == "CHANNEL_MAPPING" || id == "ZOX9_78";
}

// Deletes the taken rows of one change: this module, the variable id, "1".
bool borraCambio(sqlite* db, int dirTralun, const std::string& id) {
  const norvadb::tSqlite2int direccion(dirTralun);
  const norvadb::tSqlite2parent variable(id.c_str());
  const norvadb::tSqlite2int tomado(1);
  return norvadb::tVariableModuloModif::deleteDirtralun_idtipovariablemodulo_leidocontroltralun(db, &direccion,
                                                                                                &variable, &tomado);
}

}  // namespace

size_t tModuloCabecera::numCambiosPendientes() const {
  size_t n = 0;
  for (const auto& [id, entrada] : listaEnvio) n += entrada->hecho ? 0 : 1;
  return n;
}

bool tModuloCabecera::reintentaBorrados(sqlite* db) {
  const std::set<std::string> debidos = cierreCambios_.borradosDebidos();
  for (const std::string& id : debidos) {
    auto entrada = listaEnvio.find(id);
    if (entrada != listaEnvio.end() && !entrada->second->hecho) {
      // A newer request for the id took its rows again: its own end deletes them all.
      cierreCambios_.retomado(id);
      continue;
    }
    // A row of the change is still pending: deleted now, the taken rows would
    // leave it behind, to be selected and sent after them.
    if (cierreCambios_.esperaTomas(id)) continue;
    if (!borraCambio(db, dirTralun, id)) return false;  // the database is still unavailable: next pass
    cierreCambios_.borrado(id);
  }
  return true;
}

void tModuloCabecera::terminaCambio(sqlite* db, const std::string& id) {
  if (!cierreCambios_.esperaTomas(id) && borraCambio(db, dirTralun, id))
    cierreCambios_.borrado(id);
  else
    cierreCambios_.debeBorrado(id);
}

bool tModuloCabecera::tomaFila(sqlite* db, norvadb::tVariableModuloModif* fila) {
  norvadb::asignaColumna(fila->leidoControlTralun, fila->leidoControlTralunModificado, norvadb::tSqlite2int(1));
  const std::optional<tFilaCambio> clave = tFilaCambio::de(*fila);
  if (fila->update(db)) {
    if (clave) cierreCambios_.tomada(*clave);
    return true;
  }
  SYS_LOG_AS(LOG_ERR, "cargaListaEnvioParametros", "Error updating variableModif value");
  if (clave) cierreCambios_.porTomar(*clave);
  return false;
}

bool tModuloCabecera::leeFilasSeguidas(sqlite* db, const std::vector<norvadb::tVariableModuloModif*>& propias) {
  bool leido = false;
  std::vector<norvadb::tVariableModuloModif*>* tabla = norvadb::tVariableModuloModif::selecciona(
      db, leido, " WHERE dirTralun LIKE %Q ", std::to_string(dirTralun).c_str());
  if (leido) {
    const std::vector<const norvadb::tVariableModuloModif*> pendientes(propias.begin(), propias.end());
    for (const norvadb::tVariableModuloModif* f : filasSeguidas(pendientes, *tabla))
      if (const std::optional<tFilaCambio> clave = tFilaCambio::de(*f)) cierreCambios_.porTomar(*clave);
  }
  norvadb::tVariableModuloModif::liberaVector(tabla);
  return leido;
}

bool tModuloCabecera::cargaListaEnvioParametros(sqlite* db, const std::vector<norvadb::tVariableModuloModif*>& filas) {
  std::vector<norvadb::tVariableModuloModif*> propias;
  for (norvadb::tVariableModuloModif* fila : filas) {
    if (fila == nullptr || fila->dirTralun == nullptr || fila->dirTralun->texto == nullptr) continue;
    if (sys::parseIntegerAs<int32_t>(fila->dirTralun->texto, sys::IntegerText::Whole) == dirTralun)
      propias.push_back(fila);
  }
  // Once for this object and file: what an earlier run or object left in the
  // table. A row behind a newer one is taken and never handed over, whatever
  // the newer one's state (it may stand taken, never to be selected again).
  // Without rows (none at all: the select may have failed) it waits.
  if (cierreCambios_.lecturaDebida() && !filas.empty()) {
    if (!propias.empty() && !leeFilasSeguidas(db, propias)) {
      // A failed read is no table without newer rows: nothing is taken now.
      reintentaBorrados(db);
      return true;
    }
    cierreCambios_.leida();
  }
  for (norvadb::tVariableModuloModif* fila : propias) {
    const std::optional<tFilaCambio> clave = tFilaCambio::de(*fila);
    if (clave && cierreCambios_.esPorTomar(*clave)) {
      // Replaced, or already handed over: only taken, so that its change's
      // delete removes it.
      tomaFila(db, fila);
      continue;
    }
    anyadeVariableModificada(fila);
    cierreCambios_.retomado(texto(fila->idTipoVariableModulo));
    tomaFila(db, fila);
    hayModificaciones = true;
  }
  // After the takes: a delete owed for a variable taken again in this pass
  // is left to the newer change.
  if (!cierreCambios_.borradosDebidos().empty()) reintentaBorrados(db);
  return true;
}

bool tModuloCabecera::anyadeVariableModificada(const norvadb::tVariableModuloModif* fila) {
  const std::string id = texto(fila->idTipoVariableModulo);
  SYS_LOG(LOG_NOTICE, "Variable modification is added to Tralun direction:" << dirTralun << " " << id << ": "
                                                                            << texto(fila->valor));
  std::unique_ptr<tCambioPendiente>& entrada = listaEnvio[id];
  if (!entrada) entrada = std::make_unique<tCambioPendiente>();
  entrada->hecho = false;
  entrada->retenido = false;
  entrada->entregado = false;
  norvadb::tVariableModuloModif& f = entrada->fila;
  copia(f.idVariableModuloModif, fila->idVariableModuloModif);
  copia(f.idTipoVariableModulo, fila->idTipoVariableModulo);
  copia(f.dirTralun, fila->dirTralun);
  copia(f.valor, fila->valor);
  copia(f.leidoControlTralun, fila->leidoControlTralun);
  f.paraCadaColumna([](const char*, auto*&, bool& modificado) { modificado = false; });
  entrada->intentos = 0;
  return true;
}

void tModuloCabecera::cargaVariablesModificadas(sqlite* db) {
  for (auto& [id, entrada] : listaEnvio) {
    // Sent already, its judgement cut off by an earlier confirmation: handed
    // over again, it would reach the module twice.
    if (entrada->hecho || entrada->retenido || entrada->entregado) continue;
    const std::string variable = texto(entrada->fila.idTipoVariableModulo);
    if (cargaOrden(variable, texto(entrada->fila.valor))) {
      entrada->entregado = true;
      continue;
    }
    // Refused by the model: the change ends here.
    entrada->hecho = true;
    terminaCambio(db, variable);
    ++entrada->intentos;
  }
}

void tModuloCabecera::finProcesoEnvioVariablesModificadas(sqlite* db) {
  hayModificaciones = false;
  for (auto& [clave, entrada] : listaEnvio) {
    if (entrada->hecho) continue;
    // Judged now: a retry hands it to the model again.
    entrada->entregado = false;
    const std::string id = texto(entrada->fila.idTipoVariableModulo);
    if (esAccion(id)) {
      entrada->hecho = true;
      terminaCambio(db, id);
      continue;
    }
    auto variable = variables.find(id);
    if (variable != variables.end() && variable->second.valor == texto(entrada->fila.valor)) {
      entrada->hecho = true;
      terminaCambio(db, id);
      if (id == "RESET_SOFT") setValorVariable("RESET_SOFT", "0", nullptr);
      // One confirmation per pass: the rest wait for the next pass, those
      // handed over in this cycle without being handed over again.
      return;
    }
    if (entrada->intentos < kMaxIntentosEnvio) {
      entrada->retenido = false;
      ++entrada->intentos;
      continue;
    }
    SYS_LOG(LOG_CRIT, "variableModificada " << id << " eliminada tras numero_max_intentos_envio");
    if (cierreCambios_.esperaTomas(id)) {
      // Dropped all the same: its delete waits for the rows still pending.
      entrada->hecho = true;
      cierreCambios_.debeBorrado(id);
    } else if (borraCambio(db, dirTralun, id)) {
      entrada->hecho = true;
    } else {
      SYS_LOG(LOG_CRIT, "ERROR ELIMINANDO variableModificada " << id << " eliminada tras numero_max_intentos_envio");
    }
  }
  purgaListaEnvio();
}

}  // namespace norva_modules
