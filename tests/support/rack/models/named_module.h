// Direct-drive modules that name their model in their identification (JOB,
// WUD): kind, model index, firmware word, flag A, the own-name flag and up to
// 8 characters of model text, zero-padded.
#pragma once
#include <string>

#include "rack/models/direct_module.h"

namespace rack {
namespace models {

class NamedModule : public DirectModule {
 public:
  NamedModule(uint32_t address, uint8_t typeCode, uint16_t modelIndex, uint16_t firmware,
              std::vector<uint8_t> config)
      : DirectModule(address, std::move(config)), typeCode_(typeCode), modelIndex_(modelIndex), firmware_(firmware) {}

  // `text` is cut to 8 characters.
  void setIdentification(uint16_t modelIndex, uint16_t firmware, uint8_t flagA, bool ownName,
                         const std::string& text);

 protected:
  std::vector<uint8_t> identification() const override;

 private:
  const uint8_t typeCode_;
  uint16_t modelIndex_;
  uint16_t firmware_;
  uint8_t flagA_ = 0;
  bool ownName_ = false;
  std::string text_;
};

}  // namespace models
}  // namespace rack
