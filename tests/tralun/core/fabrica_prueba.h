// Interface of the factory that the test library makes through "factory0".
#pragma once

struct tFabricaPrueba {
  virtual ~tFabricaPrueba() = default;
  virtual const char* nombre() const = 0;
  // The factory adds one to *contador when it is deleted.
  virtual void avisaAlBorrar(int* contador) = 0;
};
