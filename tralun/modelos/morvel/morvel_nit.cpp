// NIT settings and country of the transmodulator family: NIT-relevant
// changes mark every output network of table `redes` for a new NIT, the
// headend's country code is sent when it changes, a ZOX9 module's settings
// are queued again after the module changed them itself, and the measured
// RF level of the unit (the module at bus address 1) is read for the
// output-power orders.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "db/intentos.h"
#include "db/tRedes.h"
#include "db/tVariableModulo.h"
#include "db/tVariableModuloModif.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/columnas.h"
#include "tralun/modelos/morvel/morvel.h"

namespace norva_modules {

namespace {

constexpr unsigned kPausaPaisMs = 100;
constexpr uint8_t kCmdPais = 0x2F;

// ZOX9 values that the module reports and that are never sent back.
const std::set<std::string>& noReenviadas() {
  static const std::set<std::string> s = {
      "ZOX9_17", "ZOX9_18", "ZOX9_19", "ZOX9_20", "ZOX9_21", "ZOX9_22", "ZOX9_24", "ZOX9_25", "ZOX9_26",
      "ZOX9_27", "ZOX9_28", "ZOX9_29", "ZOX9_30", "ZOX9_31", "ZOX9_32", "ZOX9_33", "ZOX9_34", "ZOX9_35",
      "ZOX9_36", "ZOX9_45", "ZOX9_52", "ZOX9_71", "ZOX9_77", "ZOX9_79", "ZOX9_80", "ZOX9_81", "ZOX9_83"};
  return s;
}

std::string texto(const norvadb::tSqlite2parent* c) { return c != nullptr ? c->getString() : std::string(); }

// Takes `nuevo` into `copia`; true when it changed.
template <class T>
bool cambia(T& copia, T nuevo) {
  if (copia == nuevo) return false;
  copia = nuevo;
  return true;
}

}  // namespace

void tMorvel::cargarConfiguracionNIT(tCabecera*, sqlite* configDb) {
  const char* const op = "cargarConfiguracionNIT";
  if (config.nid == 0) {
    siPendiente = 0;
    nitNid = 0;
    return;
  }
  bool cambiado = false;
  cambiado |= cambia(nitFrecuencia, config.frecSalida);
  cambiado |= cambia(nitEstadoRed, estado.estadoRed);
  cambiado |= cambia(nitModoSalida, config.modoSalida);
  cambiado |= cambia(nitNid, config.nid);
  cambiado |= cambia(nitModulacion, config.modulacion);
  if (cambiado) siPendiente = 1;

  if (headend_control(puerto, 0, nullptr) != 1)
    sys::log(LOG_ERR, op, "Impossible to get the TSID and the ONID from the modulo " + std::to_string(dirTralun));

  // The configuration database not at its path: the mark waits for it.
  if (siPendiente != 1 || mapaPendiente != 0 || configDb == nullptr) return;
  bool leido = false;
  std::vector<norvadb::tRedes*>* redes = norvadb::tRedes::selecciona(configDb, leido, nullptr);
  bool todas = leido;
  for (norvadb::tRedes* r : *redes) {
    if (enteroDeColumna(r->Actualizar_NIT) == 1) continue;
    asignaEntero(r->Actualizar_NIT, r->Actualizar_NITModificado, 1);
    if (!r->update(configDb)) {
      sys::log(LOG_ERR, op, "Error updating the NIT update for the network " + std::to_string(config.nid));
      todas = false;
    }
  }
  norvadb::tRedes::liberaVector(redes);
  // The flag goes only once every network carries the mark: a network left
  // unmarked by a lock is tried again at the next call.
  if (todas) siPendiente = 0;
}

int32_t tMorvel::compruebaPais(tCabecera*, const std::string& codigo) {
  if (codigo == codigoPais) return 1;
  if (codigo.size() != 3) {
    sys::log(LOG_ERR, "compruebaPais", "Longitud de 'codigo_pais' deberia ser 3, es " + std::to_string(codigo.size()));
    return 0;
  }
  std::memcpy(codigoPais, codigo.c_str(), 4);
  sys::sleepMillis(kPausaPaisMs);
  mensaje rx;
  const int r = enviaComando({kCmdPais, uint8_t(codigo[0]), uint8_t(codigo[1]), uint8_t(codigo[2])}, rx);
  sys::sleepMillis(kPausaPaisMs);
  return r == RES_OK_TRALUN && rx[IND_DATOS_MENSAJE] == kCmdPais ? 1 : 0;
}

void tMorvel::generaVariablesModificadas(sqlite* moduloDb) {
  avisoServicios = 0;
  const std::string dir = std::to_string(dirTralun);
  std::vector<norvadb::tVariableModuloModif*>* pendientes =
      norvadb::tVariableModuloModif::doSelect(moduloDb, " WHERE dirTralun LIKE %Q ", dir.c_str());
  std::vector<norvadb::tVariableModulo*>* actuales =
      norvadb::tVariableModulo::doSelect(moduloDb, " WHERE dirTralun LIKE %Q ", dir.c_str());
  std::set<std::string> yaEnCola;
  for (const norvadb::tVariableModuloModif* p : *pendientes) yaEnCola.insert(texto(p->idTipoVariableModulo));
  norvadb::tVariableModuloModif::liberaVector(pendientes);

  std::vector<norvadb::tVariableModuloModif*> nuevas;
  for (const norvadb::tVariableModulo* v : *actuales) {
    const std::string id = texto(v->idTipoVariableModulo);
    if (id.compare(0, 5, "ZOX9_") != 0 || noReenviadas().count(id) || yaEnCola.count(id)) continue;
    auto* fila = new norvadb::tVariableModuloModif;
    fila->idTipoVariableModulo = new norvadb::tSqlite2parent(id.c_str());
    fila->dirTralun = new norvadb::tSqlite2int(int(dirTralun));
    fila->valor = new norvadb::tSqlite2parent(texto(v->valor).c_str());
    fila->leidoControlTralun = new norvadb::tSqlite2int(0);
    yaEnCola.insert(id);
    nuevas.push_back(fila);
  }
  norvadb::tVariableModulo::liberaVector(actuales);
  // The re-queued changes go in with one commit. Rolled back, their row ids
  // name no row of theirs (another program may be given them next), so they
  // are dropped, as after a failed insert: the mark of a taken change must
  // not reach another row.
  if (!nuevas.empty() && !norvadb::transaccionConIntentos(moduloDb, [&] {
        for (norvadb::tVariableModuloModif* f : nuevas) f->insert(moduloDb);
        return true;
      })) {
    for (norvadb::tVariableModuloModif* f : nuevas) {
      delete f->idVariableModuloModif;
      f->idVariableModuloModif = nullptr;
    }
  }
  cargaListaEnvioParametros(moduloDb, nuevas);
  for (norvadb::tVariableModuloModif* f : nuevas) delete f;
  if (!mapaCanales.empty()) ordenEnvioMapaCanales();
}

bool tMorvel::leeNivelRF(sqlite* moduloDb, long& nivel) {
  std::vector<norvadb::tVariableModulo*>* filas =
      norvadb::tVariableModulo::doSelect(moduloDb, " WHERE dirTralun LIKE %Q  and alias LIKE %Q ", "1", "nivelrf");
  const bool hay = !filas->empty();
  if (hay) nivel = long(enteroDeColumna(filas->front()->valor));
  norvadb::tVariableModulo::liberaVector(filas);
  return hay;
}

}  // namespace norva_modules
