// The simulated detector's own small frame encoder: the bytes a request or
// an answer of the detector line must have on the wire in normal mode
// (0xA5, header with sequence and type, address FF FF FF, N, data,
// checksum, every 0xA5 after the header doubled). Written apart from both
// the controller's bus library and the rack's codec, so tests can hold the
// controller's frames against it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rfdetector {

std::vector<uint8_t> wireFrame(uint8_t type, const std::vector<uint8_t>& data, uint8_t seq = 0);

}  // namespace rfdetector
