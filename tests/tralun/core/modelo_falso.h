// A model class for the tests of the headend core. Its identification is the
// type code, the sub-model and one identity byte (data bytes 0..3 of the
// identification answer); the stored row carries the identity in column
// versionFirmware. It records what the headend asks of it and answers as the
// test sets it up.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tralun/fabricas.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace coretest {

class tModeloFalso : public norva_modules::tModuloCabecera {
 public:
  tModeloFalso(tPuertoTralun* puertoBus, int dir, int idTipo)
      : tModuloCabecera(puertoBus, dir, idTipo) {}

  // Tells the objects apart: a replacement may be given the address of the
  // object it replaces.
  static inline int creados = 0;
  const int serie = ++creados;

  // What the model answers.
  int resultadoFirmware = 1;
  std::function<void()> duranteFirmware;    // run inside slot 6
  long relojModulo = 0;                     // slot 47
  unsigned char modoZona = 0;               // reported with the clock
  int32_t antes = 0, despues = 0;
  long cambio = 0;

  // What the model received.
  int identidad = -1;                       // from the identification or the stored row
  int cargasBD = 0;                         // slot 4 calls
  int identificaciones = 0;                 // slot 3 calls
  std::vector<std::pair<std::string, std::string>> cambios;  // slot 26
  int envios = 0;                           // slot 5 calls
  struct Firmware {
    std::string payload, cabecera, path;
  };
  std::vector<Firmware> firmwares;          // slot 6 calls
  int relojes = 0;                          // slot 47 calls

  static int identidadDe(const mensaje* m) { return (*m)[IND_DATOS_MENSAJE + 3]; }

  bool esMismaIdentificacion(mensaje* m) override { return identidadDe(m) == identidad; }
  bool cargaIdentificacion(mensaje* m, sqlite*, sqlite*) override {
    ++identificaciones;
    identidad = identidadDe(m);
    versionFirmware = identidad;
    return true;
  }
  void cargaConfiguracionBD(norvadb::tModulo* fila) override {
    ++cargasBD;
    identidad = fila != nullptr && fila->versionFirmware != nullptr && fila->versionFirmware->texto != nullptr
                    ? std::atoi(fila->versionFirmware->texto)
                    : -1;
  }
  int enviaParametrosModificados(norva_modules::tCabecera*, sqlite*, sqlite*) override {
    ++envios;
    return 1;
  }
  int actualizaFirmwareModulo(sqlite*, norva_modules::tCabecera*, norvadb::tOrdenActfirmware*,
                              const unsigned char* datos, unsigned int longitud, const std::string& cabecera,
                              const std::string& path) override {
    firmwares.push_back({std::string(reinterpret_cast<const char*>(datos), longitud), cabecera, path});
    if (duranteFirmware) duranteFirmware();
    return resultadoFirmware;
  }
  void procesaModeloEspecifico() override {}
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override {
    cambios.emplace_back(nombre, valor);
    // Reported back at once, so that the next read confirms the change.
    setValorVariable(nombre, valor);
    return true;
  }
  int getCodigoResetSoft() override { return 0; }
  bool cargaEstado(mensaje*, sqlite*) override { return true; }
  bool cargaConfiguracion(mensaje*) override { return true; }
  bool cargaAlarmas(mensaje*) override { return true; }
  bool cargaInfoTotal(int, unsigned char*, unsigned int) override { return true; }
  long getFechaHoraModuloEspecial(norva_modules::tCabecera*, const char*, unsigned char) override {
    ++relojes;
    setZonaHorariaModulo(modoZona, antes, despues, cambio);
    return relojModulo;
  }

  using tModuloCabecera::hayModificacionesModelo;
  using tModuloCabecera::intentosEnvio;
  using tModuloCabecera::intentosFallidos;
  using tModuloCabecera::mapaCanales;
  using tModuloCabecera::status;
};

// A second class, to tell replacements apart.
class tOtroModeloFalso : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;
};

// Type codes of the fake models.
constexpr int kTipoFalso = 90;
constexpr int kTipoOtroFalso = 91;

inline norva_modules::tListaFactorias factoriasFalsas() {
  norva_modules::tListaFactorias l;
  l.emplace_back(new norva_modules::tFabricaModelo<tModeloFalso>({kTipoFalso}, "FALSO"));
  l.emplace_back(new norva_modules::tFabricaModelo<tOtroModeloFalso>({kTipoOtroFalso}, ""));
  return l;
}

}  // namespace coretest
