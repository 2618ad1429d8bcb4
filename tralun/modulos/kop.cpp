/*
 * Runs the KOP model on top of tModeloDirecto. Answers are decoded by kop_codec and published as
 * KOP_ variables. A queued change is kept in valores_ and flagged in cambios_ under its command
 * code; enviaParametrosModificados sends the flagged codes and clears each flag once its command
 * goes through. flagC_ is set only by the identification answer, and it decides whether the
 * configuration answer decodes KOP_19.
 */
#include "tralun/modulos/kop.h"

#include <cstdlib>

#include "db/tModulo.h"
#include "sys/clock.h"
#include "sys/integer.h"
#include "sys/log.h"
#include "tralun/columnas.h"

namespace norva_modules {

namespace {
// Pause after a command that the module takes time to apply.
constexpr unsigned kPausaAjusteMs = 3000;
}  // namespace

tKOP::tKOP(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModeloDirecto(puertoBus, dir, idTipo, 0, "KOP_25", "KOP_26") {}

std::string tKOP::nombreModelo(uint32_t indice) const { return kop::nombreModelo(indice); }

// The model name comes from the KOP catalogue, using the index the codec has already clamped to
// 0..3.
tModeloDirecto::Identidad tKOP::leeIdentidad(const RespuestaTrama& respuesta) const {
  const kop::Identificacion id = kop::decodificaIdentificacion(respuesta);
  return {id.tipoModulo, id.indiceModelo, id.firmware, nombreModelo(id.indiceModelo)};
}

// Keeps the raw second version word, the base's versionBios and its text strBios in step.
void tKOP::tomaVersion2(uint32_t version2) {
  version2_ = version2;
  versionBios = int32_t(version2_);
  strBios = textoVersion(version2_);
}

bool tKOP::cargaIdentificacion(mensaje* respuesta, sqlite* moduloDb, sqlite* configDb) {
  const kop::Identificacion id = kop::decodificaIdentificacion(RespuestaTrama(respuesta->bytes));
  numSerie_ = id.numSerie;
  flagA_ = id.flagA;
  valorB_ = id.valorB;
  flagC_ = id.flagC;
  tomaVersion2(id.version2);
  tModeloDirecto::cargaIdentificacion(respuesta, moduloDb, configDb);
  setValorVariable("KOP_31", strBios);
  return true;
}

void tKOP::cargaConfiguracionBD(norvadb::tModulo* fila) {
  // A null row leaves every field, the base's included, as it was.
  if (fila == nullptr) return;
  tModeloDirecto::cargaConfiguracionBD(fila);
  tomaVersion2(uint32_t(enteroDeColumna(fila->versionBios)));
}

int tKOP::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  // When empiezaEnvio refuses, nothing is sent and 1 is returned, which is not counted as a
  // failure.
  if (!empiezaEnvio()) return 1;
  // Only one group is handled per call: the first group if any of its codes is flagged, otherwise
  // the second.
  for (uint8_t codigo : kop::grupoEnvio(cambios_)) {
    const kop::Comando& c = *kop::comando(codigo);
    // On a failed command this returns 0 at once. Its flag and the flags of the codes after it
    // stay set for the next pass. Commands already sent in this group keep their flags cleared.
    if (!enviaOrdenConPausas(kop::ordenParametro(c, valores_), c.pausa3s ? kPausaAjusteMs : 0)) return 0;
    cambios_[codigo] = false;
  }
  return 1;
}

bool tKOP::cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) {
  const int posicion = kop::posicionVariable(nombre);
  if (posicion < 0) {
    logVariableDesconocida(nombre);
    return false;
  }
  // A number beyond the 32-bit field is refused, the same on every machine.
  const std::optional<int64_t> leido = sys::parseLeadingInteger(valor);
  // For example, -1 passes and is stored as 0xFFFFFFFF, or as 0xFF for an eight-bit parameter.
  if (!leido || *leido < int64_t(INT32_MIN) || *leido > int64_t(UINT32_MAX)) {
    sys::log(LOG_ERR, "cargaVariableModificadaPlugin",
             "cargaVariableModificada: " + nombre + " value out of range: " + valor);
    return false;
  }
  const uint32_t nuevo = kop::valorGuardado(size_t(posicion), *leido);
  // Setting the value that is already stored raises no flag, so nothing is resent.
  if (nuevo != valores_[size_t(posicion)]) {
    valores_[size_t(posicion)] = nuevo;
    // KOP_20 and KOP_21 share code 6, so a change to either one sends both in the same command.
    cambios_[kop::parametros()[size_t(posicion)].codigo] = true;
  }
  return true;
}

bool tKOP::cargaEstado(mensaje* respuesta, sqlite*) {
  const kop::Estado e = kop::decodificaEstado(RespuestaTrama(respuesta->bytes));
  statusC_ = e.statusC;
  tomaAlarmas(e.byte1, e.byte2);
  publica({{"KOP_23", statusDetallado}, {"KOP_24", alarmas}, {"KOP_22", statusC_}});
  // The serial number and flags taken from the identification are published again with every
  // status answer.
  setValorVariable("KOP_27", numSerie_);
  publica({{"KOP_28", flagA_}, {"KOP_29", valorB_}, {"KOP_30", flagC_}});
  return true;
}

bool tKOP::cargaConfiguracion(mensaje* respuesta) {
  configuracionPendiente = false;
  kop::decodificaConfiguracion(RespuestaTrama(respuesta->bytes), indiceModelo_, flagC_, valores_);
  for (size_t i = 0; i < kop::kNumParametros; ++i) {
    const kop::Parametro& p = kop::parametros()[i];
    // KOP_19 is published even when flagC_ kept it from being decoded; in that case its earlier
    // value is published.
    setValorVariable(p.variable, static_cast<unsigned long>(valores_[i]), p.alias);
  }
  return true;
}

}  // namespace norva_modules
