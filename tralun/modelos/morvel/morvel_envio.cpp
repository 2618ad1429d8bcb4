// Parameter send of the transmodulator family: one type-3 command per
// flagged send group, in a fixed order, the prepared conditional-access
// order among them and a closing command for the extended sub-models; and
// the output-power order that goes to the RF level controller through table
// ordenCambiarPotSalida instead of the attenuation.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/tOrdenCambiarPotSalida.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/modelos/morvel/morvel.h"
#include "tralun/modelos/morvel/morvel_mapa_codec.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

namespace {

const char* const kOperacion = "enviaParametrosModificados";
const char* const kModeloKRO310 = "KRO-310";
constexpr unsigned kPausaMs = 100;
constexpr int kEnviosOrdenCA = 4;
constexpr uint8_t kCmdAtenuacion = 0x06;
constexpr uint8_t kCmdOrdenCA = 0x2E;
constexpr uint8_t kCmdCierre = 0x12;

// Big-endian writers: pon24 of 862000 (0x0D2730) appends 0x0D, 0x27, 0x30.
void pon16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void pon24(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 16));
  pon16(v, x & 0xFFFF);
}
void pon32(std::vector<uint8_t>& v, uint32_t x) {
  pon16(v, x >> 16);
  pon16(v, x & 0xFFFF);
}

}  // namespace

// rx is zeroed before the exchange, so after a failed exchange its first data byte reads 0 instead
// of a byte from an earlier exchange.
int tMorvel::enviaComando(const std::vector<uint8_t>& datos, mensaje& rx) {
  mensaje tx = mensajeBus(bus::kTramaOrden, 0, uint32_t(dirTralun), datos);
  std::memset(&rx, 0, sizeof rx);
  return TxRx_mensaje_tralun(puerto, &tx, &rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, &modoCrc);
}

// The target is the measured level minus 100 per adjustment step: level 7500 with ajustePotencia 3
// queues 7200. ajustePotencia is reset on every path, including a failed read or a failed insert,
// so a lost order is not queued again by a later call.
void tMorvel::ordenPotencia(sqlite* moduloDb) {
  long nivel = 0;
  if (!leeNivelRF(moduloDb, nivel)) {
    // No measured level: a target computed from nothing would drive the
    // output to a wrong power, so no order is queued.
    sys::log(LOG_ERR, kOperacion,
             "No RF level of module 1: the order to modify the potency is not saved. Module " +
                 std::to_string(dirTralun));
    ajustePotencia = 0;
    return;
  }
  const long objetivo = nivel - 100L * long(ajustePotencia);
  norvadb::tOrdenCambiarPotSalida fila;
  fila.idTralun = new norvadb::tSqlite2int(int(dirTralun));
  fila.valor = new norvadb::tSqlite2parent(std::to_string(objetivo).c_str());
  if (!fila.insert(moduloDb))
    sys::log(LOG_ERR, kOperacion, "Error saving the order to modify the potency. Module " + std::to_string(dirTralun));
  ajustePotencia = 0;
}

