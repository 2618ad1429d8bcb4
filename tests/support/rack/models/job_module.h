// Simulated JOB module (type code 37).
//
// Identification: kind 37, model index, firmware word, flag A, the own-name
// flag and up to 8 characters of model text. Alarms: two bytes. Status and
// configuration share frame bytes 6..12: channel word, values B, C, E, mode D
// and value F. The module takes no parameter commands; it acknowledges its
// soft reset (command 9).
#pragma once
#include "rack/models/named_module.h"
#include "tralun/modulos/job_codec.h"

namespace rack {
namespace models {

class JobModule : public NamedModule {
 public:
  static constexpr unsigned kLastByte = 12;

  explicit JobModule(uint32_t address, uint16_t modelIndex = 0, uint16_t firmware = 0x0103);

 protected:
  std::vector<uint8_t> status() const override;
  bool apply(const std::vector<uint8_t>& data) override;
};

}  // namespace models
}  // namespace rack
