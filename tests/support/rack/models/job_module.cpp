#include "rack/models/job_module.h"

namespace rack {
namespace models {

JobModule::JobModule(uint32_t address, uint16_t modelIndex, uint16_t firmware)
    : DirectModule(address), modelIndex_(modelIndex), firmware_(firmware) {}

void JobModule::setIdentification(uint16_t modelIndex, uint16_t firmware, uint8_t flagA, bool ownName,
                                  const std::string& text) {
  std::lock_guard<std::mutex> l(mutex());
  modelIndex_ = modelIndex;
  firmware_ = firmware;
  flagA_ = flagA;
  ownName_ = ownName;
  text_ = text.substr(0, 8);
}

void JobModule::setAlarms(uint8_t first, uint8_t second) {
  std::lock_guard<std::mutex> l(mutex());
  alarm1_ = first;
  alarm2_ = second;
}

void JobModule::setConfigByte(unsigned frameByte, uint8_t value) {
  std::lock_guard<std::mutex> l(mutex());
  if (frameByte >= kFirstByte && frameByte <= kLastByte) config_[frameByte - kFirstByte] = value;
}

std::vector<uint8_t> JobModule::identification() const {
  std::vector<uint8_t> d{kTypeCode};
  putWord(d, modelIndex_);
  putWord(d, firmware_);
  d.push_back(flagA_);
  d.push_back(ownName_ ? 1 : 0);
  for (size_t i = 0; i < 8; ++i) d.push_back(i < text_.size() ? uint8_t(text_[i]) : 0);
  return d;
}

std::vector<uint8_t> JobModule::status() const { return std::vector<uint8_t>(config_.begin(), config_.end()); }

std::vector<uint8_t> JobModule::alarms() const { return {alarm1_, alarm2_}; }

std::vector<uint8_t> JobModule::configuration() const {
  return std::vector<uint8_t>(config_.begin(), config_.end());
}

bool JobModule::apply(const std::vector<uint8_t>& data) { return data.size() == 1 && data[0] == kSoftReset; }

}  // namespace models
}  // namespace rack
