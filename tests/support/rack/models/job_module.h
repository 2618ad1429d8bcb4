// Simulated JOB module (type code 37).
//
// Identification: kind 37, model index, firmware word, flag A, the own-name
// flag and up to 8 characters of model text. Alarms: two bytes. Status and
// configuration share frame bytes 6..12: channel word, values B, C, E, mode D
// and value F. The module takes no parameter commands; it acknowledges its
// soft reset (command 9).
#pragma once
#include <array>
#include <string>

#include "rack/models/direct_module.h"

namespace rack {
namespace models {

class JobModule : public DirectModule {
 public:
  static constexpr uint8_t kTypeCode = 37;
  static constexpr uint8_t kSoftReset = 9;
  static constexpr unsigned kFirstByte = 6;
  static constexpr unsigned kLastByte = 12;

  explicit JobModule(uint32_t address, uint16_t modelIndex = 0, uint16_t firmware = 0x0103);

  void setIdentification(uint16_t modelIndex, uint16_t firmware, uint8_t flagA, bool ownName,
                         const std::string& text);
  void setAlarms(uint8_t first, uint8_t second);
  // Status and configuration frame byte 6..12.
  void setConfigByte(unsigned frameByte, uint8_t value);

 protected:
  std::vector<uint8_t> identification() const override;
  std::vector<uint8_t> status() const override;
  std::vector<uint8_t> alarms() const override;
  std::vector<uint8_t> configuration() const override;
  bool apply(const std::vector<uint8_t>& data) override;

 private:
  uint16_t modelIndex_;
  uint16_t firmware_;
  uint8_t flagA_ = 0;
  bool ownName_ = false;
  std::string text_;
  uint8_t alarm1_ = 0, alarm2_ = 0;
  std::array<uint8_t, kLastByte - kFirstByte + 1> config_{{0x00, 30, 0, 0, 60, 0, 0}};
};

}  // namespace models
}  // namespace rack
