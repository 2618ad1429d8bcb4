// A model of the Rvz620 family for the tests: its hooks publish a few fields
// and take changed variables "PRU_<field>" into the configuration fields (a
// value equal to the field is taken without a flag), as the family's models
// do with their own variable ids. The family's protected members are opened
// to the tests.
#pragma once
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "tralun/modelos/rvz620/rvz620.h"

namespace rvztest {

// Test model of the family: its identification and status hooks only count calls, while its
// configuration hook and its change hook go through the table in campos(), so each PRU_ name maps
// to one Configuracion field and one Marca.
class tRvz620Prueba : public norva_modules::tRvz620 {
 public:
  tRvz620Prueba(tPuertoTralun* puertoBus, int dir, int idTipo) : tRvz620(puertoBus, dir, idTipo) {}

  // Counts of hook calls, read by tests to see which hooks a headend cycle ran and how often;
  // nothing here resets them.
  int identificaciones = 0, estados = 0, configuraciones = 0;

  void pasaIdentificacionAVariables() override { ++identificaciones; }
  void pasaEstadoAVariablesAVariables() override { ++estados; }
  // Publishes every table entry under its PRU_ name with the value the entry's reader takes from
  // configuracion, in the map's name order.
  void pasaConfiguracionAVariables() override {
    ++configuraciones;
    for (const auto& [nombre, campo] : campos()) setValorVariable(nombre, (unsigned long)campo.lee(configuracion));
  }
  // Takes the CI answers first, then PRU_ names of the table; any other name returns false, so the
  // caller treats it as unknown. The value is read as a decimal unsigned number: "abc" gives 0,
  // "-1" wraps to 4294967295, and reading stops at the first character that is not a digit.
  bool cargaVariableModificadaRvz620(const std::string& nombre, const std::string& valor) override {
    // The user's answer to a CI screen, as every model hands it on.
    if (nombre == "ACC_COND" || nombre == "ACC_COND_XML")
      return recibidaOrdenAccesoCondicional(valor, nombre == "ACC_COND_XML");
    auto it = campos().find(nombre);
    if (it == campos().end()) return false;
    const uint32_t v = uint32_t(std::strtoul(valor.c_str(), nullptr, 10));
    // The comparison uses the whole parsed number before the writer narrows it, so 300 against a
    // byte field holding 44 counts as a change.
    if (it->second.lee(configuracion) == v) {
      hayModificaciones = true;  // a change equal to the field: flagged module, no request
      return true;
    }
    // A different value is stored through the entry's writer, then only that entry's Marca is
    // flagged; for example PRU_D = "9" on a field holding 0 stores 9 and flags mD.
    it->second.escribe(configuracion, v);
    marcaModificado(it->second.marca);
    return true;
  }

  // One table entry: the Marca flagged on a change, a reader that widens the field to uint32_t,
  // and a writer that narrows a uint32_t to the field's type.
  struct Campo {
    norva_modules::rvz620::Marca marca;
    std::function<uint32_t(const norva_modules::rvz620::Configuracion&)> lee;
    std::function<void(norva_modules::rvz620::Configuracion&, uint32_t)> escribe;
  };
  // Built once, on the first call, as a function-local static shared by every instance; lookups
  // use the full name, prefix included.
  static const std::map<std::string, Campo>& campos() {
    using namespace norva_modules::rvz620;
// Pastes "PRU_" onto the short name by string literal concatenation and casts through tipo on
// write, so uint8_t fields keep only the low 8 bits (300 becomes 44).
#define PRU_CAMPO(nombre, miembro, marca, tipo)                                   \
  {                                                                               \
    "PRU_" nombre, Campo {                                                        \
      marca, [](const Configuracion& c) { return uint32_t(c.miembro); },          \
          [](Configuracion& c, uint32_t v) { c.miembro = tipo(v); }               \
    }                                                                             \
  }
    // The map's initializer list keeps the first entry of a repeated short name and drops the
    // later one.
    static const std::map<std::string, Campo> m = {
        PRU_CAMPO("FA", frecuenciaA, mFrecuenciaA, uint32_t), PRU_CAMPO("SA", symbolRateA, mSymbolRateA, uint32_t),
        PRU_CAMPO("FB", frecuenciaB, mFrecuenciaB, uint32_t), PRU_CAMPO("B1", selectorB1, mSelectorB1, uint8_t),
        PRU_CAMPO("B2", flagB2, mFlagB2, uint8_t), PRU_CAMPO("FC", frecuenciaC, mFrecuenciaC, uint32_t),
        PRU_CAMPO("SC", symbolRateC, mSymbolRateC, uint32_t), PRU_CAMPO("MC", modulacionC, mModulacionC, uint8_t),
        PRU_CAMPO("D", D, mD, uint32_t), PRU_CAMPO("E", modoE, mModoE, uint32_t), PRU_CAMPO("E1", E1, mE1, uint32_t),
        PRU_CAMPO("E2", E2, mE2, uint32_t), PRU_CAMPO("F", F, mF, uint32_t), PRU_CAMPO("G", G, mG, uint32_t),
        PRU_CAMPO("H", H, mH, uint32_t), PRU_CAMPO("I", frecuenciaI, mFrecuenciaI, uint32_t),
        PRU_CAMPO("J", nivelJ, mNivelJ, uint32_t), PRU_CAMPO("K", K, mK, uint32_t), PRU_CAMPO("L", L, mL, uint32_t),
        PRU_CAMPO("M", M, mM, uint32_t), PRU_CAMPO("N", N, mN, uint32_t), PRU_CAMPO("O", O, mO, uint32_t),
        PRU_CAMPO("P", P, mP, uint32_t), PRU_CAMPO("Q", Q, mQ, uint32_t), PRU_CAMPO("R", R, mR, uint32_t),
        PRU_CAMPO("S", S, mS, uint32_t), PRU_CAMPO("T", T, mT, uint32_t), PRU_CAMPO("U", U, mU, uint32_t),
        PRU_CAMPO("V", V, mV, uint32_t), PRU_CAMPO("W", W, mW, uint32_t), PRU_CAMPO("X", X, mX, uint8_t),
        PRU_CAMPO("Y", Y, mY, uint32_t), PRU_CAMPO("Z", Z, mZ, uint32_t), PRU_CAMPO("AA", AA, mAA, uint32_t),
    };
#undef PRU_CAMPO
    return m;
  }

