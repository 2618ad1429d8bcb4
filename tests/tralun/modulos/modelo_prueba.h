// The fake model of the tests of the module base class: the configurable
// fake with unknown changes refused and the status answer's first data byte
// published as the module's parameter PRU_1.
#pragma once
#include "modelo_configurable.h"

namespace modtest {

class tModeloPrueba : public testsupport::tModeloConfigurable {
 public:
  tModeloPrueba(tPuertoTralun* puertoBus, int dir, int idTipo = 99) : tModeloConfigurable(puertoBus, dir, idTipo) {
    variableEstado = "PRU_1";
  }
};

}  // namespace modtest
