// Registration of the receiver family (Rvz620 and its models) in the
// daemon's table of model factories.
#pragma once
#include <string>
#include <vector>

#include "tralun/fabricas.h"

namespace norva_modules {

// One model of the family: its code, its module type code and the maker of
// its factory.
struct tModeloRvz620 {
  const char* modelo;
  int codigo;
  tModuloCabeceraPlugInFactory* (*fabrica)(std::vector<int> codigos, std::string modelo);
};

// The models of the family, in registration order.
const std::vector<tModeloRvz620>& modelosRvz620();

// Appends the family's factories to `lista`, in the family's registration
// order (Rvz620 with no type code, then XEV 3, XIR 27, XOT 2, XEY 5, XEW 6,
// WYR 4, QAC 15, QAE 16, QAG 7 and KAB 25, KUZ 23, KAF 26, KAJ 24, KUV 31),
// one factory per model class serving its one type code. Called once by
// creaFabricasModelos(), in its place of the daemon's order.
void registraFamiliaRvz620(tListaFabricas& lista);

}  // namespace norva_modules
