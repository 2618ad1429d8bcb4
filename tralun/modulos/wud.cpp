/*
 * Drives a WUD module through tModeloDirecto. Variable changes pass through wud::aplicaCambio into
 * the parameters p_ and the per-command flags cambios_. enviaParametrosModificados then sends one
 * command per flagged step, in the order given by wud::pasosEnvio. Status and configuration
 * answers are decoded through RespuestaTrama into estado_ and p_ and published as WUD_ variables.
 * The firmware value in p_ is copied once at construction.
 */
#include "tralun/modulos/wud.h"

#include "sys/log.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

namespace {
// Pause after every command.
constexpr unsigned kPausaDespuesOrdenMs = 100;
}  // namespace

tWUD::tWUD(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModeloDirecto(puertoBus, dir, idTipo, wud::kCodigoResetSoft, "WUD_19", "WUD_20") {
  p_.firmware = firmware_;
}

std::string tWUD::nombreModelo(uint32_t indice) const { return wud::nombreModelo(indice); }

// Identification request, then a configuration request whose answer is not
// used. Its outcome does not stop the send.
void tWUD::releeIdentificacion() {
  // Only an accepted identification answer goes on to load it and send the configuration request.
  mensaje tx = mensajeBus(bus::kTramaIdentificacion, 0, uint32_t(dirTralun));
  mensaje rx{};
  if (TxRx_mensaje_tralun(puerto, &tx, &rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, &modoCrc) !=
      RES_OK_TRALUN)
    return;
  cargaIdentificacion(&rx, nullptr, nullptr);
  tx = mensajeBus(bus::kTramaConfiguracion, 0, uint32_t(dirTralun));
  TxRx_mensaje_tralun(puerto, &tx, &rx, bus::kTimeoutMs, bus::kIntentos, 1, 0, &modoCrc);
}

// Returns 1 when empiezaEnvio gives nothing to send. A failing command returns 0 with its own flag
// and all later flags still set, so the next call resumes from it. A step whose flag is clear or
// whose condition fails is skipped, and its flag is left as it is.
int tWUD::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  if (!empiezaEnvio()) return 1;
  for (const wud::Paso& paso : wud::pasosEnvio(cambios_)) {
    if (paso.codigo == wud::kRelecturaIdentificacion) {
      releeIdentificacion();
      continue;
    }
    if (!cambios_[paso.codigo] || !wud::condicionCumplida(paso.condicion, p_)) continue;
    // The saved level is recomputed from valorL before the level command is built from p_.
    if (paso.codigo == wud::kOrdenNivel) p_.nivelGuardado = wud::buscaBanda(p_.nivelGuardado, p_.valorL);
    // With the newer synthesiser the output command needs the input one too.
    if (paso.codigo == wud::kOrdenSalida && p_.firmware >= wud::kFirmwareSintetizadorNuevo)
      cambios_[wud::kOrdenEntrada] = true;
    if (!enviaOrdenConPausas(wud::orden(paso.codigo, p_), kPausaDespuesOrdenMs)) return 0;
    // A flag is cleared only after its command has succeeded.
    cambios_[paso.codigo] = false;
  }
  return 1;
}

// False for an unknown or rejected change, true for an unchanged or changed value.
bool tWUD::cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) {
  switch (wud::aplicaCambio(p_, cambios_, nombre, valor)) {
    case wud::Resultado::desconocida:
      logVariableDesconocida(nombre);
      return false;
    case wud::Resultado::rechazada:
      SYS_LOG(LOG_ERR, "cargaVariableModificada: " << nombre << " = " << valor
                                                   << " cannot be set in the module, the change is dropped");
      return false;
    case wud::Resultado::igual:
    case wud::Resultado::cambiada:
      break;
  }
  return true;
}

bool tWUD::cargaEstado(mensaje* respuesta, sqlite*) {
  // Bytes beyond the answer's data length are read as 0, so a short status answer publishes zeros
  // rather than older bytes.
  estado_ = wud::decodificaEstado(RespuestaTrama(respuesta->bytes));
  tomaAlarmas(estado_.byte1, estado_.byte2);
  publica({{"WUD_16", statusDetallado}, {"WUD_17", alarmas}, {"WUD_18", estado_.nibble}});
  return true;
}

bool tWUD::cargaConfiguracion(mensaje* respuesta) {
  // The answer is taken as the configuration read, so the pending mark is cleared before decoding.
  configuracionPendiente = false;
  wud::decodificaConfiguracion(RespuestaTrama(respuesta->bytes), p_);
  // Frequencies in units of 10 kHz.
  publica({{"WUD_14", p_.frecuenciaSalida / 10, "fout"}, {"WUD_22", p_.valorK}, {"WUD_23", p_.valorL},
           {"WUD_15", p_.indiceAtenuacion, "atte"}, {"WUD_9", p_.frecuenciaEntrada / 10, "fin"},
           {"WUD_10", p_.valorG}, {"WUD_11", p_.valorH}, {"WUD_12", p_.valorI}, {"WUD_13", p_.indiceNivel},
           {"WUD_4", p_.valorJ}});
  return true;
}

}  // namespace norva_modules
