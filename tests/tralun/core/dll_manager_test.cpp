/*
 * Checks the dynamic-library loader against the test library at FABRICA_PRUEBA. DLLManager opens a
 * library, looks up exported symbols and keeps the error of the latest call. DLLFactory<T> calls a
 * factory function from the library and owns the object it returns. Cases run from an open
 * library, through a missing symbol or a null-returning function, to a missing library.
 */
#include <gtest/gtest.h>

#include <string>

#include "fabrica_prueba.h"
#include "temp_root.h"
#include "tralun/dll_manager.h"

using norva_modules::DLLFactory;
using norva_modules::DLLFactoryBase;
using norva_modules::DLLManager;

TEST(DLLManager, FindsSymbolsOfAnOpenLibraryOnly) {
  DLLManager dll(FABRICA_PRUEBA);
  ASSERT_TRUE(dll.abierta());
  EXPECT_EQ(dll.LastError(), nullptr);
  void* f = nullptr;
  EXPECT_TRUE(dll.GetSymbol(&f, "factory0"));
  EXPECT_NE(f, nullptr);
  EXPECT_FALSE(dll.GetSymbol(&f, "factory1"));
  ASSERT_NE(dll.LastError(), nullptr);
  EXPECT_NE(std::string(dll.LastError()).find("factory1"), std::string::npos);
  // A successful look-up clears the error again.
  EXPECT_TRUE(dll.GetSymbol(&f, "otraFabrica"));
  EXPECT_EQ(dll.LastError(), nullptr);

  testsupport::TempRoot root;
  const std::string falta = root.dir() + "/no_such_library.so";
  DLLManager ninguna(falta.c_str());
  EXPECT_FALSE(ninguna.abierta());
  ASSERT_NE(ninguna.LastError(), nullptr);
  // A known non-null address, so the check after the call shows that GetSymbol on an unopened
  // library leaves its output as it was.
  f = &root;
  EXPECT_FALSE(ninguna.GetSymbol(&f, "factory0"));
  EXPECT_EQ(f, &root);  // nothing looked up
}

TEST(DLLFactory, MakesTheLibrarysFactoryAndDeletesItOnDestruction) {
  int borrados = 0;
  {
    DLLFactory<tFabricaPrueba> dll(FABRICA_PRUEBA);
    EXPECT_NE(dll.factory_func, nullptr);
    ASSERT_NE(dll.factory, nullptr);
    EXPECT_STREQ(dll.factory->nombre(), "KOP");
    // The counter outlives the block and the object's destructor adds one to it, so 1 after the
    // block means the DLLFactory deleted the object exactly once.
    dll.factory->avisaAlBorrar(&borrados);
  }
  EXPECT_EQ(borrados, 1);
}

TEST(DLLFactory, NoFactoryWhenTheLibraryOrTheFunctionIsMissing) {
  DLLFactory<tFabricaPrueba> sinFuncion(FABRICA_PRUEBA, "noExiste");
  EXPECT_EQ(sinFuncion.factory_func, nullptr);
  EXPECT_EQ(sinFuncion.factory, nullptr);
  EXPECT_NE(sinFuncion.LastError(), nullptr);

  DLLFactory<tFabricaPrueba> nula(FABRICA_PRUEBA, "otraFabrica");  // the function makes none
  EXPECT_NE(nula.factory_func, nullptr);
  EXPECT_EQ(nula.factory, nullptr);

  DLLFactory<tFabricaPrueba> sinLibreria("/nonexistent/libfactory.so");
  EXPECT_FALSE(sinLibreria.abierta());
  EXPECT_EQ(sinLibreria.factory_func, nullptr);
  EXPECT_EQ(sinLibreria.factory, nullptr);
}
