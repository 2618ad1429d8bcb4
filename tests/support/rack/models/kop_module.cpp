/*
 * KopModule supplies DirectModule's payloads from its own fields. Identification comes from the
 * values last set, status is the two alarm bytes plus statusC_, and commands are applied through
 * the kTargets table into the configuration bytes. reportedValues wraps the configuration answer
 * in a frame and runs the controller's KOP codec over it, so a test can compare the result with
 * what the controller stores. The setters take mutex().
 */
#include "rack/models/kop_module.h"

namespace rack {
namespace models {

namespace {
// Where each command's value bytes go in the configuration answer.
const DirectModule::ConfigTarget kTargets[] = {{1, 6, 2},  {2, 8, 1},  {11, 9, 1}, {3, 10, 1},
                                               {4, 11, 1}, {5, 12, 1}, {6, 13, 2}, {7, 15, 1},
                                               {8, 16, 1}, {9, 17, 1}, {10, 18, 1}};

// 12550 (0x07 0xD2 is 125 * 100 + 2 * 25) and a mid attenuation; the rest 0.
std::vector<uint8_t> initialConfig() {
  // Thirteen bytes, one for each frame byte 6..18.
  std::vector<uint8_t> c(KopModule::kLastByte - KopModule::kFirstConfigByte + 1, 0);
  c[0] = 0x07;
  c[1] = 0xD2;
  c[2] = 10;
  return c;
}
}  // namespace

KopModule::KopModule(uint32_t address, uint16_t modelIndex, uint16_t firmware)
    : DirectModule(address, initialConfig()), modelIndex_(modelIndex), firmware_(firmware) {}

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

void KopModule::setStatusC(uint8_t value) {
  std::lock_guard<std::mutex> l(mutex());
  statusC_ = value;
}

std::vector<uint8_t> KopModule::identification() const {
  std::vector<uint8_t> d{uint8_t(norva_modules::kop::kTipoModulo)};
  putWord(d, modelIndex_);
  putWord(d, firmware_);
  putWord(d, version2_);
  d.insert(d.end(), serial_.begin(), serial_.end());
  d.push_back(flagA_);
  d.push_back(valueB_);
  d.push_back(flagC_);
  return d;
}

std::vector<std::pair<std::string, std::string>> KopModule::reportedValues() const {
  namespace kop = norva_modules::kop;
  std::lock_guard<std::mutex> l(mutex());
  // The configuration answer as it goes out, read by the controller's codec.
  const std::vector<uint8_t> config = configuration();
  // Six leading bytes put each configuration byte at its wire offset, with the length byte at
  // offset 5 as on the wire; the header fields stay 0.
  std::vector<unsigned char> frame(kFirstConfigByte, 0);
  frame[5] = static_cast<unsigned char>(config.size());
  frame.insert(frame.end(), config.begin(), config.end());
  kop::Valores valores{};
  kop::decodificaConfiguracion(norva_modules::RespuestaTrama(frame.data()), modelIndex_, flagC_ == 1, valores);
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < kop::kNumParametros; ++i) {
    if (i == kop::kKOP_19 && flagC_ != 1) continue;
    out.emplace_back(kop::parametros()[i].variable, std::to_string(valores[i]));
  }
  return out;
}

std::vector<uint8_t> KopModule::status() const { return {alarmBytes()[0], alarmBytes()[1], statusC_}; }

bool KopModule::apply(const std::vector<uint8_t>& data) {
  const ConfigTarget* t = findTarget(kTargets, data[0]);
  // The length must match exactly: code 1 needs three data bytes and code 2 needs two. An unknown
  // code or any other length returns false, and DirectModule then sends no answer.
  if (!t || data.size() != 1 + t->count) return false;
  storeTarget(*t, data);
  return true;
}

}  // namespace models
}  // namespace rack
