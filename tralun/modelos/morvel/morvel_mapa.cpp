// Channel mapping of the transmodulator family: the module's map read back
// and confirmed, table ServiciosSalida sent in the protocol the firmware
// asks for (one 0x2D frame below 01.82, a type-20 block transfer from 01.82
// on), the blocked PIDs of each output service, and the headend-control
// exchange that reports the TSID, ONID and the two change bytes.
//
// Limits of what goes out: the old frame holds 15 entries, a block counts
// its rows in one byte and a blocked-PID frame holds 125 PIDs. A block of
// more rows is refused and more PIDs are cut, each logged at error level,
// so that the next read of the module's map (which rewrites
// ServiciosSalida) never replaces the table with a wrapped or cut map
// unnoticed.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/tServiciosSalida.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/columnas.h"
#include "tralun/modelos/morvel/morvel.h"
#include "tralun/modelos/morvel/morvel_mapa_codec.h"
#include "tralun/transferencias.h"

namespace norva_modules {

namespace {

const char* const kModeloKRO310 = "KRO-310";
// Seconds after a send before the old protocol's module has its map ready.
constexpr long kEsperaTrasEnvio = 7;
// Reads of a changed map before it is taken.
constexpr int kLecturasConfirmacion = 4;
// Reads of the same new TSID or ONID before a KRO-310 module's is taken.
constexpr int kLecturasIdentificador = 3;

// The length byte sits just before the data, and data byte 0 is the echoed command.
const uint8_t* datosDe(const mensaje& m) { return m.bytes + IND_DATOS_MENSAJE; }
size_t longitudDe(const mensaje& m) { return m.bytes[IND_DATOS_MENSAJE - 1]; }

// The rows of ServiciosSalida as they are sent.
std::vector<morvel::ServicioSalida> leeServiciosSalida(sqlite* db) {
  // A null Audio gives an empty text, and BlockedPIDs is split at '+' into the PID set. The
  // selected rows are freed through liberaVector before returning.
  std::vector<morvel::ServicioSalida> filas;
  std::vector<norvadb::tServiciosSalida*>* sel = norvadb::tServiciosSalida::doSelect(db, nullptr);
  for (norvadb::tServiciosSalida* f : *sel) {
    morvel::ServicioSalida s;
    s.SID = int32_t(enteroDeColumna(f->SID));
    s.LCN = int32_t(enteroDeColumna(f->LCN));
    s.entrada = int32_t(enteroDeColumna(f->fk_identificadorOSID));
    s.PMT = int32_t(enteroDeColumna(f->PMT));
    s.audio = f->Audio != nullptr ? f->Audio->getString() : "";
    if (f->BlockedPIDs != nullptr) tModuloCabecera::divideEnLineas(f->BlockedPIDs->getString(), '+', s.pids);
    filas.push_back(std::move(s));
  }
  norvadb::tServiciosSalida::liberaVector(sel);
  return filas;
}

void logDuplicados(size_t n, const char* operacion) {
  for (size_t i = 0; i < n; ++i) sys::log(LOG_ERR, operacion, "Duplicated Output SID detected in Channel Mapping");
}

}  // namespace

// Firmware from kFwMapaBloque on uses block transfers in both directions. Older firmware reads the
// map with one command, whose answer length must match longitudMapaAntiguo, and sends it in one
// frame. direccion 0 reads and any other value sends.
int32_t tMorvel::channel_mapping_sky(tCabecera*, sqlite* moduloDb, int direccion) {
  const char* const op = "channel_mapping_sky";
  SYS_LOG(LOG_INFO, "/********************* channel_mapping_sky ***************************/");
  const uint32_t fw = ident.versionFirmware;
  if (fw >= morvel::kFwMapaBloque) return direccion == 0 ? recv_channel_mapping(puerto) : enviaServiciosSalida(puerto, moduloDb);

  const unsigned esperado = morvel::longitudMapaAntiguo(fw);
  if (direccion == 0) {
    SYS_LOG(LOG_INFO, "/****Receiving channel mapping ******/");
    // A result of 2 means too early: after a send, the map is read only once kEsperaTrasEnvio
    // seconds have passed.
    if (!horaEnvioMapa.pasaronAlMenos(kEsperaTrasEnvio)) return 2;
    mensaje rx;
    if (enviaComando({morvel::kCmdMapa}, rx) != RES_OK_TRALUN || rx[IND_DATOS_MENSAJE] != morvel::kCmdMapa) {
      mapaPendiente = 0;
      return 0;
    }
    if (longitudDe(rx) != esperado) {
      sys::log(LOG_ERR, op,
               "ERROR in the Channel Mapping data transfer. The data size is " + std::to_string(longitudDe(rx)) +
                   " but the data size should be " + std::to_string(esperado));
      mapaPendiente = 0;
      return 0;
    }
    morvel::MapaLeido leido = morvel::leeMapaAntiguo(datosDe(rx), longitudDe(rx), fw);
    logDuplicados(leido.duplicados, op);
    // This returns 0 while a changed map waits for confirmation, and mapaPendiente is left as it
    // was.
    if (confirmaMapa(std::move(leido.mapa), op) != 1) return 0;
    // Blocked PIDs are read into the confirmed map's own entries, through the reference, for each
    // service that has a SID and an input.
    if (fw >= morvel::kFwPidsBloqueados)
      for (auto& [sid, canal] : mapaCanales)
        if (canal.SID != 0 && canal.fk_identificadorOSID != 0) blocking_pids(puerto, uint16_t(sid), canal.BlockedPIDs, false);
    mapaPendiente = 0;
    return 1;
  }

  // Set before sending; only a successful read clears it.
  mapaPendiente = 1;
  SYS_LOG(LOG_INFO, "/****Sending channel mapping ******/");
  const std::vector<morvel::ServicioSalida> filas = leeServiciosSalida(moduloDb);
  if (filas.size() > morvel::kMaxFilasMapaAntiguo)
    sys::log(LOG_ERR, op,
             "The Channel Mapping frame holds " + std::to_string(morvel::kMaxFilasMapaAntiguo) + " services: " +
                 std::to_string(filas.size() - morvel::kMaxFilasMapaAntiguo) + " of " + std::to_string(filas.size()) +
                 " are not sent to module " + std::to_string(dirTralun));
  // These are collected before the send and keyed by SID, so a repeated SID keeps the set of its
  // last row.
  std::map<int, std::set<unsigned int>> pids;
  if (fw >= morvel::kFwPidsBloqueados)
    for (const morvel::ServicioSalida& f : filas)
      if (f.SID != 0 && f.entrada != 0) pids[f.SID] = f.pids;
  mensaje rx;
  const int r = enviaComando(morvel::datosMapaAntiguo(filas, fw), rx);
  // The time is marked even when the exchange failed, so a read always waits from the last
  // attempt.
  horaEnvioMapa.marca();
  if (r != RES_OK_TRALUN || rx[IND_DATOS_MENSAJE] != morvel::kCmdMapa) return 0;
  // With the stored map empty, confirmaMapa takes the next read at once instead of counting
  // repeated reads.
  mapaCanales.clear();
  // One PID frame goes per service after the map, and their outcomes do not change the result.
  for (auto& [sid, conjunto] : pids) blocking_pids(puerto, uint16_t(sid), conjunto, true);
  return 1;
}

// Reads a kTipoMapa block; the two unique_ptr release both buffers with free on every return path.
int tMorvel::recv_channel_mapping(tPuertoTralun* puertoBus) {
  const char* const op = "recv_channel_mapping";
  mapaPendiente = 1;
  unsigned char* datos = nullptr;
  unsigned char* cabecera = nullptr;
  unsigned int tam = 0;
  const int r = leeBloqueConTamanyo(puertoBus, morvel::kTipoMapa, &datos, &tam, &cabecera, 2);
  const std::unique_ptr<unsigned char, decltype(&std::free)> liberaDatos(datos, &std::free);
  const std::unique_ptr<unsigned char, decltype(&std::free)> liberaCabecera(cabecera, &std::free);
  // On failure mapaPendiente stays at 1.
  if (r != 1 || cabecera == nullptr || datos == nullptr) return 0;
  morvel::MapaLeido leido = morvel::leeMapaBloque(cabecera, datos, tam);
  logDuplicados(leido.duplicados, op);
  // A short map is logged but still goes on to confirmation.
  if (leido.entradas < leido.anunciados)
    sys::log(LOG_ERR, op,
             "Could not read all CH MAP services (" + std::to_string(leido.entradas) + "/" +
                 std::to_string(leido.anunciados) + ")");
  if (confirmaMapa(std::move(leido.mapa), op) != 1) return 0;
  mapaPendiente = 0;
  return 1;
}

// On success the stored map is emptied, so the next read is taken at once, and the send time is
// marked.
int tMorvel::enviaServiciosSalida(tPuertoTralun* puertoBus, sqlite* moduloDb) {
  mapaPendiente = 1;
  const std::vector<morvel::ServicioSalida> filas = leeServiciosSalida(moduloDb);
  if (filas.size() > morvel::kMaxFilasMapaBloque) {
    // The block counts its rows in one byte: a wrapped count would make the
    // module take another map than the table's.
    sys::log(LOG_ERR, "enviaServiciosSalida",
             "The Channel Mapping block holds at most " + std::to_string(morvel::kMaxFilasMapaBloque) + " services, " +
                 std::to_string(filas.size()) + " are in the table: nothing sent to module " +
                 std::to_string(dirTralun));
    return 0;
  }
  const std::vector<uint8_t> bloque = morvel::bloqueMapa(filas);
  const int r = enviaTransferencia(*this, puertoBus, morvel::kTipoMapa, bloque.data(), uint32_t(bloque.size()));
  if (r == 1) {
    mapaCanales.clear();
    horaEnvioMapa.marca();
  }
  return r;
}

// With enviar false, the module's list for sid is read into pids; with enviar true, pids is sent,
// with a log when it exceeds one frame. Both paths need the echoed command.
int tMorvel::blocking_pids(tPuertoTralun*, uint16_t sid, std::set<unsigned int>& pids, bool enviar) {
  SYS_LOG(LOG_INFO, "/********************* blocking_pids *********************************/");
  mensaje rx;
  if (!enviar) {
    SYS_LOG(LOG_INFO, "/**** Receiving blocking_pids ******/");
    if (enviaComando(morvel::datosLeePidsBloqueados(sid), rx) != RES_OK_TRALUN ||
        rx[IND_DATOS_MENSAJE] != morvel::kCmdPidsBloqueados)
      return 0;
    morvel::leePidsBloqueados(datosDe(rx), longitudDe(rx), pids);
    return 1;
  }
  SYS_LOG(LOG_INFO, "/**** Sending blocking_pids ******/");
  if (pids.size() > morvel::kMaxPidsTrama)
    sys::log(LOG_ERR, "blocking_pids",
             "Service " + std::to_string(sid) + " has " + std::to_string(pids.size()) + " blocked PIDs: only the first " +
                 std::to_string(morvel::kMaxPidsTrama) + " are sent to module " + std::to_string(dirTralun));
  return enviaComando(morvel::datosEnviaPidsBloqueados(sid, pids), rx) == RES_OK_TRALUN &&
                 rx[IND_DATOS_MENSAJE] == morvel::kCmdPidsBloqueados
             ? 1
             : 0;
}

// Status triples follow data byte 0: SID high, SID low, status. An incomplete trailing triple and
// any SID not in mapaCanales are skipped; with length 7, two triples are read, at 1 and at 4.
int tMorvel::leeMapaModulo(tPuertoTralun*) {
  mensaje rx;
  if (enviaComando({morvel::kCmdEstadoMapa}, rx) != RES_OK_TRALUN || rx[IND_DATOS_MENSAJE] != morvel::kCmdEstadoMapa)
    return 0;
  const uint8_t* d = datosDe(rx);
  const size_t n = longitudDe(rx);
  for (size_t i = 1; i + 3 <= n; i += 3) {
    auto it = mapaCanales.find(int(d[i] << 8 | d[i + 1]));
    if (it != mapaCanales.end()) it->second.Status = d[i + 2];
  }
  return 1;
}

// A map that matches the stored one, or any map while none is stored, is taken at once. A changed
// map over a stored one is taken only once contadorMapa reaches kLecturasConfirmacion, and until
// then 0 is returned. Taking a changed map sets siCambiado, and also siPendiente when comparaMapas
// reports a NIT change.
int tMorvel::confirmaMapa(tMapaCanales nuevo, const char* operacion) {
  const morvel::CambiosMapa cambios = morvel::comparaMapas(mapaCanales, nuevo);
  if (cambios.alguno() && !mapaCanales.empty()) {
    if (!morvel::comparaMapas(mapaPorConfirmar, nuevo).alguno()) {
      mapaPorConfirmar = nuevo;
      contadorMapa = 1;
    } else {
      ++contadorMapa;
    }
    if (contadorMapa < kLecturasConfirmacion) {
      if (sys::logEnabled(LOG_NOTICE))
        sys::log(LOG_NOTICE, operacion, "New Channel Mapping received (" + std::to_string(contadorMapa) + ")");
      return 0;
    }
  }
  contadorMapa = 0;
  if (cambios.alguno()) {
    sys::log(LOG_NOTICE, operacion, "Channel Mapping changed. SDT flagged for regeneration.");
    siCambiado = 1;
    if (cambios.nit) {
      sys::log(LOG_NOTICE, operacion, "Channel Mapping changed. NIT flagged for regeneration.");
      siPendiente = 1;
    }
  }
  mapaCanales = std::move(nuevo);
  return 1;
}

// Non-KRO-310 models, or a KRO-310 with candidate 0, publish a new value at once. Otherwise a
// KRO-310 needs repeats. With 5 published and held as candidate, reading 7 four times goes like
// this: the first read makes 7 the candidate with count 1, the next two raise the count to 3, and
// the fourth publishes. A different value in between restarts the count at 1. Publishing sets
// siCambiado and siPendiente.
void tMorvel::tomaIdentificadorRed(uint32_t nuevo, uint32_t& publicado, uint32_t& candidato, int& cuenta,
                                   const char* texto) {
  if (nuevo == publicado) {
    candidato = nuevo;
    cuenta = 0;
    return;
  }
  if (modelo == kModeloKRO310 && candidato != 0 && (candidato != nuevo || cuenta < kLecturasIdentificador)) {
    if (candidato == nuevo) {
      ++cuenta;
    } else {
      candidato = nuevo;
      cuenta = 1;
    }
    return;
  }
  sys::log(LOG_NOTICE, "headend_control", texto + std::to_string(nuevo));
  candidato = nuevo;
  cuenta = 0;
  publicado = nuevo;
  siCambiado = 1;
  siPendiente = 1;
}

// Only modes 0 and 1 are accepted. A nonzero data byte 1 ends with 1, and mode 1 returns bit 4 of
// data byte 2. Mode 0 goes on only when bit 2 of byte 2 is set; it then takes the TSID from bytes
// 13-14 and the ONID from 15-16, and compares change bytes 4 and 5 with the stored ones.
int tMorvel::headend_control(tPuertoTralun*, int modo, const unsigned char* bloque) {
  if (modo != 0 && modo != 1) return 0;
  mensaje rx;
  const std::vector<uint8_t> datos = morvel::datosControlCabecera(ident.versionFirmware, modo == 1, config.nid, bloque);
  if (enviaComando(datos, rx) != RES_OK_TRALUN || rx[IND_DATOS_MENSAJE] != morvel::kCmdControlCabecera) return 0;
  const uint8_t* d = datosDe(rx);
  if (d[1] != 0) return 1;
  if (modo == 1) return (d[2] >> 4) & 1;
  if (!(d[2] & 0x04)) return 1;
  tomaIdentificadorRed(uint32_t(d[13] << 8 | d[14]), tsidPublicado, tsidCandidato, cuentaTsid, "New TSID: ");
  tomaIdentificadorRed(uint32_t(d[15] << 8 | d[16]), onidPublicado, onidCandidato, cuentaOnid, "New ONID: ");
  pasaConfiguracionAVariablesNIT();
  // A changed summary byte is stored and starts the headend-control action through the special
  // state; a changed SDT byte only sets siCambiado.
  if (d[4] != byteCambioResumen) {
    byteCambioResumen = d[4];
    flagControlCabecera = 1;
    siPendiente = 1;
    parametroResumen = 1;
    setStatus(kEstadoEspecial);
    accionPendiente = kAccionControlCabecera;
  }
  if (d[5] != byteCambioSDT) {
    byteCambioSDT = d[5];
    siCambiado = 1;
  }
  return 1;
}

int32_t tMorvel::headendControl(tCabecera*, const unsigned char* resumen) { return headend_control(puerto, 1, resumen); }

// A step of the special state: its lines are the special step's own.
int tMorvel::pasoEnvioMapaCanales(tCabecera* owner, sqlite* moduloDb) {
  // flagEnvioMapaCanales is cleared before the send, so a failure here is only logged. direccion 1
  // sends, through enviaServiciosSalida for block firmware. After success it waits one second and
  // sets siPendiente, siCambiado and canalesPendientes.
  static constexpr const char* kPaso = "enviaSiguienteMensaje_especialTipoModulo";
  SYS_LOG_AS(LOG_NOTICE, kPaso, "********* Module " << dirTralun << " UPDATE CHANNEL MAPPING **********");
  flagEnvioMapaCanales = 0;
  if (channel_mapping_sky(owner, moduloDb, 1) != 1) {
    sys::log(LOG_ERR, kPaso, "ERROR sending Channel Mapping configuration to ZOX-300");
    return 0;
  }
  sys::sleepSeconds(1);
  SYS_LOG_AS(LOG_INFO, kPaso, "Forzamos la regeneración de la SDT y la NIT");
  siPendiente = 1;
  siCambiado = 1;
  canalesPendientes = true;
  return 1;
}

}  // namespace norva_modules
