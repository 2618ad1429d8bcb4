#include "rack/models/wud_module.h"

namespace rack {
namespace models {

namespace {
// Where each command's value bytes go in the configuration answer.
struct Target {
  uint8_t code;
  unsigned frameByte;
  unsigned count;
};
const Target kTargets[] = {{1, 6, 6},   {2, 12, 6},  {3, 18, 1},  {4, 19, 1},  {5, 20, 1},
                           {9, 24, 1},  {15, 22, 2}, {16, 25, 1}, {18, 26, 1}, {19, 27, 1}};
}  // namespace

WudModule::WudModule(uint32_t address, uint16_t modelIndex, uint16_t firmware)
    : DirectModule(address), modelIndex_(modelIndex), firmware_(firmware) {
  // Input 471250 kHz, output 500000 kHz (250 kHz steps), attenuation byte 64,
  // level code 24, value K 4; the rest 0.
  config_ = {{0x1A, 0x6D, 0x8D, 0x24, 0xE8, 0x8E,   // 6..11
              0x24, 0xE8, 0x8E, 0x1A, 0xE0, 0x8D,   // 12..17
              64, 0, 0, 0, 0x00, 0x18, 0, 0, 4, 0}};  // 18..27
}

void WudModule::setIdentification(uint16_t modelIndex, uint16_t firmware, uint8_t flagA, bool ownName,
                                  const std::string& text) {
  std::lock_guard<std::mutex> l(mutex());
  modelIndex_ = modelIndex;
  firmware_ = firmware;
  flagA_ = flagA;
  ownName_ = ownName;
  text_ = text.substr(0, 8);
}

void WudModule::setStatusBytes(uint8_t first, uint8_t second) {
  std::lock_guard<std::mutex> l(mutex());
  status1_ = first;
  status2_ = second;
}

void WudModule::setLongConfiguration(bool on) {
  std::lock_guard<std::mutex> l(mutex());
  long_ = on;
}

void WudModule::setConfigByte(unsigned frameByte, uint8_t value) {
  std::lock_guard<std::mutex> l(mutex());
  if (frameByte >= kFirstByte && frameByte <= kLastByte) config_[frameByte - kFirstByte] = value;
}

uint8_t WudModule::configByte(unsigned frameByte) const {
  std::lock_guard<std::mutex> l(mutex());
  return (frameByte >= kFirstByte && frameByte <= kLastByte) ? config_[frameByte - kFirstByte] : 0;
}

std::array<uint8_t, 2> WudModule::bandCode() const {
  std::lock_guard<std::mutex> l(mutex());
  return bandCode_;
}

std::vector<uint8_t> WudModule::identification() const {
  std::vector<uint8_t> d{kTypeCode};
  putWord(d, modelIndex_);
  putWord(d, firmware_);
  d.push_back(flagA_);
  d.push_back(ownName_ ? 1 : 0);
  for (size_t i = 0; i < 8; ++i) d.push_back(i < text_.size() ? uint8_t(text_[i]) : 0);
  return d;
}

std::vector<uint8_t> WudModule::status() const { return {status1_, status2_}; }

std::vector<uint8_t> WudModule::alarms() const { return {status1_, status2_}; }

std::vector<uint8_t> WudModule::configuration() const {
  const unsigned last = long_ ? kLastByte : kLastShortByte;
  return std::vector<uint8_t>(config_.begin(), config_.begin() + (last - kFirstByte + 1));
}

bool WudModule::apply(const std::vector<uint8_t>& data) {
  if (data[0] == kSoftReset) return data.size() == 1;
  for (const Target& t : kTargets) {
    if (t.code != data[0]) continue;
    // Command 19 carries the level code after value L.
    const unsigned extra = t.code == 19 ? 2 : 0;
    if (data.size() != 1 + t.count + extra) return false;
    for (unsigned i = 0; i < t.count; ++i) config_[t.frameByte - kFirstByte + i] = data[1 + i];
    if (extra) bandCode_ = {{data[2], data[3]}};
    return true;
  }
  return false;
}

}  // namespace models
}  // namespace rack
