// Channel mapping of a module and the output services table.
#include <cstring>
#include <string>

#include "db/errores.h"
#include "db/intentos.h"
#include "db/tOrdenEnvioTrapChannelMapping.h"
#include "db/tServiciosSalida.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

namespace {

// Runs one statement of the output-services transaction; on failure logs
// "Error writing Channel Mapping to DB: " and the database's text.
bool ejecuta(sqlite* db, const char* sql) {
  // The error pointer starts null so that it is freed only when the library actually set a
  // message.
  char* error = nullptr;
  if (sqlite_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) {
    if (error != nullptr) sqlite_freemem(error);
    return true;
  }
  // The message is copied before its buffer is freed, because the log line is written after the
  // free.
  const std::string texto = error != nullptr ? error : "";
  if (error != nullptr) sqlite_freemem(error);
  sys::log(LOG_ERR, "saveChannelMappingToDb", "Error writing Channel Mapping to DB: " + texto);
  return false;
}

// COMMIT with the attempts of every other statement: a COMMIT that meets a
// reader's lock leaves the transaction open and is tried again.
bool confirma(sqlite* db) {
  std::string ultimo;
  // Each failed COMMIT waits one second longer than the previous one (attempt 0 waits 1 s, attempt
  // 1 waits 2 s, and so on), so a reader holding the lock has time to let go.
  for (int intento = 0; intento < norvadb::kIntentos; ++intento) {
    char* error = nullptr;
    const int codigo = sqlite_exec(db, "COMMIT", nullptr, nullptr, &error);
    if (codigo == SQLITE_OK) {
      if (error != nullptr) sqlite_freemem(error);
      return true;
    }
    // Only the text of the last failure is kept, for the single log line after the final attempt.
    ultimo = error != nullptr ? error : "";
    norvadb::escribeError("commit", "Error (" + std::to_string(codigo) +
                                        ") committing table ServiciosSalida . Attempt: " + std::to_string(intento));
    norvadb::escribeMensajeSqlite("commit", error);
    sys::sleepSeconds(unsigned(intento + 1));
  }
  // The transaction is still open here; saveChannelMappingToDb rolls it back.
  sys::log(LOG_ERR, "saveChannelMappingToDb", "Error writing Channel Mapping to DB: " + ultimo);
  return false;
}

}  // namespace

// Returns 1 when a mapping was obtained, 2 when the step only has to wait, and 0 on error;
// enviaSiguienteMensaje saves the mapping only on 1 and counts 2 as a completed step.
int tModuloCabecera::procesarStatusChannelMapping(tCabecera* owner, sqlite* moduloDb) {
  if (esperaMapeoCanales()) return 2;
  if (!compruebaMapeoCanales()) return 2;
  SYS_LOG(LOG_NOTICE, "********* Module " << dirTralun << " CHANNEL MAPPING ***************");
  // Any result other than 0 or 2 counts as a mapping received.
  const int32_t r = channel_mapping_sky(owner, moduloDb, 0);
  sys::sleepSeconds(1);
  if (r == 0) {
    SYS_LOG(LOG_ERR, "Error getting channel mapping command in module " << dirTralun);
    return 0;
  }
  if (r == 2) {
    SYS_LOG(LOG_NOTICE, "Waiting to channel mapping ready .... ");
    sys::sleepSeconds(1);
    return 2;
  }
  // The pending flag and the time stamp change only once a mapping has arrived.
  canalesPendientes = false;
  horaUltimoMapeoCanales.marca();

  // The trap order and the item-list change go in with one commit.
  bool avisoGuardado = false;
  bool cambioGuardado = false;
  // The lambda returns true whatever the inserts give; their outcomes are kept in the two flags
  // for the logs below.
  const bool confirmado = norvadb::transaccionConIntentos(moduloDb, [&] {
    norvadb::tOrdenEnvioTrapChannelMapping aviso;
    aviso.idTralun = new norvadb::tSqlite2int(int(dirTralun));
    aviso.valor = new norvadb::tSqlite2parent("1");
    avisoGuardado = aviso.insert(moduloDb);

    norvadb::tVariableModuloModif cambio;
    cambio.idTipoVariableModulo = new norvadb::tSqlite2parent("TRANSITEMS");
    cambio.dirTralun = new norvadb::tSqlite2int(int(dirTralun));
    cambio.valor = new norvadb::tSqlite2parent("1");
    // Stored with leidoControlTralun at 0, so the next cargaListaEnvioParametros pass takes it as
    // a pending change; TRANSITEMS is an action, so it ends with its send cycle and needs no
    // confirmation.
    cambio.leidoControlTralun = new norvadb::tSqlite2int(0);
    cambioGuardado = cambio.insert(moduloDb);
    return true;
  });
  // Rolled back: neither is in the table.
  if (!confirmado) avisoGuardado = cambioGuardado = false;
  if (!avisoGuardado)
    SYS_LOG(LOG_ERR, "Error saving the order to send the channel mapping trap to module " << dirTralun);
  if (!cambioGuardado)
    SYS_LOG(LOG_ERR, "Error saving the TRANSITEMS change of the channel mapping of module " << dirTralun);
  // Returns 1 even if the inserts failed: the mapping itself was read, and the caller still saves
  // it.
  return 1;
}

bool tModuloCabecera::saveChannelMappingToDb(sqlite* db) {
  // The delete and every insert share this transaction, so a failure at any point leaves the
  // previous rows in place.
  if (!ejecuta(db, "BEGIN TRANSACTION")) return false;
  if (!norvadb::tServiciosSalida::deleteAll(db)) {
    SYS_LOG(LOG_ERR, "Error borrando los Channel Mapping en base de datos");
    ejecuta(db, "ROLLBACK");
    return false;
  }
  for (const auto& [clave, canal] : mapaCanales) {
    norvadb::tServiciosSalida fila;
    fila.SID = new norvadb::tSqlite2int(int(canal.SID));
    fila.LCN = new norvadb::tSqlite2int(int(canal.LCN));
    fila.fk_identificadorOSID = new norvadb::tSqlite2int(int(canal.fk_identificadorOSID));
    fila.Status = new norvadb::tSqlite2int(int(canal.Status));
    // The copy stops at the array's size, so an Audio field without a terminator is never read
    // past its end.
    fila.Audio = new norvadb::tSqlite2parent(std::string(canal.Audio, strnlen(canal.Audio, sizeof canal.Audio)).c_str());
    fila.BlockedPIDs = new norvadb::tSqlite2parent(uneNumeros(canal.BlockedPIDs, '+').c_str());
    fila.PMT = new norvadb::tSqlite2int(int(canal.PMT));
    if (!fila.insert(db)) {
      SYS_LOG(LOG_ERR, "Error insertando el Channel Mapping con SID " << canal.SID << " en base de datos");
      ejecuta(db, "ROLLBACK");
      return false;
    }
  }
  // confirma already retries the COMMIT, so reaching the rollback means every attempt failed.
  if (confirma(db)) return true;
  // The table keeps its previous rows, and the lock is given back.
  ejecuta(db, "ROLLBACK");
  return false;
}

}  // namespace norva_modules
