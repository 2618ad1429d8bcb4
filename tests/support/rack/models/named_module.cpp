/*
 * Keeps the identification fields, set under the module's mutex, and packs them into an answer:
 * type code, then model index and firmware as words, flag A, the own-name byte (1 or 0), and eight
 * text bytes, zero-padded.
 */
#include "rack/models/named_module.h"

namespace rack {
namespace models {

void NamedModule::setIdentification(uint16_t modelIndex, uint16_t firmware, uint8_t flagA, bool ownName,
                                    const std::string& text) {
  std::lock_guard<std::mutex> l(mutex());
  modelIndex_ = modelIndex;
  firmware_ = firmware;
  flagA_ = flagA;
  ownName_ = ownName;
  text_ = text.substr(0, 8);
}

std::vector<uint8_t> NamedModule::identification() const {
  std::vector<uint8_t> d{typeCode_};
  putWord(d, modelIndex_);
  putWord(d, firmware_);
  d.push_back(flagA_);
  d.push_back(ownName_ ? 1 : 0);
  for (size_t i = 0; i < 8; ++i) d.push_back(i < text_.size() ? uint8_t(text_[i]) : 0);
  return d;
}

}  // namespace models
}  // namespace rack
