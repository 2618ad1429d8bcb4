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

// The row of a module outside any headend: known from the start, absent
// until its first save.
class tFilaSuelta final : public tFilasModulo {
 public:
  bool filaConocida(int) const override { return true; }
  bool filaAlmacenada(int) const override { return almacenada_; }
  void anotaFila(int, bool almacenada) override { almacenada_ = almacenada; }

 private:
  bool almacenada_ = false;
};

}  // namespace norva_modules
