// The bit error rate text of the modules and of vigil_maxBER.
#pragma once

namespace norva {

// A bit error rate from its text: six hexadecimal digits, the bytes b0 b1 b2
// give (b0 + b1 / 100) x 10^-b2, each byte unsigned. A text shorter than six
// characters (or null) holds no reading: false, `tasa` untouched.
bool decodificaBER(const char* texto, double& tasa);

}  // namespace norva