// Each flagged group goes in a fixed order and has its flags cleared on an echoed success; a
// failed group keeps its flags. The result is 1 when no exchange was made or when the last one
// succeeded, so an early failure followed by a success still returns 1.
int tMorvel::enviaParametrosModificados(tCabecera*, sqlite* moduloDb, sqlite* configDb) {
  SYS_LOG(LOG_NOTICE, "********* Module " << dirTralun << " SENDING MODIFICATIONS **********");
  if (!hayModificaciones) {
    if (!quedaPorEnviar()) hayModificacionesModelo = false;
    return 1;
  }
  configuracionPendiente = true;
  setStatus(kEstadoLeeEstado);

  bool hubo = false;    // an exchange was made
  // It starts true so that the first chained group may go even when nothing was sent before it.
  bool ultimo = true;   // outcome of the last exchange

  // One command: pauses around it as asked; success is the echoed code.
  const auto envia = [&](const std::vector<uint8_t>& datos, bool pausaAntes, bool pausaDespues) {
    if (pausaAntes) sys::sleepMillis(kPausaMs);
    mensaje rx;
    const int r = enviaComando(datos, rx);
    if (pausaDespues) sys::sleepMillis(kPausaMs);
    hubo = true;
    ultimo = r == RES_OK_TRALUN && rx[IND_DATOS_MENSAJE] == datos[0];
    return ultimo;
  };
  // A group of flags sent as one command; cleared on success.
  const auto grupo = [&](std::initializer_list<int> flags, const std::vector<uint8_t>& datos, bool soloTrasExito) {
    bool alguno = false;
    for (int f : flags) alguno = alguno || flagsEnvio[f];
    // A group is skipped when none of its flags is set, or, for a chained group, when the previous
    // exchange failed.
    if (!alguno || (soloTrasExito && !ultimo)) return false;
    if (!envia(datos, true, true)) return false;
    for (int f : flags) flagsEnvio[f] = 0;
    return true;
  };
  const bool kro310 = getModeloLector(configDb) == kModeloKRO310;
  const auto mapaTrasEntrada = [&]() {
    if (!kro310) return;
    sys::log(LOG_NOTICE, kOperacion, "************* Change channel Mapping configuration **************");
    ordenEnvioMapaCanales();
  };

  // A pending power adjustment replaces the attenuation command with a queued RF level order.
  if (flagsEnvio[kFlagAtenuacion]) {
    if (ajustePotencia != 0) {
      ordenPotencia(moduloDb);
    } else {
      // marcaCodigo 0 sends the '/' no-code byte, which decodificaConfiguracion reads back as
      // marcaCodigo 0.
      const uint8_t valor = config.marcaCodigo == 0 ? uint8_t('/') : config.atenuacion;
      if (envia({kCmdAtenuacion, valor}, true, false)) flagsEnvio[kFlagAtenuacion] = 0;
    }
  }
  std::vector<uint8_t> d;
  d = {0x01};
  pon24(d, config.frecEntrada);
  // Input frequency, output frequency, output option and input symbol rate are chained, so each
  // goes only after the one before it succeeded. A KRO-310 reader also gets a channel-mapping
  // order after an input change.
  if (grupo({kFlagFrecEntrada}, d, true)) mapaTrasEntrada();
  d = {0x02};
  pon24(d, config.frecSalida);
  grupo({kFlagFrecSalida}, d, true);
  grupo({kFlagOpcionSalida}, {0x0F, config.opcionSalida}, true);
  d = {0x03};
  pon16(d, config.srEntrada);
  if (grupo({kFlagSrEntrada}, d, true)) mapaTrasEntrada();
  // From here on, groups go regardless of earlier outcomes.
  grupo({kFlagModoEntrada}, {0x04, config.modoEntrada}, false);
  grupo({kFlagModoSalida}, {0x05, config.modoSalida}, false);
  const auto modulacion = morvel::empaquetaModulacion(config.tabla);
  grupo({kFlagModulacion}, {0x21, modulacion.first, modulacion.second}, false);
  d = {0x22};
  pon16(d, config.pidTablas);
  grupo({kFlagPidTablas}, d, false);
  grupo({kFlagRed}, {0x23, config.red}, false);
  grupo({kFlagAnchoBanda, kFlagInversion}, {0x10, config.anchoBanda, config.inversion}, false);
  grupo({kFlagModoGrupo3}, {0x1C, config.modoGrupo3}, false);
  grupo({kFlagConmutador}, {0x11, config.conmutador}, false);
  d = {0x13};
  pon16(d, config.tsid);
  pon16(d, config.onid);
  grupo({kFlagTsid, kFlagOnid}, d, false);
  // The request byte itself is stored as 0 when the configuration read
  // takes the request, so 0 is what goes out.
  grupo({kFlagReenvio}, {0x8E, 0}, false);
  d = {0x15};
  pon16(d, config.srSalida);
  grupo({kFlagSrSalida}, d, false);
  if (flagsEnvio[kFlagAccionTS] || flagsEnvio[kFlagListaBloqueo]) {
    // Each text is sent as one command, stopping at the first failure. Both flags are cleared
    // whatever the outcome.
    for (const std::string& texto : listaPidsBloqueo)
      if (!envia(morvel::datosListaBloqueo(accionTS, texto), true, true)) break;
    flagsEnvio[kFlagAccionTS] = flagsEnvio[kFlagListaBloqueo] = 0;
  }
  if (flagsEnvio[kFlagOpcionBits89] || flagsEnvio[kFlagOpcionModo] || flagsEnvio[kFlagOpcionBit5] ||
      flagsEnvio[kFlagOpcionBit7]) {
    const morvel::MascarasOpcion m = morvel::mascarasOpcion(
        flagsEnvio[kFlagOpcionBits89], config.modoBits89, flagsEnvio[kFlagOpcionModo], config.modoOpcion,
        flagsEnvio[kFlagOpcionBit5], config.flagBit5, flagsEnvio[kFlagOpcionBit7], config.flagBit7);
    d = {0x16};
    pon32(d, m.poner);
    pon32(d, m.quitar);
    grupo({kFlagOpcionBits89, kFlagOpcionModo, kFlagOpcionBit5, kFlagOpcionBit7}, d, false);
  }
  d = {0x18};
  pon16(d, config.nid);
  // The NIT text follows the NID up to its first zero, at most the 15 bytes of the array.
  for (size_t i = 0; i < sizeof config.textoNIT && config.textoNIT[i] != '\0'; ++i) d.push_back(uint8_t(config.textoNIT[i]));
  grupo({kFlagNid, kFlagTextoNIT}, d, false);
  grupo({kFlagModoHw}, {0x28, morvel::byteModoHw(config.hw, config.hwNibble)}, false);

  // The order goes only after a successful last exchange, with up to four tries and no pauses.
  // pendiente is cleared even when every try failed, after logging. longitud is clamped to 0..32
  // before copying.
  if (ordenCA.pendiente && ultimo) {
    const size_t n = size_t(std::max(0, std::min(ordenCA.longitud, int(morvel::kTamOrdenCA))));
    std::vector<uint8_t> datos{kCmdOrdenCA};
    for (size_t i = 0; i < n; ++i) datos.push_back(ordenCA.bytes[i]);
    for (int i = 0; i < kEnviosOrdenCA; ++i)
      if (envia(datos, false, false)) break;
    if (!ultimo)
      sys::log(LOG_ERR, kOperacion, "Error sending conditional access order to module " + std::to_string(dirTralun));
    ordenCA.pendiente = 0;
  }

  // The level is shifted two bits left into one byte: 0x15 goes out as 0x54, and any bits above
  // the sixth are lost.
  grupo({kFlagNivelSalida}, {0x2A, uint8_t(config.nivelSalida << 2), 0}, false);
  if (flagsEnvio[kFlagPais]) {
    const bool tres = std::strlen(config.codigo) == 3;
    // Any code that is not exactly three characters long goes out as UNK.
    const char* c = tres ? config.codigo : "UNK";
    grupo({kFlagPais}, {0x2F, uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])}, false);
  }
  // The closing command is sent for non-plain classes, and its outcome becomes the one returned.
  if (claseSubtipo() != 0) envia({kCmdCierre}, false, false);

  if (!quedaPorEnviar()) hayModificacionesModelo = false;
  return !hubo || ultimo ? 1 : 0;
}

}  // namespace norva_modules
