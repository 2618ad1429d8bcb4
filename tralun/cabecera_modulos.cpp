// Discovery and identification of the modules on the bus, and the module
// objects at each address: made through the factory of the type code, and
// removed together with their rows in the module database.
#include "db/errores.h"
#include "sys/log.h"
#include "tralun/cabecera.h"
#include "tralun/modulos/borrado_modulo.h"
#include "tralun/modulos/lote_guardado.h"
#include "tralun/modulos/mensaje_bus.h"

namespace norva_modules {

tModuloCabecera* tCabecera::getModulo(int direccion) const {
  auto it = modulos_.find(direccion);
  return it == modulos_.end() ? nullptr : it->second.get();
}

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
  // Type code in data byte 0, sub-model in bytes 1 (high) and 2; a byte the
  // answer does not carry reads 0.
  const int n = (*respuesta)[IND_LONGITUD_MENSAJE];
  auto dato = [&](int i) { return i < n ? int((*respuesta)[IND_DATOS_MENSAJE + i]) : 0; };
  const int tipo = dato(0);
  const int subModelo = (dato(1) << 8) | dato(2);

  tModuloCabecera* m = modulos_[direccion].get();
  if (m == nullptr || m->getIdTipoModuloTralun() != tipo) {
    if (!anyadeModulo(direccion, tipo, subModelo)) return false;
  } else if (modeloLector_ != kModeloKRO310 && !m->esMismaIdentificacion(respuesta)) {
    SYS_LOG(LOG_ERR, "Different module " << direccion);
    if (!anyadeModulo(direccion, tipo, subModelo)) return false;
  }
  modulos_[direccion]->cargaIdentificacion(respuesta, moduloDb_, configDb_);
  censo_.identificado(direccion);
  return true;
}

bool tCabecera::anyadeModulo(int direccion, int tipo, int subModelo) {
  eliminaModulo(direccion, true);
  std::unique_ptr<tModuloCabecera>& entrada = modulos_[direccion];
  entrada.reset(creaModuloRegistrado(registro_, &puerto_, (unsigned)direccion, tipo, subModelo));
  if (entrada == nullptr) {
    SYS_LOG(LOG_WARNING, "There isn't a plugin for module type " << tipo);
    return false;
  }
  // The new module owns the address's rows: a removal left pending there is
  // dropped (the queued work of the module that left goes first when it
  // can), and the row it left in `modulo` is updated by the first save.
  // While the stored rows are unknown the module saves nothing.
  if (censo_.puesto(moduloDb_, direccion)) entrada->marcaRegistradoEnBD();
  entrada->esperaFila(!censo_.filasConocidas());
  return true;
}

void tCabecera::eliminaModulo(int direccion, bool borraEntrada) {
  auto it = modulos_.find(direccion);
  if (it == modulos_.end()) return;
  if (it->second != nullptr) {
    // Deletes that do not all go through are tried again by the loop (not
    // at the headend's own end: the process is leaving). So are those of a
    // removal while the module database is away from its path, once a file
    // is back there.
    const bool registrado = it->second->estaRegistradoEnBD();
    int paso = kBorraOrdenesFirmware;
    bool porBloqueo = true;
    if (moduloDb_ != nullptr && !it->second->borraModuloBaseDatos(moduloDb_, !terminando_, &paso))
      porBloqueo = norvadb::falloPorBloqueo();
    if (!terminando_) censo_.retirado(moduloDb_, direccion, paso, porBloqueo, registrado);
    it->second.reset();
  }
  pendientesParametros_.erase(direccion);
  if (borraEntrada) modulos_.erase(it);
}

void tCabecera::ajustaNumeroModulos() {
  const size_t entradas = modulos_.size();
  const size_t n = size_t(numModulos_ < 0 ? 0 : numModulos_);
  if (n < entradas) {
    initStats_tralun(unsigned(n), 0);
    while (!modulos_.empty() && modulos_.rbegin()->first > int(n)) eliminaModulo(modulos_.rbegin()->first, true);
  } else if (n > entradas) {
    initStats_tralun(unsigned(n), 0);
    for (int d = 1; d <= int(n); ++d) modulos_.emplace(d, nullptr);
  }
}

}  // namespace norva_modules
