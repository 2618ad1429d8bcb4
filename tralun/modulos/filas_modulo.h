// Whether a module's row is in table `modulo`: what a module asks before it
// saves, and tells once its save or its removal changed it. Inside the
// headend the census of the modules answers (tCensoModulos), the one place
// that holds it; a module on its own (a test, a tool) answers for itself
// with a tFilaSuelta.
#pragma once

namespace norva_modules {

class tFilasModulo {
 public:
  virtual ~tFilasModulo() = default;
  // The stored row of `direccion` is known (read, or known absent): until it
  // is, the module's saves wait in memory.
  virtual bool filaConocida(int direccion) const = 0;
  // The row of `direccion` is in `modulo`: the module's save updates it
  // rather than inserting one.
  virtual bool filaAlmacenada(int direccion) const = 0;
  // A save of the module at `direccion` wrote its row (true), or a removal
  // deleted it or a rolled-back save leaves it as it was before (the value
  // it had then).
  virtual void anotaFila(int direccion, bool almacenada) = 0;
};

// The row of one module outside any headend, at `direccion`: known from the
// start, absent until its first save. It holds nothing of any other
// address: another's row is not known, and what is told of it is not kept.
class tFilaSuelta final : public tFilasModulo {
 public:
  explicit tFilaSuelta(int direccion) : direccion_(direccion) {}
  bool filaConocida(int direccion) const override { return direccion == direccion_; }
  bool filaAlmacenada(int direccion) const override { return direccion == direccion_ && almacenada_; }
  void anotaFila(int direccion, bool almacenada) override {
    if (direccion == direccion_) almacenada_ = almacenada;
  }

 private:
  int direccion_;
  bool almacenada_ = false;
};

}  // namespace norva_modules
