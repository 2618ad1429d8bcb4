// The one fake model class of the tests of the main daemon: it records what
// the module base class and the headend core ask of it and answers as the
// test sets it up. Every knob defaults to the most neutral answer; fixtures
// set the few they need (the headend core's fake in
// tests/tralun/core/modelo_falso.h, the module tests' in
// tests/tralun/modulos/modelo_prueba.h). The base's protected members are
// opened to the tests.
//
// Header only: the tests that use it link the module library themselves.
#pragma once
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tralun/columnas.h"
#include "tralun/modulos/mensaje_bus.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace testsupport {

class tModeloConfigurable : public norva_modules::tModuloCabecera {
 public:
  using tCabecera = norva_modules::tCabecera;
  using Bytes = std::vector<uint8_t>;

  tModeloConfigurable(tPuertoTralun* puertoBus, int dir, int idTipo = 99)
      : tModuloCabecera(puertoBus, dir, idTipo), numeroSerie(++ultimoNumeroSerie()) {}

  // Serial number given at construction, unique in the process: tells a new
  // object from the one it replaced (the allocator may reuse the address).
  const int numeroSerie;

  // ---- What the model answers ------------------------------------------
  // Identification: when set, data byte 3 of the answer is the module's
  // identity (also kept in versionFirmware, and read back from that column
  // of a stored row); otherwise every answer describes this module.
  bool identidadPorByte = false;
  // Queued changes: the known ids (value: accepted); any other id is taken
  // when `aceptaDesconocidas`. An accepted change waits in `pendientes`, and
  // with `reflejaCambios` is reported back at once as the variable's value,
  // so that the next read confirms it.
  std::map<std::string, bool> variablesConocidas;
  bool aceptaDesconocidas = false;
  bool reflejaCambios = false;
  // The first data byte of the status, configuration and alarm answers is
  // published under these variables (none when null).
  const char* variableEstado = nullptr;
  const char* variableConfiguracion = nullptr;
  const char* variableAlarmas = nullptr;
  // A configuration answer clears the configuration due.
  bool configuracionLeida = false;
  int resultadoEnvio = 1;
  int resultadoFirmware = 1;
  std::function<void()> duranteFirmware;  // run inside the firmware update
  int codigoResetSoft = 0;
  int codigoResetCam = 0;
  bool saleEstadoEspecial = true;
  std::optional<int> resultadoEspecial;   // unset: the base's special step
  int resultadoMapeo = 0;
  bool esperaMapeo = false;
  bool cambioConfiguracion = false;
  bool listaIdiomas = true;
  long horaModuloLeida = 0;               // module clock
  unsigned char modoZona = 0;             // reported with the clock
  int32_t antes = 0, despues = 0;
  long cambio = 0;

  // ---- What the model received -----------------------------------------
  int identidad = -1;                     // from the identification or the stored row
  int identificaciones = 0;
  int cargasBD = 0;
  std::vector<std::pair<std::string, std::string>> cambiosRecibidos;
  std::map<std::string, std::string> pendientes;
  // Calls in order: "cambio <id>=<value>", "envio", "mapeo", "servicios", "especial".
  std::vector<std::string> llamadas;
  int envios = 0;
  struct Firmware {
    std::string payload, cabecera, path;
  };
  std::vector<Firmware> firmwares;
  std::vector<Bytes> estados, configuraciones, alarmasRecibidas;
  std::vector<Bytes> infoRecibida;  // information reads: the buffers
  std::vector<int> tiposInfo;       // and their type words
  // Calls of the services, channel-mapping, NIT, changed-variables,
  // language-list and module-clock operations.
  int llamadasServicios = 0, llamadasMapeo = 0, llamadasNIT = 0, llamadasGeneraVariables = 0, llamadasIdiomas = 0,
      relojes = 0;
  std::vector<std::string> paises;
  std::vector<std::string> zonasPedidas;  // "" for none

  static int identidadDe(const mensaje* m) { return (*m)[IND_DATOS_MENSAJE + 3]; }
  static Bytes datos(const mensaje& m) {
    return Bytes(m.bytes + IND_DATOS_MENSAJE, m.bytes + IND_DATOS_MENSAJE + m[IND_LONGITUD_MENSAJE]);
  }

