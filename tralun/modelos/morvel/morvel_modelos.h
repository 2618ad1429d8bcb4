// Model classes of the transmodulator family's first series: tKEL
// (sub-model 0), tZUB (1, 3) and tQIN (2). Each is its table of variables:
// which field of tMorvel each hook publishes under which type id and alias,
// and which variables a change may set. They add no field and no bus work.
#pragma once
#include <string>
#include <vector>

#include "tralun/modelos/morvel/morvel.h"

namespace norva_modules {

// Hook that publishes a variable.
enum class tHookMorvel { identificacion, estado, configuracion };

// One variable of a model: type id number, hook, field, alias (or none) and
// whether a change of it is taken.
struct tVariableMorvel {
  int numero;
  tHookMorvel hook;
  tCampoMorvel campo;
  const char* alias;
  bool editable;
};

// A model of the family driven by its table: prefix ("KEL_") and rows in
// the order the hooks set them.
class tModeloMorvel : public tMorvel {
 public:
  tModeloMorvel(tPuertoTralun* puertoBus, int dir, int idTipo, const char* prefijo,
                const std::vector<tVariableMorvel>& tabla)
      : tMorvel(puertoBus, dir, idTipo), prefijo_(prefijo), tabla_(tabla) {}

  void pasaIdentificacionAVariables() override { publica(tHookMorvel::identificacion); }
  void pasaEstadoAVariablesAVariables() override { publica(tHookMorvel::estado); }
  void pasaConfiguracionAVariables() override { publica(tHookMorvel::configuracion); }
  // Takes a change of an editable variable of the table; an unknown id is
  // refused with an error line.
  bool cargaVariableModificadaMorvel(const std::string& nombre, const std::string& valor) override;

 private:
  void publica(tHookMorvel hook);
  const char* prefijo_;
  const std::vector<tVariableMorvel>& tabla_;
};

class tKEL : public tModeloMorvel {
 public:
  tKEL(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
};
class tZUB : public tModeloMorvel {
 public:
  tZUB(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
};
class tQIN : public tModeloMorvel {
 public:
  tQIN(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
};

// Variable tables of the three models (for the tests).
const std::vector<tVariableMorvel>& tablaKEL();
const std::vector<tVariableMorvel>& tablaZUB();
const std::vector<tVariableMorvel>& tablaQIN();

}  // namespace norva_modules
