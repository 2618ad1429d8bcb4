// A model class for the tests of the module base class: it takes what the
// base hands it, records it, and answers as the test sets it up. The base's
// protected members are opened to the tests.
#pragma once
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tralun/modulos/modulo_cabecera.h"

namespace modtest {

class tModeloPrueba : public norva_modules::tModuloCabecera {
 public:
  tModeloPrueba(tPuertoTralun* puertoBus, int dir, int idTipo = 99)
      : tModuloCabecera(puertoBus, dir, idTipo) {}

  // What the model answers.
  std::map<std::string, bool> variablesConocidas;  // slot 26: known ids (value: accepted)
  int codigoResetSoft = 0;
  int codigoResetCam = 0;
  bool saleEstadoEspecial = true;
  int resultadoMapeo = 0;  // slot 44
  bool esperaMapeo = false;
  bool cambioConfiguracion = false;  // slot 50
  bool listaIdiomas = true;          // slot 42
  long horaModuloLeida = 0;          // slot 47

  // What the model received.
  std::vector<std::pair<std::string, std::string>> cambiosRecibidos;
  std::vector<std::vector<uint8_t>> infoRecibida;  // slot 41: type word, then the buffer
  std::vector<int> tiposInfo;
  int llamadasServicios = 0;
  int llamadasMapeo = 0;
  int llamadasNIT = 0;
  int llamadasGeneraVariables = 0;
  int llamadasIdiomas = 0;
  std::vector<std::string> paises;          // slot 45
  std::vector<std::string> zonasPedidas;    // slot 47 ("" for none)
  std::map<std::string, std::string> pendientes;  // changes taken by slot 26
  std::vector<std::vector<uint8_t>> estados, configuraciones, alarmasRecibidas;

  bool esMismaIdentificacion(mensaje*) override { return true; }
  bool cargaIdentificacion(mensaje*, sqlite*, sqlite*) override { return true; }
  void cargaConfiguracionBD(norvadb::tModulo*) override {}
  int enviaParametrosModificados(norva_modules::tCabecera*, sqlite*, sqlite*) override { return 1; }
  int actualizaFirmwareModulo(sqlite*, norva_modules::tCabecera*, norvadb::tOrdenActfirmware*, const unsigned char*,
                              unsigned int, const std::string&, const std::string&) override {
    return 1;
  }
  void procesaModeloEspecifico() override {}
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override {
    cambiosRecibidos.emplace_back(nombre, valor);
    auto it = variablesConocidas.find(nombre);
    if (it == variablesConocidas.end() || !it->second) return false;
    pendientes[nombre] = valor;
    return true;
  }
  int getCodigoResetSoft() override { return codigoResetSoft; }
  int getCodigoResetCam() override { return codigoResetCam; }
  bool puedeSalirEstadoEspecial(int) override { return saleEstadoEspecial; }
  // The status answer's first byte is the module's parameter PRU_1.
  bool cargaEstado(mensaje* m, sqlite*) override {
    estados.push_back(datos(*m));
    if ((*m)[IND_LONGITUD_MENSAJE] >= 1) setValorVariable("PRU_1", (unsigned long)(*m)[IND_DATOS_MENSAJE]);
    return true;
  }
  bool cargaConfiguracion(mensaje* m) override {
    configuraciones.push_back(datos(*m));
    return true;
  }
  bool cargaAlarmas(mensaje* m) override {
    alarmasRecibidas.push_back(datos(*m));
    return true;
  }
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override {
    tiposInfo.push_back(tipo);
    infoRecibida.emplace_back(buffer, buffer + tam);
    return true;
  }
  int needsCargaServicios(norva_modules::tCabecera* o, sqlite* a, sqlite* b) override {
    ++llamadasServicios;
    return tModuloCabecera::needsCargaServicios(o, a, b);
  }
  bool esperaMapeoCanales() override { return esperaMapeo; }
  int32_t channel_mapping_sky(norva_modules::tCabecera*, sqlite*, int) override {
    ++llamadasMapeo;
    return resultadoMapeo;
  }
  long getFechaHoraModuloEspecial(norva_modules::tCabecera*, const char* zona, unsigned char) override {
    zonasPedidas.push_back(zona != nullptr ? zona : "");
    return horaModuloLeida;
  }
  int32_t compruebaPais(norva_modules::tCabecera*, const std::string& pais) override {
    paises.push_back(pais);
    return 0;
  }
  void cargarConfiguracionNIT(norva_modules::tCabecera*, sqlite*) override { ++llamadasNIT; }
  void generaVariablesModificadas(sqlite*) override { ++llamadasGeneraVariables; }
  bool compruebaCambioConfiguracion() override { return cambioConfiguracion; }
  bool getListaIdiomas() override {
    ++llamadasIdiomas;
    return listaIdiomas;
  }

