// A factory library as the loader expects it: "factory0" makes the factory.
#include "fabrica_prueba.h"

namespace {
class tFabricaKOPPrueba : public tFabricaPrueba {
 public:
  ~tFabricaKOPPrueba() override {
    if (contador_ != nullptr) ++*contador_;
  }
  const char* nombre() const override { return "KOP"; }
  void avisaAlBorrar(int* contador) override { contador_ = contador; }

 private:
  int* contador_ = nullptr;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) tFabricaPrueba* factory0() { return new tFabricaKOPPrueba; }
extern "C" __attribute__((visibility("default"))) tFabricaPrueba* otraFabrica() { return nullptr; }
