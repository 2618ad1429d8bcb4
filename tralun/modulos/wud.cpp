#include "tralun/modulos/wud.h"

#include "sys/log.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

namespace {
constexpr int kCodigoResetSoft = 17;
// Pause after every command.
constexpr unsigned kPausaDespuesOrdenMs = 100;
// Answer timeout and tries of the identification re-read.
constexpr int kTimeoutRelecturaMs = 2000;
constexpr int kIntentosRelectura = 3;
}  // namespace

tWUD::tWUD(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModeloDirecto(puertoBus, dir, idTipo, kCodigoResetSoft, "WUD_19", "WUD_20") {
  p_.firmware = firmware_;
}

tWUD::~tWUD() = default;

std::string tWUD::nombreModelo(uint32_t indice) const { return wud::nombreModelo(indice); }

// Identification request, then a configuration request whose answer is not
// used. Its outcome does not stop the send.
void tWUD::releeIdentificacion() {
  mensaje tx = mensajeBus(bus::kTramaIdentificacion, 0, uint32_t(dirTralun));
  mensaje rx{};
  if (TxRx_mensaje_tralun(puerto, &tx, &rx, kTimeoutRelecturaMs, kIntentosRelectura, 1, 0, &modoCrc) !=
      RES_OK_TRALUN)
    return;
  cargaIdentificacion(&rx, nullptr, nullptr);
  tx = mensajeBus(bus::kTramaConfiguracion, 0, uint32_t(dirTralun));
  TxRx_mensaje_tralun(puerto, &tx, &rx, kTimeoutRelecturaMs, kIntentosRelectura, 1, 0, &modoCrc);
}

int tWUD::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  if (!empiezaEnvio()) return 1;
  for (const wud::Paso& paso : wud::pasosEnvio(cambios_)) {
    if (paso.codigo == wud::kRelecturaIdentificacion) {
      releeIdentificacion();
      continue;
    }
    if (!cambios_[paso.codigo] || !wud::condicionCumplida(paso.condicion, p_)) continue;
    if (paso.codigo == wud::kOrdenNivel) p_.nivelGuardado = wud::buscaBanda(p_.nivelGuardado, p_.valorL);
    // With the newer synthesiser the output command needs the input one too.
    if (paso.codigo == wud::kOrdenSalida && p_.firmware >= wud::kFirmwareSintetizadorNuevo)
      cambios_[wud::kOrdenEntrada] = true;
    if (!enviaOrdenConPausas(wud::orden(paso.codigo, p_), kPausaDespuesOrdenMs)) return 0;
    cambios_[paso.codigo] = false;
  }
  return 1;
}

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
  estado_ = wud::decodificaEstado(RespuestaTrama(respuesta->bytes));
  tomaAlarmas(estado_.byte1, estado_.byte2);
  setValorVariable("WUD_16", static_cast<unsigned long>(statusDetallado));
  setValorVariable("WUD_17", static_cast<unsigned long>(alarmas));
  setValorVariable("WUD_18", static_cast<unsigned long>(estado_.nibble));
  return true;
}

bool tWUD::cargaConfiguracion(mensaje* respuesta) {
  configuracionPendiente = false;
  wud::decodificaConfiguracion(RespuestaTrama(respuesta->bytes), p_);
  setValorVariable("WUD_14", static_cast<unsigned long>(p_.frecuenciaSalida / 10), "fout");
  setValorVariable("WUD_22", static_cast<unsigned long>(p_.valorK));
  setValorVariable("WUD_23", static_cast<unsigned long>(p_.valorL));
  setValorVariable("WUD_15", static_cast<unsigned long>(p_.indiceAtenuacion), "atte");
  setValorVariable("WUD_9", static_cast<unsigned long>(p_.frecuenciaEntrada / 10), "fin");
  setValorVariable("WUD_10", static_cast<unsigned long>(p_.valorG));
  setValorVariable("WUD_11", static_cast<unsigned long>(p_.valorH));
  setValorVariable("WUD_12", static_cast<unsigned long>(p_.valorI));
  setValorVariable("WUD_13", static_cast<unsigned long>(p_.indiceNivel));
  setValorVariable("WUD_4", static_cast<unsigned long>(p_.valorJ));
  return true;
}

}  // namespace norva_modules
