// Fuzz target: any text as a bit error rate (module variable or setting).
#include <cstddef>
#include <cstdint>
#include <string>

#include "vigil/ber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string texto(reinterpret_cast<const char*>(data), size);
  double tasa = 0;
  norva::decodificaBER(texto.c_str(), tasa);
  return 0;
}
