#include "rack/models/kop_module.h"

namespace rack {
namespace models {

namespace {
// Where each command's value bytes go in the configuration answer.
struct Target {
  uint8_t code;
  unsigned frameByte;
  unsigned count;
};
const Target kTargets[] = {{1, 6, 2},  {2, 8, 1},  {11, 9, 1}, {3, 10, 1}, {4, 11, 1}, {5, 12, 1},
                           {6, 13, 2}, {7, 15, 1}, {8, 16, 1}, {9, 17, 1}, {10, 18, 1}};
}  // namespace

KopModule::KopModule(uint32_t address, uint16_t modelIndex, uint16_t firmware)
    : DirectModule(address), modelIndex_(modelIndex), firmware_(firmware) {
  // 12550 (0x07 0xD2 is 125 * 100 + 2 * 25) and a mid attenuation.
  config_[0] = 0x07;
  config_[1] = 0xD2;
  config_[2] = 10;
}

void KopModule::setIdentification(uint16_t modelIndex, uint16_t firmware, uint16_t version2,
                                  std::array<uint8_t, 5> serial, uint8_t flagA, uint8_t valueB,
                                  uint8_t flagC) {
  std::lock_guard<std::mutex> l(mutex());
  modelIndex_ = modelIndex;
  firmware_ = firmware;
  version2_ = version2;
  serial_ = serial;
  flagA_ = flagA;
  valueB_ = valueB;
  flagC_ = flagC;
}

void KopModule::setAlarms(uint8_t first, uint8_t second) {
  std::lock_guard<std::mutex> l(mutex());
  alarm1_ = first;
  alarm2_ = second;
}

void KopModule::setStatusC(uint8_t value) {
  std::lock_guard<std::mutex> l(mutex());
  statusC_ = value;
}

void KopModule::setConfigByte(unsigned frameByte, uint8_t value) {
  std::lock_guard<std::mutex> l(mutex());
  if (frameByte >= kFirstByte && frameByte <= kLastByte) config_[frameByte - kFirstByte] = value;
}

uint8_t KopModule::configByte(unsigned frameByte) const {
  std::lock_guard<std::mutex> l(mutex());
  return (frameByte >= kFirstByte && frameByte <= kLastByte) ? config_[frameByte - kFirstByte] : 0;
}

std::vector<uint8_t> KopModule::identification() const {
  std::vector<uint8_t> d{kTypeCode};
  putWord(d, modelIndex_);
  putWord(d, firmware_);
  putWord(d, version2_);
  d.insert(d.end(), serial_.begin(), serial_.end());
  d.push_back(flagA_);
  d.push_back(valueB_);
  d.push_back(flagC_);
  return d;
}

std::vector<uint8_t> KopModule::status() const { return {alarm1_, alarm2_, statusC_}; }

std::vector<uint8_t> KopModule::alarms() const { return {alarm1_, alarm2_}; }

std::vector<uint8_t> KopModule::configuration() const { return std::vector<uint8_t>(config_.begin(), config_.end()); }

bool KopModule::apply(const std::vector<uint8_t>& data) {
  for (const Target& t : kTargets) {
    if (t.code != data[0]) continue;
    if (data.size() != 1 + t.count) return false;
    for (unsigned i = 0; i < t.count; ++i) config_[t.frameByte - kFirstByte + i] = data[1 + i];
    return true;
  }
  return false;
}

}  // namespace models
}  // namespace rack
