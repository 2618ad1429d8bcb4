// Simulated WUD frequency converter (type code 29).
//
// Identification: as the JOB modules, kind 29. Status and alarms: two bytes.
// Configuration: frame bytes 6..27 (22 data bytes), or only 6..24 (19 data
// bytes) while the long configuration is off:
//   6..11  input synthesiser (the bytes of command 1)
//   12..17 output synthesiser (the bytes of command 2)
//   18 attenuation (command 3), 19 value H (4), 20 value G (5), 21 unused,
//   22..23 level code (15), 24 value I (9), 25 value J (16), 26 value K (18),
//   27 value L (19; the level code of that command is kept apart).
// The soft reset (command 17) is acknowledged.
#pragma once
#include <array>

#include "rack/models/named_module.h"
#include "tralun/modulos/wud_tablas.h"

namespace rack {
namespace models {

class WudModule : public NamedModule {
 public:
  static constexpr unsigned kLastByte = 27;
  static constexpr unsigned kLastShortByte = 24;

  // Firmware 0x0104 (260): the newer synthesiser fields.
  explicit WudModule(uint32_t address, uint16_t modelIndex = 1, uint16_t firmware = 0x0104);

  // The two bytes answered to both the status and the alarm reads.
  void setStatusBytes(uint8_t first, uint8_t second) { setAlarms(first, second); }
  void setLongConfiguration(bool on);
  // Level code carried by the last command 19 (high byte, low byte).
  std::array<uint8_t, 2> bandCode() const;

 protected:
  std::vector<uint8_t> status() const override;
  std::vector<uint8_t> configuration() const override;
  bool apply(const std::vector<uint8_t>& data) override;

 private:
  bool long_ = true;
  std::array<uint8_t, 2> bandCode_{{0, 0}};
};

}  // namespace models
}  // namespace rack
