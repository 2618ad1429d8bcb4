// Model classes of the transmodulator family: the first series tKEL
// (sub-model 0), tZUB (1, 3) and tQIN (2), and the nine series tZUB9 (4, 8,
// 10, 12), tQIN9 (9, 13), tZOX9 (14, 15, 18, 19) and tWOL (16). Each is its
// table of variables: which field of tMorvel each hook publishes under
// which type id and alias, and which variables a change may set; the nine
// series also publish the NIT skipped flag (hook 54) and take some of the
// special variables TRANSITEMS, ACCIONTS, CHANNEL_MAPPING and ACC_COND_XML.
// They add no field and no bus work.
#pragma once
#include <string>
#include <vector>

#include "tralun/modelos/morvel/morvel.h"

namespace norva_modules {

// Hook that publishes a variable; `ninguno`: taken but never published.
enum class tHookMorvel { identificacion, estado, configuracion, nit, ninguno };

// Special variables a model takes (a mask).
enum : unsigned {
  kEspecialTransItems = 1u << 0,
  kEspecialAccionesTS = 1u << 1,
  kEspecialMapaCanales = 1u << 2,
  kEspecialAccCondXml = 1u << 3,
};

// One variable of a model: type id number, hook, field, alias (or none),
// whether a change of it is taken, and the bit or byte of the field.
struct tVariableMorvel {
  int numero;
  tHookMorvel hook;
  tCampoMorvel campo;
  const char* alias;
  bool editable;
  int arg = 0;
};

// A model of the family driven by its table: prefix ("KEL_") and rows in
// the order the hooks set them.
class tModeloMorvel : public tMorvel {
 public:
  // `serieNueve`: the model publishes hook 54; `especiales`: the special
  // variables it takes.
  tModeloMorvel(tPuertoTralun* puertoBus, int dir, int idTipo, const char* prefijo,
                const std::vector<tVariableMorvel>& tabla, bool serieNueve = false, unsigned especiales = 0)
      : tMorvel(puertoBus, dir, idTipo),
        prefijo_(prefijo),
        tabla_(tabla),
        serieNueve_(serieNueve),
        especiales_(especiales) {}

  void pasaIdentificacionAVariables() override { publica(tHookMorvel::identificacion); }
  void pasaEstadoAVariablesAVariables() override { publica(tHookMorvel::estado); }
  void pasaConfiguracionAVariables() override { publica(tHookMorvel::configuracion); }
  void pasaConfiguracionAVariablesNIT() override;
  // Takes a change of an editable variable of the table, or a special
  // variable the model takes; an unknown id is refused with an error line.
  bool cargaVariableModificadaMorvel(const std::string& nombre, const std::string& valor) override;

 private:
  void publica(tHookMorvel hook);
  bool especial(const std::string& nombre, const std::string& valor, bool& resultado);
  const char* prefijo_;
  const std::vector<tVariableMorvel>& tabla_;
  bool serieNueve_;
  unsigned especiales_;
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

class tZUB9 : public tModeloMorvel {
 public:
  tZUB9(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
};
class tQIN9 : public tModeloMorvel {
 public:
  tQIN9(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
};
class tZOX9 : public tModeloMorvel {
 public:
  tZOX9(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
};
class tWOL : public tModeloMorvel {
 public:
  tWOL(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);
};

// Variable tables of the models (for the tests).
const std::vector<tVariableMorvel>& tablaKEL();
const std::vector<tVariableMorvel>& tablaZUB();
const std::vector<tVariableMorvel>& tablaQIN();
const std::vector<tVariableMorvel>& tablaZUB9();
const std::vector<tVariableMorvel>& tablaQIN9();
const std::vector<tVariableMorvel>& tablaZOX9();
const std::vector<tVariableMorvel>& tablaWOL();

}  // namespace norva_modules
