// The fake model of the tests of the headend core: the configurable fake
// whose identification is the type code, the sub-model and one identity byte
// (data bytes 0..3 of the identification answer; the stored row carries the
// identity in column versionFirmware), and which takes every change and
// reports it back at once.
#pragma once
#include "tralun/fabricas.h"
#include "modelo_configurable.h"

namespace coretest {

class tModeloFalso : public testsupport::tModeloConfigurable {
 public:
  tModeloFalso(tPuertoTralun* puertoBus, int dir, int idTipo) : tModeloConfigurable(puertoBus, dir, idTipo) {
    identidadPorByte = true;
    aceptaDesconocidas = true;
    reflejaCambios = true;
  }
};

// A second class, to tell replacements apart.
class tOtroModeloFalso : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;
};

// Type codes of the fake models.
constexpr int kTipoFalso = 90;
constexpr int kTipoOtroFalso = 91;

inline norva_modules::tListaFabricas fabricasFalsas() {
  norva_modules::tListaFabricas l;
  l.emplace_back(new norva_modules::tFabricaModelo<tModeloFalso>({kTipoFalso}, "FALSO"));
  l.emplace_back(new norva_modules::tFabricaModelo<tOtroModeloFalso>({kTipoOtroFalso}, ""));
  return l;
}

}  // namespace coretest
