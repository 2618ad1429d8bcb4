// Module factories: one factory per model class makes the module objects of
// that class for the type codes it serves. The headend keeps a registry from
// type code to factory (tRegistroFabricas) and asks it for a new object both
// when it loads the known modules from table `modulo` and when a module is
// identified on the bus. Which factories exist, and in which order they are
// registered, is the table of registro_modelos.h; each module family adds its
// own from its folder (tralun/modelos/<family>/registro_<family>.h).
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "libtralun/tralun_puerto.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

class tModuloCabeceraPlugInFactory {
 public:
  tModuloCabeceraPlugInFactory(std::vector<int> codigos, std::string modelo)
      : codigos_(std::move(codigos)), modelo_(std::move(modelo)) {}
  virtual ~tModuloCabeceraPlugInFactory() = default;
  tModuloCabeceraPlugInFactory(const tModuloCabeceraPlugInFactory&) = delete;
  tModuloCabeceraPlugInFactory& operator=(const tModuloCabeceraPlugInFactory&) = delete;

  // A new module object; the caller owns it. `subModelo` matters only to the
  // factories that choose the class by sub-model.
  virtual tModuloCabecera* creaModulo(tPuertoTralun* puerto, unsigned int dirTralun, int idTipoModuloTralun,
                                      int subModelo) = 0;

  // Type codes served (may be empty: such a factory is never looked up).
  const std::vector<int>& codigos() const { return codigos_; }
  // Informational model name ("" for most factories).
  const std::string& modelo() const { return modelo_; }

 private:
  std::vector<int> codigos_;
  std::string modelo_;
};

// The factory of one model class M, constructed as M(port, address, code).
template <class M>
class tFabricaModelo : public tModuloCabeceraPlugInFactory {
 public:
  using tModuloCabeceraPlugInFactory::tModuloCabeceraPlugInFactory;
  tModuloCabecera* creaModulo(tPuertoTralun* puerto, unsigned int dirTralun, int idTipoModuloTralun,
                              int /*subModelo*/) override {
    return new M(puerto, int(dirTralun), idTipoModuloTralun);
  }
};

// Registry: type code to factory (not owned; the factories are owned by the
// list they were made in).
using tRegistroFabricas = std::unordered_map<int, tModuloCabeceraPlugInFactory*>;
using tListaFabricas = std::vector<std::unique_ptr<tModuloCabeceraPlugInFactory>>;

// Enters every factory of `lista`, in order, under each of its codes; a code
// entered twice keeps the later factory.
void registraFabricas(const tListaFabricas& lista, tRegistroFabricas& registro);

// A new module object for `codigo`, or null when no factory serves it.
tModuloCabecera* creaModuloRegistrado(const tRegistroFabricas& registro, tPuertoTralun* puerto,
                                      unsigned int dirTralun, int codigo, int subModelo);

}  // namespace norva_modules
