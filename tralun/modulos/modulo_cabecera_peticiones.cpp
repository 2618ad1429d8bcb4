// Bus requests of the module base class: payload-less requests, information
// reads, block reads, the services step and the send statistics.
#include <cstring>
#include <vector>

#include "sys/clock.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/modulos/modulo_cabecera_interno.h"
#include "tralun/modulos/mensaje_bus.h"
#include "tralun/modulos/modulo_cabecera_tramas.h"

namespace norva_modules {

using namespace interno;

namespace {

// A read that takes several frames: type-3 requests to `direccion`, the first
// with bus::kCmdLeePrimera and the next ones with bus::kCmdLeeSiguiente, sequence
// numbers 0 to 7 over and over, each answer handed to `lectura` until it
// stops asking for more. `datosDe(comando)` gives the request data.
// `compruebaSecuencia`: an answer that does not carry the sequence number of
// its request ends the read. Returns the last step (kFallo when no answer).
template <class Lectura, class DatosDe>
tPasoLectura leePorTramas(tPuertoTralun* puerto, uint32_t direccion, unsigned int& modoCrc, Lectura& lectura,
                          bool compruebaSecuencia, DatosDe datosDe) {
  uint8_t secuencia = 0;
  uint8_t comando = bus::kCmdLeePrimera;
  tPasoLectura paso = tPasoLectura::kFallo;
  for (;;) {
    mensaje peticion = mensajeBus(bus::kTramaOrden, secuencia, direccion, datosDe(comando));
    mensaje respuesta;
    if (TxRx_mensaje_tralun(puerto, &peticion, &respuesta, kTimeoutMs, kIntentos, 1, 0, &modoCrc) != 1) break;
    if (compruebaSecuencia && respuesta[IND_SECUENCIA_MENSAJE] != secuencia) break;
    paso = lectura.toma(datosRespuesta(respuesta), longitudRespuesta(respuesta));
    if (paso != tPasoLectura::kSigue) break;
    secuencia = uint8_t((secuencia + 1) % 8);
    comando = bus::kCmdLeeSiguiente;
  }
  return paso;
}

}  // namespace

int tModuloCabecera::enviaPeticion(tPuertoTralun* puertoBus, int direccion, int tipoTrama, mensaje* respuesta) {
  mensaje peticion = mensajeBus(uint8_t(tipoTrama), 0, uint32_t(direccion));
  // These requests always travel in normal mode.
  return TxRx_mensaje_tralun(puertoBus, &peticion, respuesta, kTimeoutMs, kIntentos, 1, 0, nullptr);
}

int tModuloCabecera::leeInformacion(tPuertoTralun* puertoBus, int tipo, unsigned char* buffer, unsigned int* cuenta) {
  tLecturaInformacion lectura(buffer, kTamBufferInformacion);
  const tPasoLectura paso = leePorTramas(
      puertoBus, uint32_t(dirTralun), modoCrc, lectura, false, [&](uint8_t comando) {
        return datosPeticionInformacion(comando, tipo, idTipoModuloTralun, infoParam1, infoParam2, infoParam3,
                                        infoParam4);
      });
  if (cuenta != nullptr) *cuenta = lectura.cuenta();
  if (paso == tPasoLectura::kFin) return 1;
  // The models parse this placeholder as an empty answer.
  const std::vector<uint8_t> marcador = marcadorInformacionFallida(tipo);
  std::memcpy(buffer, marcador.data(), marcador.size());
  return 0;
}

int tModuloCabecera::leeYProcesaInformacion(tPuertoTralun* puertoBus, int tipo) {
  std::vector<unsigned char> buffer(kTamBufferInformacion, 0);
  unsigned int cuenta = 0;
  if (leeInformacion(puertoBus, tipo, buffer.data(), &cuenta) != 1) return 0;
  // The model gets the number of bytes received, so that it never parses
  // the unused rest of the buffer as data.
  cargaInfoTotal(tipo, buffer.data(), cuenta);
  return 1;
}

int tModuloCabecera::leeInformacionEspecial(tPuertoTralun* puertoBus, int tipo, uint8_t p1, unsigned char* buffer,
                                            unsigned int* cuenta, uint16_t p2, uint16_t p3, uint16_t p4) {
  infoParam1 = p1;
  infoParam2 = p2;
  infoParam3 = p3;
  infoParam4 = p4;
  return leeInformacion(puertoBus, tipo, buffer, cuenta);
}

int tModuloCabecera::leeInformacionTipo1(tPuertoTralun* puertoBus, unsigned char* buffer) {
  unsigned int cuenta = 0;
  if (leeInformacion(puertoBus, 1, buffer, &cuenta) != 1) return 0;
  return int(cuenta);
}

int tModuloCabecera::leeBloqueConTamanyo(tPuertoTralun* puertoBus, int tipo, unsigned char** datos, unsigned int* tam,
                                         unsigned char** primeraParte, unsigned int tamPrimeraParte) {
  *datos = nullptr;
  *primeraParte = nullptr;
  *tam = 0;
  tLecturaBloque lectura(tamPrimeraParte);
  const tPasoLectura paso = leePorTramas(puertoBus, uint32_t(dirTralun), modoCrc, lectura, true, [&](uint8_t comando) {
    return std::vector<uint8_t>{comando, uint8_t(tipo)};
  });
  // What was obtained goes to the caller, who frees it, also on failure.
  lectura.suelta(datos, tam, primeraParte);
  return paso == tPasoLectura::kFin ? 1 : 0;
}

int tModuloCabecera::procesarStatusPendienteServicios(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) {
  needsCargaServicios(owner, moduloDb, configDb);
  return 1;
}

void tModuloCabecera::actualizaEstadisticasEnvio(unsigned long enviados, unsigned long fallidos) {
  horaEstadisticas = long(sys::now());
  intentosEnvioPeriodo = long(enviados) - intentosEnvio;
  intentosFallidosPeriodo = long(fallidos) - intentosFallidos;
  intentosEnvio = long(enviados);
  intentosFallidos = long(fallidos);
  marcaNoGuardado();
}

}  // namespace norva_modules
