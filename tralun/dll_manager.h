// Loader of module factories from shared libraries.
//
// A factory library exports, with C linkage, a function that takes no
// argument and returns a new factory object:
//
//   extern "C" norva_modules::tModuloCabeceraPlugInFactory* factory0();
//
// DLLFactory<T> opens the library, finds that function (under "factory0"
// unless another name is given), calls it once and owns the object it
// returns; the object is deleted before the library is closed. The daemon
// itself registers all its factories in code and builds no loader.
#pragma once
#include <string>

namespace norva_modules {

class DLLManager {
 public:
  // Opens the library at `fname` (RTLD_NOW). Check LastError() afterwards.
  explicit DLLManager(const char* fname);
  virtual ~DLLManager();
  DLLManager(const DLLManager&) = delete;
  DLLManager& operator=(const DLLManager&) = delete;

  // Looks `sym_name` up and stores its address into *v. False when no library
  // is open or the symbol is not there.
  bool GetSymbol(void** v, const char* sym_name);

  // Text of the last loader error, null when the last operation succeeded.
  const char* LastError() const { return hayError_ ? error_.c_str() : nullptr; }
  bool abierta() const { return handle_ != nullptr; }

 protected:
  void* handle_ = nullptr;

 private:
  void guardaError();  // keeps dlerror() (copied: its buffer is reused)
  std::string error_;
  bool hayError_ = false;
};

class DLLFactoryBase : public DLLManager {
 public:
  // Opens the library and, when it opened, looks up the factory function
  // `func_name` ("factory0" when null).
  DLLFactoryBase(const char* fname, const char* func_name = nullptr);
  ~DLLFactoryBase() override;

  // Address of the factory function, null until found.
  void* factory_func = nullptr;
};

template <class T>
class DLLFactory : public DLLFactoryBase {
 public:
  DLLFactory(const char* fname, const char* func_name = nullptr) : DLLFactoryBase(fname, func_name) {
    if (factory_func != nullptr) factory = reinterpret_cast<T* (*)()>(factory_func)();
  }
  ~DLLFactory() override { delete factory; }

  // The factory made by the library; null when the library or the function
  // was not found, or the function made none.
  T* factory = nullptr;
};

}  // namespace norva_modules