  // Sends each taken change as command 0x10 with the value's low byte, as a
  // model's send step does; true when every one was acknowledged.
  bool enviaCambios() {
    bool ok = true;
    for (const auto& [nombre, valor] : pendientes) {
      mensaje peticion{}, respuesta{};
      peticion[IND_DIRECCION_MENSAJE + 2] = uint8_t(dirTralun);
      peticion[IND_LONGITUD_MENSAJE] = 2;
      peticion[IND_DATOS_MENSAJE] = 0x10;
      peticion[IND_DATOS_MENSAJE + 1] = uint8_t(std::strtol(valor.c_str(), nullptr, 10));
      peticion[IND_TIPO_MENSAJE] = 3;
      ok = TxRx_mensaje_tralun(puerto, &peticion, &respuesta, 2000, 3, 1, 0, &modoCrc) == 1 && ok;
    }
    pendientes.clear();
    return ok;
  }

  static std::vector<uint8_t> datos(const mensaje& m) {
    return std::vector<uint8_t>(m.bytes + IND_DATOS_MENSAJE, m.bytes + IND_DATOS_MENSAJE + m[IND_LONGITUD_MENSAJE]);
  }

  using tModuloCabecera::alarmas;
  using tModuloCabecera::canalesPendientes;
  using tModuloCabecera::configuracionPendiente;
  using tModuloCabecera::guardado;
  using tModuloCabecera::hayModificaciones;
  using tModuloCabecera::horaEstadisticas;
  using tModuloCabecera::horaUltimoMapeoCanales;
  using tModuloCabecera::horaLecturaHoraModulo;
  using tModuloCabecera::horaModulo;
  using tModuloCabecera::horaUltimaInfoPrograma;
  using tModuloCabecera::horaUltimaRespuestaConfiguracion;
  using tModuloCabecera::horaUltimaRespuestaEstado;
  using tModuloCabecera::idModelo;
  using tModuloCabecera::infoAudiosPendiente;
  using tModuloCabecera::infoAutoIdiomaPendiente;
  using tModuloCabecera::infoProgramaPendiente;
  using tModuloCabecera::infoSubtitulosPendiente;
  using tModuloCabecera::infoParam1;
  using tModuloCabecera::infoParam2;
  using tModuloCabecera::infoParam3;
  using tModuloCabecera::infoParam4;
  using tModuloCabecera::intentosEnvio;
  using tModuloCabecera::intentosEnvioPeriodo;
  using tModuloCabecera::intentosFallidos;
  using tModuloCabecera::intentosFallidosPeriodo;
  using tModuloCabecera::ledAplicado;
  using tModuloCabecera::listaEnvio;
  using tModuloCabecera::mapaCanales;
  using tModuloCabecera::modelo;
  using tModuloCabecera::modoCrc;
  using tModuloCabecera::numSerie;
  using tModuloCabecera::ordenLedPendiente;
  using tModuloCabecera::ordenResetCamPendiente;
  using tModuloCabecera::ordenResetSoftPendiente;
  using tModuloCabecera::registradoEnBD;
  using tModuloCabecera::serviciosPendientes;
  using tModuloCabecera::status;
  using tModuloCabecera::statusDetallado;
  using tModuloCabecera::statusModulo;
  using tModuloCabecera::valorLed;
  using tModuloCabecera::valorResetCam;
  using tModuloCabecera::valorResetSoft;
  using tModuloCabecera::variables;
  using tModuloCabecera::versionFirmware;
  using tModuloCabecera::strFirmware;
};

}  // namespace modtest
