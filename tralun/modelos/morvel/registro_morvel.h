// Registration of the transmodulator family (Morvel and its models): one
// factory for type code 21 that chooses the class by the module's sub-model.
#pragma once
#include "tralun/fabricas.h"

namespace norva_modules {

// Classes of the transmodulator family, chosen by the module's sub-model.
enum class tClaseTransmodulador { KEL, ZUB, QIN, ZUB9, QIN9, ZOX9, WOL, base };
// The class that serves `subModelo` (the family base for any sub-model that
// the family's table does not name).
tClaseTransmodulador claseTransmodulador(int subModelo);

// Factory of the transmodulator family: the class by sub-model. The family
// instantiates it with its classes, Base first.
template <class Base, class KEL, class ZUB, class QIN, class ZUB9, class QIN9, class ZOX9, class WOL>
class tFabricaTransmodulador : public tModuloCabeceraPlugInFactory {
 public:
  using tModuloCabeceraPlugInFactory::tModuloCabeceraPlugInFactory;
  tModuloCabecera* creaModulo(tPuertoTralun* p, unsigned int dirTralun, int codigo, int subModelo) override {
    const int d = int(dirTralun);
    switch (claseTransmodulador(subModelo)) {
      case tClaseTransmodulador::KEL: return new KEL(p, d, codigo);
      case tClaseTransmodulador::ZUB: return new ZUB(p, d, codigo);
      case tClaseTransmodulador::QIN: return new QIN(p, d, codigo);
      case tClaseTransmodulador::ZUB9: return new ZUB9(p, d, codigo);
      case tClaseTransmodulador::QIN9: return new QIN9(p, d, codigo);
      case tClaseTransmodulador::ZOX9: return new ZOX9(p, d, codigo);
      case tClaseTransmodulador::WOL: return new WOL(p, d, codigo);
      case tClaseTransmodulador::base: break;
    }
    return new Base(p, d, codigo);
  }
};

// Type code of the family's modules.
constexpr int kTipoTransmodulador = 21;

// Appends the family's factory to `lista` (tModuloCabeceraPlugInMorvelFactory,
// an instance of tFabricaTransmodulador, for kTipoTransmodulador). Called
// once by creaFabricasModelos(), in its place of the daemon's order.
void registraFamiliaMorvel(tListaFabricas& lista);

}  // namespace norva_modules
