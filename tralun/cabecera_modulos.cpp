// Discovery and identification of the modules on the bus. The module objects
// at each address, made through the factory of the type code and removed
// together with their rows, are the census's (tCensoModulos).
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/modulos/lote_guardado.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

tModuloCabecera* tCabecera::getModulo(int direccion) const { return censo_.modulo(direccion); }

int tCabecera::entraModoSupervision(mensaje* respuesta) {
  actividad_ = kActividadSupervision;
  mensaje tx = mensajeBus(bus::kTramaOrden, 0, DIRECCION_BROADCAST_TRALUN, {bus::kCmdLed, bus::kSupervision});
  return TxRx_mensaje_tralun(&puerto_, &tx, respuesta, bus::kTimeoutMs, 1, 1, numModulos_ == 1 ? 1 : 0, nullptr);
}

int tCabecera::pideIdentificacionModulo(int direccion, int tipoTrama, mensaje* respuesta) {
  mensaje tx = mensajeBus(uint8_t(tipoTrama), 0, uint32_t(direccion));
  return TxRx_mensaje_tralun(&puerto_, &tx, respuesta, bus::kTimeoutMs, bus::kIntentos, 1, 0, nullptr);
}

bool tCabecera::loopIdentificacionModulos() {
  actividad_ = kActividadIdentificacion;
  ajustaNumeroModulos();
  bool alguna = false;
  // Every module found saves its row: a second's worth of them per commit.
  tLoteGuardado lote(moduloDb_);
  pasosTrasIdentificacion_ = kPasosArranque;
  for (int d = numModulos_; d >= 1; --d) {
    lote.vence();
    mensaje respuesta{};
    if (pideIdentificacionModulo(d, bus::kTramaIdentificacion, &respuesta) == RES_OK_TRALUN) {
      alguna = true;
      setIdentificacionModulo(d, &respuesta);
    } else {
      SYS_LOG(LOG_WARNING, "Warning, impossible to get the identification of the module " << d << ", NO ANSWER");
      reidentificar_ = true;
    }
  }
  return alguna;
}

bool tCabecera::setIdentificacionModulo(int direccion, mensaje* respuesta) {
  if (direccion < 1 || direccion > numModulos_) return false;
  // Whether the module there is the one that answered is the census's to
  // say.
  return censo_.identifica(direccion, respuesta, modeloLector_ == kModeloKRO310, moduloDb_, configDb_) !=
         tCensoModulos::tIdentificado::sinFabrica;
}

bool tCabecera::anyadeModulo(int direccion, int tipo, int subModelo) {
  return censo_.pon(moduloDb_, direccion, tipo, subModelo);
}

void tCabecera::eliminaModulo(int direccion, bool borraEntrada) { censo_.quita(moduloDb_, direccion, borraEntrada); }

void tCabecera::ajustaNumeroModulos() { censo_.ajusta(moduloDb_, numModulos_); }

}  // namespace norva_modules
