// Construction, destruction, state and the default virtual operations of the
// module base class.
#include "tralun/modulos/modulo_cabecera.h"

#include <cstdlib>
#include <iostream>

#include "sys/integer.h"
#include "tralun/modulos/lote_guardado.h"

namespace norva_modules {

tModuloCabecera::tModuloCabecera(tPuertoTralun* puertoBus, int dir, int idTipo)
    : dirTralun(dir), idTipoModuloTralun(idTipo), puerto(puertoBus) {}

// Members free themselves: the variable rows and send-list entries through
// their owners, the `modulo` row's column values through the row.
tModuloCabecera::~tModuloCabecera() { tLoteGuardado::olvida(this); }

void tModuloCabecera::setStatus(int estado) {
  if (estado == status) return;
  if (status == kEstadoEspecial && !puedeSalirEstadoEspecial(estado)) return;
  status = estado;
}

int tModuloCabecera::purgaListaEnvio() {
  for (auto it = listaEnvio.begin(); it != listaEnvio.end();) {
    if (it->second->hecho)
      it = listaEnvio.erase(it);
    else
      ++it;
  }
  return 1;
}

bool tModuloCabecera::cargaOrden(const std::string& nombre, const std::string& valor) {
  // Beyond 32 bits the order's value reads 0, the same on every machine.
  const int32_t numero = sys::parseIntegerAs<int32_t>(valor).value_or(0);
  if (nombre == "RESET_SOFT") {
    valorResetSoft = numero;
    ordenResetSoftPendiente = true;
    return true;
  }
  if (nombre == "RESET_CAM") {
    valorResetCam = numero;
    ordenResetCamPendiente = true;
    return true;
  }
  if (nombre == "LED_ON_OFF") {
    valorLed = numero;
    ordenLedPendiente = true;
    return true;
  }
  return cargaVariableModificadaPlugin(nombre, valor);
}

int tModuloCabecera::enviaSiguienteMensaje_especialTipoModulo(tCabecera*, sqlite*, sqlite*) {
  std::cerr << "enviaSiguienteMensaje_especialTipoModulo no definido para el modulo " << dirTralun << std::endl;
  return 1;
}

}  // namespace norva_modules
