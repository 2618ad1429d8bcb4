/*
 * Builds the first series' variable tables and the table-driven behaviour every model shares. A
 * hook publishes each row of its kind, in table order, under the prefix plus the row's number. A
 * change is matched first against the editable rows, then against the special variables the
 * model's mask enables; anything else is logged and refused. Each table is built once as a
 * function static, and models hold only a reference to it, so it must outlive every model.
 */
#include "tralun/modelos/morvel/morvel_modelos.h"

#include <cstdlib>

#include "sys/integer.h"
#include "sys/log.h"

namespace norva_modules {

namespace {

using H = tHookMorvel;
using C = tCampoMorvel;

// The first series' table; `variable10` is the field shown as number 10
// (none: the model has no variable 10).
std::vector<tVariableMorvel> tablaSerie1(const C* variable10) {
  // Rows 8 and 9 come first, then the optional row 10, then the rest, in the order the hooks set
  // them. Without a field for 10, the numbers go straight from 9 to 11.
  std::vector<tVariableMorvel> t = {
      {8, H::configuracion, C::frecEntrada, "fin", true},
      {9, H::configuracion, C::srEntrada, "sratein", true},
  };
  if (variable10 != nullptr) t.push_back({10, H::configuracion, *variable10, nullptr, true});
  const std::vector<tVariableMorvel> resto = {
      {11, H::configuracion, C::frecSalida, "fout", true},
      {12, H::configuracion, C::byteE, nullptr, true},
      {13, H::configuracion, C::byteF, nullptr, true},
      {14, H::configuracion, C::atenuacion, "atte", true},
      {15, H::configuracion, C::byteH, nullptr, true},
      {20, H::identificacion, C::nombreModulo, nullptr, false},
      {21, H::identificacion, C::textoFirmware, nullptr, false},
      {16, H::estado, C::estadoSpare, nullptr, false},
      {17, H::estado, C::sync, "sync", false},
      {18, H::estado, C::estadoExtra, nullptr, false},
      {19, H::estado, C::estadoRed, nullptr, false},
  };
  t.insert(t.end(), resto.begin(), resto.end());
  return t;
}

}  // namespace

// Built on the first call and kept, because each model stores a reference to the returned table.
const std::vector<tVariableMorvel>& tablaKEL() {
  static const C a = C::byteA;
  static const std::vector<tVariableMorvel> t = tablaSerie1(&a);
  return t;
}
const std::vector<tVariableMorvel>& tablaZUB() {
  static const std::vector<tVariableMorvel> t = tablaSerie1(nullptr);
  return t;
}
const std::vector<tVariableMorvel>& tablaQIN() {
  static const C c = C::byteC;
  static const std::vector<tVariableMorvel> t = tablaSerie1(&c);
  return t;
}

// Each variable is named prefix plus number, such as KEL_17 for the sync status under the alias
// "sync". Rows of other hooks are skipped, and rows with hook ninguno are never published.
void tModeloMorvel::publica(tHookMorvel hook) {
  for (const tVariableMorvel& v : tabla_)
    if (v.hook == hook) setValorVariable(prefijo_ + std::to_string(v.numero), textoCampo(v.campo, v.arg), v.alias);
}

// Nine-series models publish their own nit rows; other models keep tMorvel's behaviour.
void tModeloMorvel::pasaConfiguracionAVariablesNIT() {
  if (serieNueve_)
    publica(tHookMorvel::nit);
  else
    tMorvel::pasaConfiguracionAVariablesNIT();
}

// Returns true when the name is a special variable this model's mask enables, with resultado
// carrying the outcome; otherwise resultado is left untouched. ACC_COND_XML succeeds only when the
// call returns 1.
bool tModeloMorvel::especial(const std::string& nombre, const std::string& valor, bool& resultado) {
  const char* const op = "cargaVariableModificadaMorvel";
  if (nombre == "TRANSITEMS" && (especiales_ & kEspecialTransItems)) {
    // As the board's 32-bit strtol reads it.
    const long cuenta = long(sys::clampLeadingInteger(valor, INT32_MIN, INT32_MAX));
    sys::log(LOG_NOTICE, op, "The transfer of " + std::to_string(cuenta) + " items is required");
    resultado = ordenTransferenciaItems(int(cuenta));
    return true;
  }
  if (nombre == "ACCIONTS" && (especiales_ & kEspecialAccionesTS)) {
    resultado = tomaAccionesTS(valor);
    return true;
  }
  if (nombre == "CHANNEL_MAPPING" && (especiales_ & kEspecialMapaCanales)) {
    sys::log(LOG_NOTICE, op, "************* Change channel Mapping configuration **************");
    resultado = ordenEnvioMapaCanales();
    return true;
  }
  if (nombre == "ACC_COND_XML" && (especiales_ & kEspecialAccCondXml)) {
    resultado = recibidaOrdenAccesoCondicional(valor, 1) == 1;
    return true;
  }
  return false;
}

bool tModeloMorvel::cargaVariableModificadaMorvel(const std::string& nombre, const std::string& valor) {
  // A read-only row does not match here, so its name falls through to the specials and then to the
  // error, like an unknown name.
  for (const tVariableMorvel& v : tabla_)
    if (v.editable && nombre == prefijo_ + std::to_string(v.numero)) return tomaCampo(v.campo, valor, v.arg);
  bool resultado = false;
  if (especial(nombre, valor, resultado)) return resultado;
  sys::log(LOG_ERR, "cargaVariableModificadaMorvel",
           "cargaVariableModificada: " + nombre + " unknown, it is not traslate to a module parameter");
  return false;
}

// First-series models take no special variables, so TRANSITEMS and the others are refused with the
// error line.
tKEL::tKEL(tPuertoTralun* p, int d, int t) : tModeloMorvel(p, d, t, "KEL_", tablaKEL()) {}
tZUB::tZUB(tPuertoTralun* p, int d, int t) : tModeloMorvel(p, d, t, "ZUB_", tablaZUB()) {}
tQIN::tQIN(tPuertoTralun* p, int d, int t) : tModeloMorvel(p, d, t, "QIN_", tablaQIN()) {}

}  // namespace norva_modules
