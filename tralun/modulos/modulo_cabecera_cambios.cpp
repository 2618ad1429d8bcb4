// Pending parameter changes: rows of variableModuloModif taken into the send
// list, handed to the model, then confirmed, retried or dropped.
#include "sys/integer.h"
#include "sys/log.h"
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
  for (auto it = borradosPendientes_.begin(); it != borradosPendientes_.end();) {
    auto entrada = listaEnvio.find(*it);
    // A newer request for the id took its rows again: its own end deletes them all.
    const bool retomado = entrada != listaEnvio.end() && !entrada->second->hecho;
    if (retomado || borraCambio(db, dirTralun, *it))
      it = borradosPendientes_.erase(it);
    else
      return false;  // the database is still unavailable: next pass
  }
  return true;
}

void tModuloCabecera::terminaCambio(sqlite* db, const std::string& id) {
  if (borraCambio(db, dirTralun, id))
    borradosPendientes_.erase(id);
  else
    borradosPendientes_.insert(id);
}

bool tModuloCabecera::cargaListaEnvioParametros(sqlite* db, const std::vector<norvadb::tVariableModuloModif*>& filas) {
  if (!borradosPendientes_.empty()) reintentaBorrados(db);
  for (norvadb::tVariableModuloModif* fila : filas) {
    if (fila == nullptr || fila->dirTralun == nullptr || fila->dirTralun->texto == nullptr) continue;
    if (sys::parseIntegerAs<int32_t>(fila->dirTralun->texto, sys::IntegerText::Whole) != dirTralun) continue;
    anyadeVariableModificada(fila);
    norvadb::asignaColumna(fila->leidoControlTralun, fila->leidoControlTralunModificado, norvadb::tSqlite2int(1));
    if (!fila->update(db)) SYS_LOG(LOG_ERR, "Error updating variableModif value");
    hayModificaciones = true;
  }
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
    if (entrada->hecho || entrada->retenido) continue;
    const std::string variable = texto(entrada->fila.idTipoVariableModulo);
    if (cargaOrden(variable, texto(entrada->fila.valor))) continue;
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
      // One confirmation per pass: the rest wait for the next pass.
      return;
    }
    if (entrada->intentos < kMaxIntentosEnvio) {
      entrada->retenido = false;
      ++entrada->intentos;
      continue;
    }
    SYS_LOG(LOG_CRIT, "variableModificada " << id << " eliminada tras numero_max_intentos_envio");
    if (borraCambio(db, dirTralun, id))
      entrada->hecho = true;
    else
      SYS_LOG(LOG_CRIT, "ERROR ELIMINANDO variableModificada " << id << " eliminada tras numero_max_intentos_envio");
  }
  purgaListaEnvio();
}

}  // namespace norva_modules
