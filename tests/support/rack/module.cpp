/*
 * Gives every simulated module its answer framing and a bounded log of the changes it took, and
 * adds a module that answers from preset payloads. reply() copies the request's type and sequence
 * number and picks the framing from the module's mode; noteWrite() and noteTransfer() append to a
 * log that takeChanges() empties. CannedModule::answer() records each request and picks its
 * payload from queued command answers, then per-command answers, then built-in defaults, then
 * per-frame-type answers. The functions that touch shared state other than the setters and getters
 * expect the caller to hold mutex().
 */
#include "rack/module.h"

#include "rack/codes.h"

#include <algorithm>

namespace rack {

namespace {
// Records kept per module (a long-running rack forgets the oldest).
constexpr size_t kMaxRecords = 10000;

// At the cap of 10000 the oldest 5000 frames are dropped in one step, so the vector holds 5001
// after the push and the next trimming comes 4999 records later.
void record(std::vector<Frame>& v, const Frame& f) {
  if (v.size() >= kMaxRecords) v.erase(v.begin(), v.begin() + kMaxRecords / 2);
  v.push_back(f);
}
}  // namespace

Frame Module::reply(const Frame& request, std::vector<uint8_t> data) const {
  Frame f;
  f.type = request.type;
  f.seq = request.seq;
  f.address = address_;
  const Mode m = mode_;
  // FollowRequest copies the request's CRC flag, Crc8 always sets it, and Normal never does.
  f.crc8 = m == Mode::Crc8 || (m == Mode::FollowRequest && request.crc8);
  f.data = std::move(data);
  return f;
}

// Swapping with an empty vector hands back the log and leaves changes_ empty in one step, without
// copying the entries.
std::vector<Module::Change> Module::takeChanges() {
  std::vector<Change> c;
  c.swap(changes_);
  return c;
}

void Module::noteWrite(uint8_t code, std::vector<uint8_t> value) {
  // A module driven without a rack keeps only the latest changes.
  if (changes_.size() >= kMaxRecords) changes_.erase(changes_.begin(), changes_.begin() + kMaxRecords / 2);
  Change c;
  c.code = code;
  c.value = std::move(value);
  changes_.push_back(std::move(c));
}

void Module::noteTransfer(uint8_t type, uint32_t size) {
  if (changes_.size() >= kMaxRecords) changes_.erase(changes_.begin(), changes_.begin() + kMaxRecords / 2);
  Change c;
  c.kind = Change::Kind::Transfer;
  c.code = type;
  c.size = size;
  changes_.push_back(std::move(c));
}

CannedModule::CannedModule(uint32_t address, uint8_t typeCode, uint16_t subModel) : Module(address) {
  // The sub-model is split high byte first: 0x0102 gives the identification payload [typeCode, 1,
  // 2].
  byType_[codes::kTramaIdentificacion] = {typeCode, uint8_t(subModel >> 8), uint8_t(subModel)};
}

void CannedModule::setAnswer(uint8_t frameType, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  byType_[frameType] = std::move(data);
}

void CannedModule::setCommandAnswer(uint8_t command, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  byCommand_[command] = std::move(data);
}

void CannedModule::queueCommandAnswer(uint8_t command, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  queued_[command].push_back(std::move(data));
}

std::vector<Frame> CannedModule::requests() const {
  std::lock_guard<std::mutex> l(mutex());
  return requests_;
}

std::vector<Frame> CannedModule::broadcasts() const {
  std::lock_guard<std::mutex> l(mutex());
  return broadcasts_;
}

// A command frame is answered from the first source that has something: a queued answer (used
// once, oldest first), then the answer set for the command, then the built-in defaults; any other
// frame type gets its set answer or empty data.
std::vector<Frame> CannedModule::answer(const Frame& request) {
  record(requests_, request);
  if (request.type == codes::kTramaOrden && !request.data.empty()) {
    const uint8_t command = request.data[0];
    auto q = queued_.find(command);
    if (q != queued_.end() && !q->second.empty()) {
      std::vector<uint8_t> data = std::move(q->second.front());
      q->second.pop_front();
      return {reply(request, std::move(data))};
    }
    auto c = byCommand_.find(command);
    if (c != byCommand_.end()) return {reply(request, c->second)};
    if (command == codes::kCmdLeePrimera) {
      std::vector<uint8_t> end{codes::kCmdLeeFin};
      // The end-of-data answer repeats only the request's second byte: [0x83, 0x0B, 0x00] gives
      // [0x82, 0x0B], and a one-byte request gives just [0x82].
      if (request.data.size() > 1) end.push_back(request.data[1]);
      return {reply(request, end)};
    }
    // The echo takes at most two bytes, so a one-byte command is echoed as one byte.
    return {reply(request, std::vector<uint8_t>(request.data.begin(),
                                                request.data.begin() + std::min<size_t>(2, request.data.size())))};
  }
  auto t = byType_.find(request.type);
  return {reply(request, t != byType_.end() ? t->second : std::vector<uint8_t>())};
}

void CannedModule::broadcast(const Frame& frame) { record(broadcasts_, frame); }

}  // namespace rack
