/*
 * Simulated RF detector that answers rack frames. The setters store identification, level source,
 * temperature, state and misbehaviour flags under the module's mutex, and the accessors return
 * copies of what the controller last set. answer records each request, picks the reply data by
 * frame type (status, identification or a setting acknowledgement) and wraps it with reply. status
 * asks the level source about the input settings that the last sub-command 1 stored. answer and
 * the two private builders take no lock themselves.
 */
#include "rfdetector/detector_module.h"

#include <mutex>

namespace rfdetector {

DetectorModule::DetectorModule() : rack::Module(rack::kBroadcast) {}

void DetectorModule::setIdentification(uint16_t modelId, uint16_t firmware, const std::string& modelText) {
  std::lock_guard<std::mutex> l(mutex());
  modelId_ = modelId;
  firmware_ = firmware;
  modelText_ = modelText;
}
void DetectorModule::setLevelSource(LevelSource source) {
  std::lock_guard<std::mutex> l(mutex());
  source_ = std::move(source);
}
void DetectorModule::setTemperature(uint16_t halfDegrees) {
  std::lock_guard<std::mutex> l(mutex());
  temperature_ = halfDegrees;
}
void DetectorModule::setState(uint8_t state, uint8_t alarms) {
  std::lock_guard<std::mutex> l(mutex());
  state_ = state;
  alarms_ = alarms;
}
void DetectorModule::setShortAnswers(bool on) {
  std::lock_guard<std::mutex> l(mutex());
  short_ = on;
}
void DetectorModule::setWrongType(bool on) {
  std::lock_guard<std::mutex> l(mutex());
  wrongType_ = on;
}
DetectorModule::Input DetectorModule::input() const {
  std::lock_guard<std::mutex> l(mutex());
  return input_;
}
std::vector<uint8_t> DetectorModule::outputSettings() const {
  std::lock_guard<std::mutex> l(mutex());
  return output_;
}
int DetectorModule::unitModel() const {
  std::lock_guard<std::mutex> l(mutex());
  return model_;
}
std::vector<rack::Frame> DetectorModule::requests() const {
  std::lock_guard<std::mutex> l(mutex());
  return requests_;
}
size_t DetectorModule::statusReads() const {
  std::lock_guard<std::mutex> l(mutex());
  return statusReads_;
}

namespace {
void put16(std::vector<uint8_t>& v, uint16_t w) {
  v.push_back(uint8_t(w >> 8));
  v.push_back(uint8_t(w));
}
}  // namespace

std::vector<uint8_t> DetectorModule::status() const {
  std::optional<Levels> levels;
  if (source_) levels = source_(input_.frequency, input_.kind, input_.input);
  else levels = Levels();
  const Levels l = levels.value_or(Levels{0, 0, 0, 0});
  // Alarm bit 0x01 is added to the stored alarms only when there is no carrier, for example stored
  // alarms 0x04 with no carrier give 0x05.
  std::vector<uint8_t> d{state_, uint8_t(alarms_ | (levels ? 0 : 0x01))};
  put16(d, l.loopVoltage);
  put16(d, l.rfVoltage);
  put16(d, l.loopLevel);
  put16(d, l.rfLevel);
  put16(d, temperature_);
  // The full status is 12 bytes: state, alarms and five 16-bit words. Short answers keep 6 bytes:
  // state, alarms, loop voltage and RF voltage.
  if (short_) d.resize(6);
  return d;
}

std::vector<uint8_t> DetectorModule::identification() const {
  std::vector<uint8_t> d{0};
  put16(d, modelId_);
  put16(d, firmware_);
  d.push_back(0);
  // The model text is cut or zero-padded to exactly eight bytes, so the full answer is 1+2+2+1+8 =
  // 14 bytes. The short answer is cut to 8.
  for (size_t i = 0; i < 8; ++i) d.push_back(i < modelText_.size() ? uint8_t(modelText_[i]) : uint8_t(0));
  if (short_) d.resize(8);
  return d;
}

std::vector<rack::Frame> DetectorModule::answer(const rack::Frame& request) {
  requests_.push_back(request);
  std::vector<uint8_t> data;
  const std::vector<uint8_t>& q = request.data;
  switch (request.type) {
    case 0:
      ++statusReads_;
      data = status();
      break;
    case 1:
      break;
    case 3:
      if (q.empty()) return {};
      // Sub-command 1 needs six bytes: a three-byte big-endian frequency, then kind and input. A
      // shorter request falls through to silence.
      if (q[0] == 1 && q.size() >= 6) {
        input_.frequency = uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
        input_.kind = q[4];
        input_.input = q[5];
      } else if (q[0] == 2) {
        // The stored output settings include the sub-command byte itself.
        output_ = q;
      } else if (q[0] == 4 && q.size() >= 2) {
        model_ = q[1];
      } else {
        // An unknown sub-command, or one that is too short, gets no answer.
        return {};
      }
      data = {q[0]};
      break;
    case 4:
      data = identification();
      break;
    default:
      return {};
  }
  rack::Frame a = reply(request, data);
  // The wrong type turns type-3 answers into type 0 and every other answer into type 3.
  if (wrongType_) a.type = request.type == 3 ? 0 : 3;
  return {a};
}

}  // namespace rfdetector
