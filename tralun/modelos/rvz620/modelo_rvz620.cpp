/*
 * Shared engine of the Rvz620 models, driven by the model's TablaModelo. It publishes
 * identification, alarm and status bits and configuration fields as variables under the table's
 * numbers. It also turns an incoming variable name back into a configuration field, or into an
 * order allowed by the table's ordenes bits. A changed field is written into configuracion and
 * marked modified.
 */
#include "tralun/modelos/rvz620/modelo_rvz620.h"

#include <cerrno>
#include <cstdlib>

#include "sys/integer.h"
#include "sys/log.h"

namespace norva_modules {

using rvz620::Marca;

namespace {

const char* const kHook = "cargaVariableModificadaRvz620";

// Number of an order value: base 10, no digits 0, low 32 bits.
uint32_t numeroOrden(const std::string& v) {
  // The result wraps to its low 32 bits: "4294967297" gives 1 and "-1" gives 4294967295.
  return uint32_t(uint64_t(sys::clampLeadingInteger(v, INT64_MIN, INT64_MAX)));
}

}  // namespace

tMotorModeloRvz620::tMotorModeloRvz620(tPuertoTralun* puertoBus, int dir, int idTipo, const rvz620::TablaModelo& tabla)
    : tRvz620(puertoBus, dir, idTipo), tabla_(tabla) {}

void tMotorModeloRvz620::pasaIdentificacionAVariables() {
  // The table's identificacion needs six entries, read in the order model, firmware, BIOS, serial,
  // FPGA, identification level.
  const auto& n = tabla_.identificacion;
  setValorVariable(tabla_.id(n[0]), modelo);
  setValorVariable(tabla_.id(n[1]), strFirmware);
  setValorVariable(tabla_.id(n[2]), strBios);
  setValorVariable(tabla_.id(n[3]), numSerie);
  setValorVariable(tabla_.id(n[4]), strFPGA);
  setValorVariable(tabla_.id(n[5]), (unsigned long)nivelIdentificacion);
}

void tMotorModeloRvz620::pasaEstadoAVariablesAVariables() {
  // Each alarm row publishes one bit of alarmaByte. Status bits 0 to 5 of statusByte go under
  // estado[0..5], with bit 0 also under the alias "sync", and estado[6] gets the three bytes of
  // bytesEstado.
  for (const rvz620::FilaBit& b : tabla_.alarmas)
    setValorVariable(tabla_.id(b.numero), (unsigned long)((alarmaByte >> b.bit) & 1u));
  for (unsigned bit = 0; bit < 6; ++bit)
    setValorVariable(tabla_.id(tabla_.estado[bit]), (unsigned long)((statusByte >> bit) & 1u),
                     bit == 0 ? "sync" : nullptr);
  setValorVariable(tabla_.id(tabla_.estado[6]), bytesEstado, 3);
}

void tMotorModeloRvz620::pasaConfiguracionAVariables() {
  for (const rvz620::FilaCampo& f : tabla_.configuracion)
    setValorVariable(tabla_.id(f.numero), (unsigned long)rvz620::valorPublicado(configuracion, f.campo), f.alias);
  // Conditional variables use idCondicional. T appears only when the identification level is above
  // 3, and Q, R, S only when configuracionExtendida is 1.
  if (nivelIdentificacion > 3)
    setValorVariable(tabla_.idCondicional(tabla_.T), (unsigned long)configuracion.T);
  if (configuracionExtendida == 1) {
    setValorVariable(tabla_.idCondicional(tabla_.Q), (unsigned long)configuracion.Q);
    setValorVariable(tabla_.idCondicional(tabla_.R), (unsigned long)configuracion.R);
    setValorVariable(tabla_.idCondicional(tabla_.S), (unsigned long)configuracion.S);
  }
}

bool tMotorModeloRvz620::campoDe(const std::string& nombre, Marca& campo) const {
  // Configuration rows are searched before the four conditional numbers, and the first match wins.
  // On no match, campo is left as it was.
  for (const rvz620::FilaCampo& f : tabla_.configuracion) {
    if (tabla_.id(f.numero) == nombre) {
      campo = f.campo;
      return true;
    }
  }
  const std::pair<unsigned, Marca> condicionales[] = {
      {tabla_.T, rvz620::mT}, {tabla_.Q, rvz620::mQ}, {tabla_.R, rvz620::mR}, {tabla_.S, rvz620::mS}};
  for (const auto& [numero, marca] : condicionales) {
    if (tabla_.idCondicional(numero) == nombre) {
      campo = marca;
      return true;
    }
  }
  return false;
}

bool tMotorModeloRvz620::cargaVariableModificadaRvz620(const std::string& nombre, const std::string& valor) {
  Marca campo{};
  if (campoDe(nombre, campo)) {
    // The whole number is compared, so a byte field given 300 changes to 44.
    const uint32_t v = rvz620::valorTomado(campo, valor);
    // An equal value marks nothing, so repeating a setting sends no change.
    if (v != rvz620::valorCampo(configuracion, campo)) {
      rvz620::fijaCampo(configuracion, campo, v);
      marcaModificado(campo);
    }
    return true;
  }
  // These orders are taken only when the table's ordenes has the matching bit. Otherwise the name
  // falls through to the unknown-name error below.
  if (nombre == "ACC_COND" && (tabla_.ordenes & rvz620::kAccCond)) return recibidaOrdenAccesoCondicional(valor, false);
  if (nombre == "ACC_COND_XML" && (tabla_.ordenes & rvz620::kAccCondXml))
    return recibidaOrdenAccesoCondicional(valor, true);
  if (tabla_.ordenes & rvz620::kOrdenesPPV) {
    if (nombre == "PID_PPV_D+") return ordenPidPPV(valor);
    if (nombre == "OPERADOR_PPV_D+") return ordenOperadorPPV(valor);
  }
  sys::log(LOG_ERR, kHook,
           "cargaVariableModificada: " + nombre + " unknown, it is not traslate to a module parameter");
  return false;
}

bool tMotorModeloRvz620::ordenPidPPV(const std::string& valor) {
  // Below this firmware nothing is stored or marked.
  if (firmware < rvz620::kFirmwareOrdenesSintonia) {
    sys::log(LOG_ERR, kHook,
             "Module " + std::to_string(dirTralun) + ". Order PID_PPV_D+ nit supported. Upgrade module firmware");
    return false;
  }
  textoPidPPV = valor;
  pidPPV = numeroOrden(valor);
  // A PID of 0 turns PPV off; any other value turns it on.
  ppvActivo = pidPPV != 0 ? 1 : 0;
  marcaModificado(rvz620::mPidPPV);
  return true;
}

bool tMotorModeloRvz620::ordenOperadorPPV(const std::string& valor) {
  // No firmware check applies here, and the field is marked even when the value is unchanged.
  textoOperadorPPV = valor;
  operadorPPV = numeroOrden(valor);
  marcaModificado(rvz620::mOperadorPPV);
  return true;
}

}  // namespace norva_modules