  // Pay-per-view and CI staging as the family's later parts do it.
  void fijaPPV(uint8_t activo, uint32_t pid, uint32_t operador) {
    ppvActivo = activo;
    pidPPV = pid;
    operadorPPV = operador;
    textoPidPPV = std::to_string(pid);
    textoOperadorPPV = std::to_string(operador);
    marcaModificado(norva_modules::rvz620::mPidPPV);
  }
  // Copies the bytes into respuestaAC, which must hold r.size() bytes, then records that length
  // and flags mRespuestaAC.
  void fijaRespuestaAC(const std::vector<uint8_t>& r) {
    std::copy(r.begin(), r.end(), respuestaAC);
    longitudRespuestaAC = uint32_t(r.size());
    marcaModificado(norva_modules::rvz620::mRespuestaAC);
  }

  using tRvz620::configuracion;
  using tRvz620::eventosPPVPendientes;
  using tRvz620::permisosPPVPendientes;
  using tRvz620::versionEventosPPV;
  using tRvz620::versionPermisosPPV;
  using tRvz620::estadoPPV;
  using tRvz620::idServicio;
  using tRvz620::respuestaAC;
  using tRvz620::longitudRespuestaAC;
  using tRvz620::ultimaOrdenAC;
  using tRvz620::pantallaAC;
  using tRvz620::estadoPantallaAC;
  using tRvz620::listaAudios;
  using tRvz620::listaSubtitulos;
  using tRvz620::listaIdiomas;
  using tRvz620::statusByte;
  using tRvz620::firmware;
  using tRvz620::horaModulo;
  using tRvz620::estadoReloj;
  using tRvz620::configuracionPendiente;
  using tRvz620::digitosBissSW;
  using tRvz620::digitosBissESW;
  using tRvz620::digitosBissID;
  using tRvz620::hayModificaciones;
  using tRvz620::hayModificacionesModelo;
  using tRvz620::horaOrdenAC;
  using tRvz620::horaUltimaInfoPrograma;
  using tRvz620::horaUltimaRespuestaConfiguracion;
  using tRvz620::infoAudiosPendiente;
  using tRvz620::infoAutoIdiomaPendiente;
  using tRvz620::infoProgramaPendiente;
  using tRvz620::infoSubtitulosPendiente;
  using tRvz620::listaProgramas;
  using tRvz620::listaCuarta;
  using tRvz620::publicaLista;
  using tRvz620::marcas;
  using tRvz620::modelo;
  using tRvz620::modoBiss;
  using tRvz620::modoPPVOSD;
  using tRvz620::modoSesionCI;
  using tRvz620::nivelIdentificacion;
  using tRvz620::numSerie;
  using tRvz620::ordenSintonia;
  using tRvz620::palabraAlarmas;
  using tRvz620::peticionEspecial;
  using tRvz620::ppvActivo;
  using tRvz620::statusExtra;
  using tRvz620::status;
  using tRvz620::statusDetallado;
  using tRvz620::statusModulo;
  using tRvz620::alarmas;
  using tRvz620::strBios;
  using tRvz620::strFirmware;
  using tRvz620::strFPGA;
  using tRvz620::version3;
  using tRvz620::versionFirmware;
  using tRvz620::idModelo;
};

}  // namespace rvztest
