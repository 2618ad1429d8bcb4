#include "rack/models/wud_module.h"

namespace rack {
namespace models {

namespace {
// Where each command's value bytes go in the configuration answer.
const DirectModule::ConfigTarget kTargets[] = {{1, 6, 6},  {2, 12, 6},  {3, 18, 1},  {4, 19, 1},  {5, 20, 1},
                                               {9, 24, 1}, {15, 22, 2}, {16, 25, 1}, {18, 26, 1}, {19, 27, 1}};
}  // namespace

WudModule::WudModule(uint32_t address, uint16_t modelIndex, uint16_t firmware)
    // Input 471250 kHz, output 500000 kHz (250 kHz steps), attenuation byte 64,
    // level code 24, value K 4; the rest 0.
    : NamedModule(address, uint8_t(norva_modules::wud::kTipoModulo), modelIndex, firmware,
                  {0x1A, 0x6D, 0x8D, 0x24, 0xE8, 0x8E,     // 6..11
                   0x24, 0xE8, 0x8E, 0x1A, 0xE0, 0x8D,     // 12..17
                   64, 0, 0, 0, 0x00, 0x18, 0, 0, 4, 0}) {  // 18..27
  static_assert(kLastByte - kFirstConfigByte + 1 == 22, "frame bytes 6..27");
}

void WudModule::setLongConfiguration(bool on) {
  std::lock_guard<std::mutex> l(mutex());
  long_ = on;
}

std::array<uint8_t, 2> WudModule::bandCode() const {
  std::lock_guard<std::mutex> l(mutex());
  return bandCode_;
}

std::vector<uint8_t> WudModule::status() const { return alarms(); }

std::vector<uint8_t> WudModule::configuration() const {
  const unsigned last = long_ ? kLastByte : kLastShortByte;
  return std::vector<uint8_t>(configBytes().begin(), configBytes().begin() + (last - kFirstConfigByte + 1));
}

bool WudModule::apply(const std::vector<uint8_t>& data) {
  if (data[0] == norva_modules::wud::kCodigoResetSoft) return data.size() == 1;
  const ConfigTarget* t = findTarget(kTargets, data[0]);
  if (!t) return false;
  // Command 19 carries the level code after value L.
  const unsigned extra = t->code == 19 ? 2 : 0;
  if (data.size() != 1 + t->count + extra) return false;
  storeTarget(*t, data);
  if (extra) bandCode_ = {{data[2], data[3]}};
  return true;
}

}  // namespace models
}  // namespace rack
