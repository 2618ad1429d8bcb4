#include "scheduler/acciones.h"

#include <memory>
#include <string>
#include <vector>

#include "db/errores.h"
#include "db/intentos.h"
#include "db/tConfTipo.h"
#include "db/tConfiguracion.h"
#include "db/tModulo.h"
#include "db/tOrdenActfirmware.h"
#include "db/tPlaylistCanalInfo.h"
#include "db/tServiciosSalida.h"
#include "db/tServiciosSalidaConf.h"
#include "db/tVariableModuloConfTipo.h"
#include "db/tVariableModuloModif.h"
#include "scheduler/paciencia.h"
#include "scheduler/reglas.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/process.h"

namespace norva {

namespace {

using norvadb::tSqlite2int;
using norvadb::tSqlite2parent;

std::string texto(const tSqlite2parent* c) { return c != nullptr ? c->getString() : std::string(); }
const char* valor(const tSqlite2parent* c) { return c != nullptr ? c->texto : nullptr; }
std::string numero(const tSqlite2parent* c) { return std::to_string(leeNumero(c)); }

enum class tTipo { parametros = 0, osd = 1, firmware = 2, playlist = 3, reboot = 4, serviciosSalida = 5 };

tFilas<norvadb::tConfTipo> seleccionaConfTipo(sqlite* db, const norvadb::tSchedule& fila) {
  return selecciona<norvadb::tConfTipo>(db, " WHERE idConfTipo LIKE %Q ", valor(fila.idConfTipo));
}

// The schedule's configuration type, or null (logged by `funcion`).
tFilas<norvadb::tConfTipo> buscaConfTipo(const char* funcion, sqlite* db, const norvadb::tSchedule& fila) {
  tFilas<norvadb::tConfTipo> tipos = seleccionaConfTipo(db, fila);
  if (!tipos || tipos->empty()) {
    sys::log(LOG_ERR, funcion, "Can not find confTipo " + numero(fila.idConfTipo) + " associated with the schedule");
    return nullptr;
  }
  return tipos;
}

// The schedule's module, in up to three tries 10 s apart; null when missing.
tFilas<norvadb::tModulo> buscaModulo(const char* funcion, sqlite* db, const norvadb::tSchedule& fila) {
  for (int intento = 0; intento < 3; ++intento) {
    tFilas<norvadb::tModulo> modulos = selecciona<norvadb::tModulo>(db, " WHERE idTralun LIKE %Q ", valor(fila.idTralun));
    if (modulos && !modulos->empty()) return modulos;
    sys::log(LOG_ERR, funcion,
             "Can not find module " + numero(fila.idTralun) + " associated with the schedule. Attempt " +
                 std::to_string(intento));
    if (intento < 2) sys::sleepSeconds(10);
  }
  return nullptr;
}

// Writes `clave` = "<module>/<valorAjuste>" for the schedule's module: the
// row of that key whose value starts with the module's id and a slash is
// updated, or a new one inserted. The id reaches the LIKE pattern as a
// quoted value, so its text cannot change the statement.
bool escribeAjusteModulo(sqlite* db, const norvadb::tSchedule& fila, const std::string& clave,
                         const std::string& valorAjuste) {
  const std::string nuevo = numero(fila.idTralun) + "/" + valorAjuste;
  const std::string patron = texto(fila.idTralun) + "/%";
  tFilas<norvadb::tConfiguracion> filas = selecciona<norvadb::tConfiguracion>(
      db, " WHERE nombre LIKE %Q AND valor LIKE %Q", clave.c_str(), patron.c_str());
  // Unread, the key's row may well exist: a new one would stand beside it.
  if (!filas) return false;
  const tSqlite2parent nombre(clave.c_str()), valorNuevo(nuevo.c_str());
  if (filas->empty()) {
    norvadb::tConfiguracion c;
    c.nombre = new tSqlite2parent(nombre);
    c.valor = new tSqlite2parent(valorNuevo);
    return insiste([&] { return c.insert(db); });
  }
  norvadb::tConfiguracion& c = *filas->front();
  norvadb::asignaColumna(c.nombre, c.nombreModificado, nombre);
  norvadb::asignaColumna(c.valor, c.valorModificado, valorNuevo);
  return insiste([&] { return c.update(db); });
}

bool parametros(const tBasesDatos& db, const norvadb::tSchedule& fila,
                const std::vector<norvadb::tVariableModuloConfTipo*>& ajustes) {
  bool ok = true;
  for (const auto* a : ajustes) {
    norvadb::tVariableModuloModif cambio;
    cambio.idTipoVariableModulo = new tSqlite2parent(valor(a->idTipoVariableModulo));
    cambio.dirTralun = new tSqlite2int(valor(fila.idTralun));
    cambio.valor = new tSqlite2parent(valor(a->valor));
    cambio.leidoControlTralun = new tSqlite2int("0");
    if (!insiste([&] { return cambio.insert(db.modulos); })) {
      sys::log(LOG_ERR, "procesaSchedule",
               "Error creando modificacion para modulo " + numero(fila.idTralun) + " : " +
                   texto(a->idTipoVariableModulo) + "->" + texto(a->valor));
      ok = false;
    }
  }
  return ok;
}

bool osd(const tBasesDatos& db, const norvadb::tSchedule& fila,
         const std::vector<norvadb::tVariableModuloConfTipo*>& ajustes) {
  if (moduloEnUsoPpv(db.configuracion, leeNumero(fila.idTralun))) return false;
  bool ok = true;
  for (const auto* a : ajustes) {
    if (!escribeAjusteModulo(db.configuracion, fila, texto(a->idTipoVariableModulo), texto(a->valor))) {
      sys::log(LOG_ERR, "procesaSchedule",
               "Error creating module modification " + numero(fila.idTralun) + " : " +
                   texto(a->idTipoVariableModulo) + "->" + texto(a->valor));
      ok = false;
    }
  }
  return ok;
}

bool firmware(const tBasesDatos& db, const norvadb::tSchedule& fila,
              const std::vector<norvadb::tVariableModuloConfTipo*>& ajustes) {
  norvadb::tOrdenActfirmware orden;
  orden.idTralun = new tSqlite2int(valor(fila.idTralun));
  orden.status = new tSqlite2int("1");
  for (const auto* a : ajustes) {
    const std::string nombre = texto(a->idTipoVariableModulo);
    if (nombre == "firmware_path") {
      delete orden.pathFichero;
      orden.pathFichero = new tSqlite2parent(valor(a->valor));
    } else if (nombre == "firmware_version") {
      delete orden.version;
      orden.version = new tSqlite2parent(valor(a->valor));
    } else {
      sys::log(LOG_ERR, "procesaSchedule", "Not valid setting for Firmware: " + texto(a->valor));
    }
  }
  if (insiste([&] { return orden.insert(db.modulos); })) return true;
  sys::log(LOG_ERR, "procesaSchedule",
           "Error creating module modification " + numero(fila.idTralun) + " : firmware" + "->" +
               texto(orden.pathFichero));
  return false;
}

// Sets `activo` of the playlist `p`; logs `error` + its id when it fails.
bool marcaPlaylist(sqlite* db, norvadb::tPlaylistCanalInfo& p, const char* activo, const char* funcion,
                   const char* error) {
  norvadb::asignaColumna(p.activo, p.activoModificado, tSqlite2parent(activo));
  if (insiste([&] { return p.update(db); })) return true;
  sys::log(LOG_ERR, funcion, error + numero(p.idPlaylist));
  return false;
}

bool playlist(const tBasesDatos& db, const norvadb::tSchedule& fila) {
  bool ok = true;
  tFilas<norvadb::tPlaylistCanalInfo> activas = selecciona<norvadb::tPlaylistCanalInfo>(db.configuracion, " WHERE activo LIKE %Q ", "1");
  // The active ones unread: switching another on would leave two active.
  if (!activas) return false;
  for (auto* p : *activas)
    ok = marcaPlaylist(db.configuracion, *p, "0", "procesaSchedule", "Error disabling playlist ") && ok;
  // One still active: switching another on would leave two active.
  if (!ok) return false;
  tFilas<norvadb::tPlaylistCanalInfo> nueva = selecciona<norvadb::tPlaylistCanalInfo>(db.configuracion, " WHERE idPlaylist LIKE %Q ", valor(fila.idConfTipo));
  if (!nueva) return false;
  if (!nueva->empty())
    ok = marcaPlaylist(db.configuracion, *nueva->front(), "1", "procesaSchedule", "Error enabling playlist ") && ok;
  return ok;
}

bool reboot() {
  if (!sys::run(sys::Command{"reboot", {"reboot"}}).success())
    sys::log(LOG_ERR, "procesaSchedule", "Error rebooting the KRO");
  return true;
}

// The BEGIN or COMMIT of the output-services transaction, with the attempts
// of every table operation (a COMMIT that meets a reader stays open and is
// tried again; one that took the transaction back is not).
bool ejecutaTransaccion(sqlite* db, const char* sql, const char* operacion) {
  const norvadb::tInformeFallo informe{operacion, [sql](int intento, int codigo) {
                                         return std::string("Error (") + std::to_string(codigo) + ") running " + sql +
                                                " on table ServiciosSalida . Attempt: " + std::to_string(intento);
                                       }};
  auto una = [&] { return norvadb::ejecutaConIntentos(db, sql, informe); };
  return norvadb::enTransaccion(db) ? insisteEnTransaccion(db, una) : insiste(una);
}

void deshace(sqlite* db) {
  char* error = nullptr;
  sqlite_exec(db, "ROLLBACK", nullptr, nullptr, &error);
  if (error != nullptr) sqlite_freemem(error);
}

// The output services of the configuration type replace ServiciosSalida and
// a CHANNEL_MAPPING change is queued, all in one transaction: a failed
// emptying, a change that cannot be queued, a step that took the transaction
// back (or a crash) leaves the old list whole and queues nothing.
bool serviciosSalida(const tBasesDatos& db, const norvadb::tSchedule& fila) {
  tFilas<norvadb::tServiciosSalidaConf> servicios = selecciona<norvadb::tServiciosSalidaConf>(
      db.configuracion, " WHERE fk_idConfTipo LIKE %Q ", valor(fila.idConfTipo));
  // An unread list is not an empty one: the module's services stay as they are.
  if (!servicios) return false;
  if (!ejecutaTransaccion(db.modulos, "BEGIN TRANSACTION", "begin")) return false;
  if (!insisteEnTransaccion(db.modulos, [&] { return norvadb::tServiciosSalida::deleteAll(db.modulos); })) {
    deshace(db.modulos);
    return false;
  }
  bool ok = true;
  for (const auto* s : *servicios) {
    norvadb::tServiciosSalida nuevo;
    nuevo.SID = new tSqlite2int(valor(s->SID));
    nuevo.LCN = new tSqlite2int(valor(s->LCN));
    nuevo.fk_identificadorOSID = new tSqlite2int(valor(s->fk_identificadorOSID));
    nuevo.Status = new tSqlite2int("0");
    // The five columns of the list; the table gives the others their defaults.
    if (!insisteEnTransaccion(db.modulos, [&] { return nuevo.insert(db.modulos, 5); })) {
      sys::log(LOG_ERR, "procesaSchedule",
               "Error creating module modification " + numero(fila.idTralun) + " : Output Service ->" + texto(s->SID));
      ok = false;
      // The transaction taken back: the rest would be written alone.
      if (!norvadb::enTransaccion(db.modulos)) return false;
    }
  }
  norvadb::tVariableModuloModif aviso;
  aviso.idTipoVariableModulo = new tSqlite2parent("CHANNEL_MAPPING");
  aviso.dirTralun = new tSqlite2int(valor(fila.idTralun));
  aviso.valor = new tSqlite2parent("1");
  aviso.leidoControlTralun = new tSqlite2int("0");
  if (!insisteEnTransaccion(db.modulos, [&] { return aviso.insert(db.modulos); })) {
    sys::log(LOG_ERR, "procesaSchedule",
             "Error activating variable to signal Channel Mappping update to the module " + numero(fila.idTralun));
    // The new list without its change would never reach the module: the
    // old list stays whole.
    deshace(db.modulos);
    return false;
  }
  if (ejecutaTransaccion(db.modulos, "COMMIT", "commit")) return ok;
  deshace(db.modulos);
  return false;
}

}  // namespace

bool moduloEnUsoPpv(sqlite* configuracion, long idTralun) {
  const std::string patron = std::to_string(idTralun) + "/%";
  tFilas<norvadb::tConfiguracion> filas = selecciona<norvadb::tConfiguracion>(
      configuracion, " WHERE nombre LIKE 'ppv_d+' AND valor LIKE %Q", patron.c_str());
  // Unread, the module may be in pay-per-view use: taken as in use, so
  // nothing is written over its screens.
  if (!filas) return true;
  if (filas->empty()) return false;
  std::vector<std::string> piezas;
  separaCadena(texto(filas->front()->valor), "/", piezas, false);
  return piezas.size() >= 2 && piezas[1] != "0";
}

bool procesaSchedule(const tBasesDatos& db, const norvadb::tSchedule& fila) {
  const long tipo = leeNumero(fila.idTipo);
  if (tipo == long(tTipo::playlist)) return playlist(db, fila);
  if (tipo == long(tTipo::reboot)) return reboot();

  tFilas<norvadb::tConfTipo> confTipo = buscaConfTipo("procesaSchedule", db.configuracion, fila);
  if (!confTipo) return false;
  tFilas<norvadb::tModulo> modulo = buscaModulo("procesaSchedule", db.modulos, fila);
  if (!modulo) return false;
  tFilas<norvadb::tVariableModuloConfTipo> ajustes = selecciona<norvadb::tVariableModuloConfTipo>(db.configuracion, " WHERE idConfTipo LIKE %Q ", valor(fila.idConfTipo));
  // Settings that could not be read are not "no settings": the action fails.
  if (!ajustes) return false;

  if (tipo == long(tTipo::parametros) || tipo == long(tTipo::firmware) || tipo == long(tTipo::serviciosSalida)) {
    const long tipoConf = leeNumero(confTipo->front()->idTipoModuloTralun);
    const long tipoModulo = leeNumero(modulo->front()->idTipoModuloTralun);
    if (tipoConf != tipoModulo) {
      sys::log(LOG_ERR, "procesaSchedule",
               "The model associated with confTipo (" + std::to_string(tipoConf) +
                   ") does not match the model of the module schedule ( " + std::to_string(tipoModulo) + ")");
      return false;
    }
  }
  switch (tipo) {
    case long(tTipo::parametros):
      return parametros(db, fila, *ajustes);
    case long(tTipo::osd):
      return osd(db, fila, *ajustes);
    case long(tTipo::firmware):
      return firmware(db, fila, *ajustes);
    case long(tTipo::serviciosSalida):
      return serviciosSalida(db, fila);
    default:
      sys::log(LOG_ERR, "procesaSchedule",
               "Reception type " + std::to_string(tipo) + " of schedule " + numero(fila.idSchedule) + " unknown");
      return true;
  }
}

bool procesaScheduleFin(const tBasesDatos& db, const norvadb::tSchedule& fila) {
  const long tipo = leeNumero(fila.idTipo);
  if (tipo != long(tTipo::playlist)) {
    if (!buscaConfTipo("procesaScheduleFin", db.configuracion, fila)) return false;
    if (!buscaModulo("procesaScheduleFin", db.modulos, fila)) return false;
  }
  if (tipo == long(tTipo::osd)) {
    if (escribeAjusteModulo(db.configuracion, fila, "msj_osd", "0")) return true;
    sys::log(LOG_ERR, "procesaScheduleFin",
             "Error terminating the scheduler " + numero(fila.idSchedule) + "of module " + numero(fila.idTralun));
    return false;
  }
  if (tipo == long(tTipo::playlist)) {
    tFilas<norvadb::tPlaylistCanalInfo> p = selecciona<norvadb::tPlaylistCanalInfo>(
        db.configuracion, " WHERE idPlaylist LIKE %Q ", valor(fila.idConfTipo));
    if (!p) return false;
    if (p->empty()) return true;
    return marcaPlaylist(db.configuracion, *p->front(), "0", "procesaScheduleFin", "Error disabling playlist ");
  }
  sys::log(LOG_ERR, "procesaScheduleFin",
           "Unknown or end date not supported scheduler type. The scheduler is " + numero(fila.idSchedule));
  return true;
}

bool borrarSchedule(const tBasesDatos& db, const norvadb::tSchedule& fila, bool finProcesado) {
  if (leeNumero(fila.repetir) != 0) return true;
  if (!finProcesado && leeNumero(fila.endTime) != 0) return true;
  const long tipo = leeNumero(fila.idTipo);
  tFilas<norvadb::tConfTipo> confTipo;
  if (tipo != long(tTipo::playlist) && tipo != long(tTipo::reboot)) {
    confTipo = buscaConfTipo("borrarSchedule", db.configuracion, fila);
    if (!confTipo) return false;
  }
  if (!insiste([&] { return norvadb::tSchedule::deleteIdschedule(db.configuracion, fila.idSchedule); })) {
    sys::log(LOG_ERR, "borrarSchedule", "Error deleting schedule " + numero(fila.idSchedule));
    return false;
  }
  if (!confTipo || leeNumero(confTipo->front()->tipoSchedule) != 2) return true;
  const tSqlite2int clave(int(leeNumero(fila.idConfTipo)));
  if (!insiste([&] { return norvadb::tConfTipo::deleteIdconftipo(db.configuracion, &clave); })) {
    sys::log(LOG_ERR, "borrarSchedule", "Error deleting configuration type " + numero(fila.idConfTipo));
    return false;
  }
  if (!insiste([&] { return norvadb::tVariableModuloConfTipo::deleteIdconftipo(db.configuracion, &clave); })) {
    sys::log(LOG_ERR, "borrarSchedule", "Error deleting configuration type setting " + numero(fila.idConfTipo));
    return false;
  }
  return true;
}

}  // namespace norva
