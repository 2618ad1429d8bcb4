/*
 * Answers requests for the direct-drive models. answer logs each request, picks the payload by
 * frame type and wraps it with reply. Commands pass through the wrong-echo table and then the
 * model's apply, and a command that is applied is recorded with noteWrite. The accessors and
 * setters take mutex() themselves; answer and the payload helpers take no lock.
 */
#include "rack/models/direct_module.h"

#include "rack/codes.h"

namespace rack {
namespace models {

namespace {
constexpr size_t kMaxRequests = 10000;
}  // namespace

std::vector<Frame> DirectModule::answer(const Frame& request) {
  // Once 10000 requests are logged, the oldest 5000 are dropped, so the log stays bounded and
  // keeps the recent half.
  if (requests_.size() >= kMaxRequests) requests_.erase(requests_.begin(), requests_.begin() + kMaxRequests / 2);
  requests_.push_back(request);
  switch (request.type) {
    case codes::kTramaIdentificacion: return {reply(request, identification())};
    case codes::kTramaEstado: return {reply(request, status())};
    case codes::kTramaAlarmas: return {reply(request, alarms())};
    case codes::kTramaConfiguracion: return {reply(request, configuration())};
    case codes::kTramaOrden: {
      if (request.data.empty()) return {};
      const uint8_t code = request.data[0];
      if (code == codes::kCmdLeePrimera) {
        // The requested information type is echoed back, or 0 when the request carries none.
        const uint8_t type = request.data.size() > 1 ? request.data[1] : 0;
        return {reply(request, {codes::kCmdLeeFin, type})};
      }
      auto wrong = wrongEcho_.find(code);
      // The wrong echo is sent in place of the acknowledgement and before apply, so the command
      // changes no state and no write is noted.
      if (wrong != wrongEcho_.end()) return {reply(request, {wrong->second})};
      if (code == codes::kCmdLed) return {reply(request, {code})};
      // An unknown or malformed command gets no answer, though it stays in the request log.
      if (!apply(request.data)) return {};
      noteWrite(code, std::vector<uint8_t>(request.data.begin() + 1, request.data.end()));
      return {reply(request, {code})};
    }
    default: return {};
  }
}

std::vector<Frame> DirectModule::requests() const {
  std::lock_guard<std::mutex> l(mutex());
  return requests_;
}

std::vector<std::vector<uint8_t>> DirectModule::commands() const {
  std::lock_guard<std::mutex> l(mutex());
  std::vector<std::vector<uint8_t>> c;
  for (const Frame& f : requests_)
    if (f.type == codes::kTramaOrden) c.push_back(f.data);
  return c;
}

size_t DirectModule::countOfType(uint8_t type) const {
  std::lock_guard<std::mutex> l(mutex());
  size_t n = 0;
  for (const Frame& f : requests_) n += f.type == type;
  return n;
}

void DirectModule::clearRequests() {
  std::lock_guard<std::mutex> l(mutex());
  requests_.clear();
}

void DirectModule::setWrongEcho(uint8_t code, uint8_t echo) {
  std::lock_guard<std::mutex> l(mutex());
  wrongEcho_[code] = echo;
}

void DirectModule::clearWrongEchoes() {
  std::lock_guard<std::mutex> l(mutex());
  wrongEcho_.clear();
}

void DirectModule::setAlarms(uint8_t first, uint8_t second) {
  std::lock_guard<std::mutex> l(mutex());
  alarms_ = {{first, second}};
}

void DirectModule::setConfigByte(unsigned frameByte, uint8_t value) {
  std::lock_guard<std::mutex> l(mutex());
  // The lower-bound test comes first, so the unsigned subtraction cannot wrap.
  if (frameByte >= kFirstConfigByte && frameByte - kFirstConfigByte < config_.size())
    config_[frameByte - kFirstConfigByte] = value;
}

uint8_t DirectModule::configByte(unsigned frameByte) const {
  std::lock_guard<std::mutex> l(mutex());
  return (frameByte >= kFirstConfigByte && frameByte - kFirstConfigByte < config_.size())
             ? config_[frameByte - kFirstConfigByte]
             : 0;
}

std::vector<uint8_t> DirectModule::alarms() const { return {alarms_[0], alarms_[1]}; }

std::vector<uint8_t> DirectModule::configuration() const { return config_; }

void DirectModule::storeTarget(const ConfigTarget& t, const std::vector<uint8_t>& data) {
  // Value bytes start after the code: a target {6, 13, 2} copies data[1] and data[2] into
  // config_[7] and config_[8].
  for (unsigned i = 0; i < t.count; ++i) config_[t.frameByte - kFirstConfigByte + i] = data[1 + i];
}

}  // namespace models
}  // namespace rack
