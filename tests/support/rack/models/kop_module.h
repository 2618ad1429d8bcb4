// Simulated KOP module (type code 8).
//
// Identification: kind 8, model index, firmware word, second version word,
// five serial-number bytes, flags A, B and C. Status: the two alarm bytes and
// status C; alarms: the two alarm bytes. Configuration: frame bytes 6..18
// (frequency word, attenuation, then one byte per parameter). Commands 1 to
// 11 write their value bytes into the configuration, so the next read
// reports them.
#pragma once
#include <array>

#include "rack/models/direct_module.h"
#include "tralun/modulos/kop_codec.h"

namespace rack {
namespace models {

class KopModule : public DirectModule {
 public:
  // Configuration bytes held: frame bytes kFirstConfigByte..18.
  static constexpr unsigned kLastByte = 18;

  explicit KopModule(uint32_t address, uint16_t modelIndex = 0, uint16_t firmware = 0x0102);

  void setIdentification(uint16_t modelIndex, uint16_t firmware, uint16_t version2,
                         std::array<uint8_t, 5> serial, uint8_t flagA, uint8_t valueB, uint8_t flagC);
  void setStatusC(uint8_t value);

  // Its configuration parameters as the controller decodes and stores them
  // (KOP_10 .. KOP_21; KOP_19 only with flag C set, the controller keeping
  // its own value otherwise).
  std::vector<std::pair<std::string, std::string>> reportedValues() const override;

 protected:
  std::vector<uint8_t> identification() const override;
  std::vector<uint8_t> status() const override;
  bool apply(const std::vector<uint8_t>& data) override;

 private:
  uint16_t modelIndex_;
  uint16_t firmware_;
  uint16_t version2_ = 0x0001;
  std::array<uint8_t, 5> serial_{{0x00, 0x00, 0x01, 0x23, 0x45}};
  uint8_t flagA_ = 0, valueB_ = 0, flagC_ = 0;
  uint8_t statusC_ = 0;
};

}  // namespace models
}  // namespace rack
