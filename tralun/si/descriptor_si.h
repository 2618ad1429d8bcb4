// One SI descriptor as the table classes hold it: tag, length and its own
// copy of the body.
#pragma once
#include <cstdint>
#include <vector>

namespace norva_modules {

struct descriptorSI {
  uint8_t descriptor_tag = 0;
  uint8_t descriptor_length = 0;
  std::vector<uint8_t> datos;  // descriptor_length bytes
};

}  // namespace norva_modules
