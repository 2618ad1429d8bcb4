/*
 * Decodes a hexadecimal bit error rate text into a double through hexToBytes, reading only the
 * first three bytes.
 */
#include "vigil/ber.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "vigil/servicechecker.h"

namespace norva {

bool decodificaBER(const char* texto, double& tasa) {
  if (texto == nullptr) return false;
  const size_t largo = std::strlen(texto);
  if (largo < 6) return false;
  // hexToBytes writes (largo + 1) / 2 bytes.
  std::vector<unsigned char> bytes(largo / 2 + 1, 0);
  hexToBytes(texto, bytes.data(), int(largo));
  // The text "023206" gives bytes 2, 50 and 6, so the rate is (2 + 0.5) x 10^-6 = 2.5e-6.
  tasa = (double(bytes[0]) + double(bytes[1]) / 100.0) * std::pow(10.0, -double(bytes[2]));
  return true;
}

}  // namespace norva
