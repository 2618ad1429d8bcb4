/*
 * Wraps a shared library opened with dlopen and closed on destruction, keeping the latest dlerror
 * text after the open and after each symbol lookup so that callers can tell failure apart from a
 * null symbol.
 */
#include "tralun/dll_manager.h"

#include <dlfcn.h>

namespace norva_modules {

DLLManager::DLLManager(const char* fname) {
  handle_ = ::dlopen(fname, RTLD_NOW);
  guardaError();
}

DLLManager::~DLLManager() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void DLLManager::guardaError() {
  const char* e = ::dlerror();
  hayError_ = e != nullptr;
  error_ = e != nullptr ? e : "";
}

bool DLLManager::GetSymbol(void** v, const char* sym_name) {
  if (handle_ == nullptr) return false;
  ::dlerror();  // a symbol may legitimately be null: only dlerror() tells
  *v = ::dlsym(handle_, sym_name);
  guardaError();
  return !hayError_;
}

DLLFactoryBase::DLLFactoryBase(const char* fname, const char* func_name) : DLLManager(fname) {
  // The factory symbol is looked up only when the library opened with no error recorded; without a
  // name, factory0 is looked up.
  if (abierta() && LastError() == nullptr) GetSymbol(&factory_func, func_name ? func_name : "factory0");
}

DLLFactoryBase::~DLLFactoryBase() = default;

}  // namespace norva_modules
