/*
 * Loads the four per-module maps of a pass. Configuration keys go through mapaPorDireccion and
 * module variables through variablesPorTipo, each value converted with aEntero.
 */
#include "ppv/configuracion.h"

#include "ppv/cadenas.h"
#include "ppv/cola.h"

namespace norva {

namespace {

bool cargaVariable(sqlite* modulos, const char* tipo, tMapaModulos& mapa) {
  mapa.clear();
  bool leido = false;
  // A missing value reads as empty text and so as 0; a later row for the same address replaces an
  // earlier one.
  for (const tVariableDeModulo& v : variablesPorTipo(modulos, leido, tipo)) mapa[v.dir] = aEntero(v.valor.texto, tipo);
  return leido;
}

bool cargaClave(sqlite* config, const char* clave, tMapaModulos& mapa) {
  bool leido = false;
  mapa = mapaPorDireccion(config, clave, leido);
  return leido;
}

}  // namespace

bool cargaConfiguracionPPV(sqlite* config, tMapaModulos& mapa) { return cargaClave(config, "ppv_d+", mapa); }
bool cargaConfiguracionOperadorPPV(sqlite* config, tMapaModulos& mapa) {
  return cargaClave(config, "ppv_d+_operador", mapa);
}
bool cargaModulosConPID(sqlite* modulos, tMapaModulos& mapa) { return cargaVariable(modulos, "PID_PPV_D+", mapa); }
bool cargaModulosOperador(sqlite* modulos, tMapaModulos& mapa) {
  return cargaVariable(modulos, "OPERADOR_PPV_D+", mapa);
}

}  // namespace norva