  bool esMismaIdentificacion(mensaje* m) override { return !identidadPorByte || identidadDe(m) == identidad; }
  bool cargaIdentificacion(mensaje* m, sqlite*, sqlite*) override {
    ++identificaciones;
    if (identidadPorByte) {
      identidad = identidadDe(m);
      versionFirmware = identidad;
    }
    return true;
  }
  void cargaConfiguracionBD(norvadb::tModulo* fila) override {
    ++cargasBD;
    if (identidadPorByte)
      identidad = fila != nullptr ? int(norva_modules::enteroDeColumna(fila->versionFirmware, -1)) : -1;
  }
  int enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) override {
    ++envios;
    llamadas.push_back("envio");
    return resultadoEnvio;
  }
  int actualizaFirmwareModulo(sqlite*, tCabecera*, norvadb::tOrdenActfirmware*, const unsigned char* bytes,
                              unsigned int longitud, const std::string& cabecera, const std::string& path) override {
    firmwares.push_back({std::string(reinterpret_cast<const char*>(bytes), longitud), cabecera, path});
    if (duranteFirmware) duranteFirmware();
    return resultadoFirmware;
  }
  void procesaModeloEspecifico() override {}
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override {
    cambiosRecibidos.emplace_back(nombre, valor);
    llamadas.push_back("cambio " + nombre + "=" + valor);
    auto it = variablesConocidas.find(nombre);
    if (!(it == variablesConocidas.end() ? aceptaDesconocidas : it->second)) return false;
    pendientes[nombre] = valor;
    if (reflejaCambios) setValorVariable(nombre, valor);
    return true;
  }
  int getCodigoResetSoft() override { return codigoResetSoft; }
  int getCodigoResetCam() override { return codigoResetCam; }
  bool puedeSalirEstadoEspecial(int) override { return saleEstadoEspecial; }
  bool cargaEstado(mensaje* m, sqlite*) override {
    estados.push_back(datos(*m));
    publica(variableEstado, *m);
    return true;
  }
  bool cargaConfiguracion(mensaje* m) override {
    configuraciones.push_back(datos(*m));
    if (configuracionLeida) configuracionPendiente = false;
    publica(variableConfiguracion, *m);
    return true;
  }
  bool cargaAlarmas(mensaje* m) override {
    alarmasRecibidas.push_back(datos(*m));
    publica(variableAlarmas, *m);
    return true;
  }
  bool cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) override {
    tiposInfo.push_back(tipo);
    infoRecibida.emplace_back(buffer, buffer + tam);
    return true;
  }
  int needsCargaServicios(tCabecera* o, sqlite* a, sqlite* b) override {
    ++llamadasServicios;
    llamadas.push_back("servicios");
    return tModuloCabecera::needsCargaServicios(o, a, b);
  }
  bool esperaMapeoCanales() override { return esperaMapeo; }
  int32_t channel_mapping_sky(tCabecera*, sqlite*, int) override {
    ++llamadasMapeo;
    llamadas.push_back("mapeo");
    return resultadoMapeo;
  }
  int enviaSiguienteMensaje_especialTipoModulo(tCabecera* o, sqlite* a, sqlite* b) override {
    llamadas.push_back("especial");
    return resultadoEspecial ? *resultadoEspecial : tModuloCabecera::enviaSiguienteMensaje_especialTipoModulo(o, a, b);
  }
  long getFechaHoraModuloEspecial(tCabecera*, const char* zona, unsigned char) override {
    ++relojes;
    zonasPedidas.push_back(zona != nullptr ? zona : "");
    setZonaHorariaModulo(modoZona, antes, despues, cambio);
    return horaModuloLeida;
  }
  int32_t compruebaPais(tCabecera*, const std::string& pais) override {
    paises.push_back(pais);
    return 0;
  }
  void cargarConfiguracionNIT(tCabecera*, sqlite*) override { ++llamadasNIT; }
  void generaVariablesModificadas(sqlite*) override { ++llamadasGeneraVariables; }
  bool compruebaCambioConfiguracion() override { return cambioConfiguracion; }
  bool getListaIdiomas() override {
    ++llamadasIdiomas;
    return listaIdiomas;
  }

  // Command code of the changes that enviaCambios() sends.
  static constexpr uint8_t kOrdenCambio = 0x10;
  // Sends each taken change as command kOrdenCambio with the value's low
  // byte, as a model's send step does; true when every one was acknowledged.
  bool enviaCambios() {
    bool ok = true;
    for (const auto& [nombre, valor] : pendientes) {
      mensaje peticion = norva_modules::mensajeBus(
          norva_modules::bus::kTramaOrden, 0, uint32_t(dirTralun),
          {kOrdenCambio, uint8_t(std::strtol(valor.c_str(), nullptr, 10))});
      mensaje respuesta{};
      ok = TxRx_mensaje_tralun(puerto, &peticion, &respuesta, norva_modules::bus::kTimeoutMs,
                               norva_modules::bus::kIntentos, 1, 0, &modoCrc) == 1 && ok;
    }
    pendientes.clear();
    return ok;
  }

  void anyadeCanal(int sid) {
    norva_modules::tCanalMapeado c;
    c.SID = sid;
    c.LCN = sid % 100;
    mapaCanales[sid] = c;
  }

  using tModuloCabecera::alarmas;
  using tModuloCabecera::canalesPendientes;
  using tModuloCabecera::configuracionPendiente;
  using tModuloCabecera::guardado;
  using tModuloCabecera::hayModificaciones;
  using tModuloCabecera::hayModificacionesModelo;
  using tModuloCabecera::horaEstadisticas;
  using tModuloCabecera::horaLecturaHoraModulo;
  using tModuloCabecera::horaModulo;
  using tModuloCabecera::horaUltimaInfoPrograma;
  using tModuloCabecera::horaUltimaRespuestaConfiguracion;
  using tModuloCabecera::horaUltimaRespuestaEstado;
  using tModuloCabecera::horaUltimoMapeoCanales;
  using tModuloCabecera::idModelo;
  using tModuloCabecera::infoAudiosPendiente;
  using tModuloCabecera::infoAutoIdiomaPendiente;
  using tModuloCabecera::infoParam1;
  using tModuloCabecera::infoParam2;
  using tModuloCabecera::infoParam3;
  using tModuloCabecera::infoParam4;
  using tModuloCabecera::infoProgramaPendiente;
  using tModuloCabecera::infoSubtitulosPendiente;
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
  using tModuloCabecera::serviciosPendientes;
  using tModuloCabecera::status;
  using tModuloCabecera::statusDetallado;
  using tModuloCabecera::statusModulo;
  using tModuloCabecera::strFirmware;
  using tModuloCabecera::valorLed;
  using tModuloCabecera::valorResetCam;
  using tModuloCabecera::valorResetSoft;
  using tModuloCabecera::variables;
  using tModuloCabecera::versionFirmware;

 private:
  void publica(const char* variable, const mensaje& m) {
    if (variable != nullptr && m[IND_LONGITUD_MENSAJE] >= 1)
      setValorVariable(variable, static_cast<unsigned long>(m[IND_DATOS_MENSAJE]));
  }
  static int& ultimoNumeroSerie() {
    static int n = 0;
    return n;
  }
};

}  // namespace testsupport
