/*
 * Answers each request from state that the setters write under mutex(). answer() records the
 * request, runs the onRequest hook, then dispatches on frame type and, for commands, on the code.
 * Silencing and wrong echoes are checked before reads, details, clock, transfers and writes, so
 * neither lets such a code change any state. transfers_ keeps every transfer; only its last entry,
 * if neither complete nor refused, takes blocks and the end. Information reads share one cursor
 * across requests (readOpen_, readType_, readOffset_). Parameter writes patch configuration_, so
 * the next configuration answer reports them.
 */
#include "rack/models/rvz620_module.h"

#include <algorithm>
#include <mutex>

namespace rack {
namespace models {

namespace {
constexpr uint8_t kStatus = 0;
constexpr uint8_t kConfiguration = 1;
constexpr uint8_t kAlarms = 2;
constexpr uint8_t kCommand = 3;
constexpr uint8_t kIdentification = 4;
// kBlock and kEnd share their values with kReadNext and kReadLast, so answer() tells a read step
// from a data block by readOpen_ and a two-byte frame.
constexpr uint8_t kBegin = 0x80, kBlock = 0x81, kEnd = 0x82;
constexpr uint8_t kTuning = 0x22;
constexpr uint8_t kTuningGroup = 0x01;
constexpr uint8_t kReadFirst = 0x83, kReadNext = 0x81, kReadLast = 0x82;
constexpr uint8_t kDetail = 0x24;
constexpr uint8_t kClock = 0x17;
// A 600-byte read is answered in chunks of 253, 253 and 94 bytes, then [0x82, type].
constexpr size_t kReadChunk = 253;
// Once this many requests are kept, the oldest 5000 are dropped before the next one is recorded.
constexpr size_t kMaxRequests = 10000;

// One-byte parameters and the configuration frame byte that carries each.
const std::map<uint8_t, unsigned> kByteOf = {
    {0x04, 13}, {0x08, 23}, {0x09, 24}, {0x0A, 25}, {0x0B, 26}, {0x0C, 27}, {0x0D, 28},
    {0x0E, 29}, {0x0F, 30}, {0x10, 31}, {0x11, 32}, {0x18, 33},
};

// High byte first.
void put16(std::vector<uint8_t>& v, uint16_t w) {
  v.push_back(uint8_t(w >> 8));
  v.push_back(uint8_t(w));
}
}  // namespace

// The configuration starts as 38 zero bytes (frame bytes 6 to 43), so every one-byte parameter of
// kByteOf, up to frame byte 33 at index 27, lands inside it without growing it.
Rvz620Module::Rvz620Module(uint32_t address)
    : Module(address),
      identification_(identification(25, 0, 0x0303, 0x0101, "SERIAL000001", "", 0x0102, 4)),
      status_{0x00, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00},
      configuration_(44 - kFirstConfigByte, 0) {}

bool Rvz620Module::isReceiverType(uint8_t typeCode) {
  static const std::set<uint8_t> kTypes = {3, 27, 2, 5, 6, 4, 15, 16, 7, 25, 23, 26, 24, 31};
  return kTypes.count(typeCode) != 0;
}

// The fixed part is 22 bytes: type, three words, 12 serial bytes, three flags. Without a name it
// is zero-padded to 35, so the third version always sits at frame byte 41. With a name, the name
// and its NUL come first, so for "ABC" the third version starts at data index 26.
std::vector<uint8_t> Rvz620Module::identification(uint8_t typeCode, uint16_t modelId, uint16_t firmware,
                                                  uint16_t version2, const std::string& serial,
                                                  const std::string& name, uint16_t version3, uint8_t level) {
  std::vector<uint8_t> d{typeCode};
  put16(d, modelId);
  put16(d, firmware);
  put16(d, version2);
  for (size_t i = 0; i < 12; ++i) d.push_back(i < serial.size() ? uint8_t(serial[i]) : 0);
  d.push_back(name.empty() ? 0 : 1);
  d.push_back(0);
  d.push_back(0);
  if (name.empty()) {
    d.resize(41 - 6, 0);  // the third version follows a 12-character field
  } else {
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(0);
  }
  put16(d, version3);
  d.push_back(level);
  return d;
}

void Rvz620Module::setIdentification(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  identification_ = std::move(data);
}
void Rvz620Module::setStatus(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  status_ = std::move(data);
}
void Rvz620Module::setAlarm(uint8_t alarm) {
  std::lock_guard<std::mutex> l(mutex());
  alarm_ = alarm;
}
void Rvz620Module::setConfiguration(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  configuration_ = std::move(data);
}
std::vector<uint8_t> Rvz620Module::configuration() const {
  std::lock_guard<std::mutex> l(mutex());
  return configuration_;
}
void Rvz620Module::setInformation(uint8_t type, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  information_[type] = std::move(data);
}
void Rvz620Module::setDetail(uint8_t kind, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  details_[kind] = std::move(data);
}
void Rvz620Module::setClock(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  clock_ = std::move(data);
}

std::vector<uint8_t> Rvz620Module::screen(uint8_t state, const std::vector<std::string>& texts, int count) {
  // The count is cut to one byte. texts {"Menu", "OK"} gives [state, 0, 2, 'M','e','n','u', 0,
  // 'O','K', 0].
  std::vector<uint8_t> d{state, 0, uint8_t(count < 0 ? texts.size() : size_t(count))};
  for (const std::string& t : texts) {
    d.insert(d.end(), t.begin(), t.end());
    d.push_back(0);
  }
  return d;
}

std::vector<uint8_t> Rvz620Module::clock(uint8_t state, LocalTime t) {
  return {state, t.hour, t.minute, t.second, t.day, t.month, t.yearSince1900};
}
// Offsets go out as 16-bit two's complement, so -60 becomes 0xFF 0xC4. The whole answer is 7 + 4 +
// 6 = 17 bytes.
std::vector<uint8_t> Rvz620Module::clock(uint8_t state, LocalTime t, int16_t before, int16_t after,
                                         LocalTime change) {
  std::vector<uint8_t> d = clock(state, t);
  put16(d, uint16_t(before));
  put16(d, uint16_t(after));
  d.insert(d.end(), {change.hour, change.minute, change.second, change.day, change.month, change.yearSince1900});
  return d;
}

// tm_mon counts from 0, hence the +1; tm_year already counts from 1900.
std::vector<uint8_t> Rvz620Module::validClock(time_t now) {
  struct tm local {};
  ::localtime_r(&now, &local);
  return clock(1, {uint8_t(local.tm_hour), uint8_t(local.tm_min), uint8_t(local.tm_sec), uint8_t(local.tm_mday),
                   uint8_t(local.tm_mon + 1), uint8_t(local.tm_year)});
}
std::vector<uint8_t> Rvz620Module::noValidTime() { return clock(0, {0, 0, 0, 0, 0, 0}); }

// Callers pass a non-empty frame. A 0x83 resets the cursor to its type, while a 0x81 continues
// readType_, yet each answer echoes the type byte of the request itself.
std::vector<uint8_t> Rvz620Module::information(const Frame& f) {
  const uint8_t type = f.data.size() >= 2 ? f.data[1] : 0;
  if (f.data[0] == kReadFirst) {
    readOpen_ = true;
    readType_ = type;
    readOffset_ = 0;
  }
  auto it = information_.find(readType_);
  const size_t size = it == information_.end() ? 0 : it->second.size();
  // Once the data is used up, or when none was learnt, the read closes. A further two-byte 0x81
  // then goes to transfer() instead.
  if (readOffset_ >= size) {
    readOpen_ = false;
    return {kReadLast, type};
  }
  const size_t n = std::min(kReadChunk, size - readOffset_);
  std::vector<uint8_t> d{kReadNext, type};
  d.insert(d.end(), it->second.begin() + long(readOffset_), it->second.begin() + long(readOffset_ + n));
  readOffset_ += n;
  return d;
}

void Rvz620Module::setTuningResult(uint8_t result) {
  std::lock_guard<std::mutex> l(mutex());
  tuningResult_ = result;
}
void Rvz620Module::setWrongEcho(uint8_t code, uint8_t echo) {
  std::lock_guard<std::mutex> l(mutex());
  wrongEcho_[code] = echo;
}
void Rvz620Module::clearWrongEcho(uint8_t code) {
  std::lock_guard<std::mutex> l(mutex());
  wrongEcho_.erase(code);
}
void Rvz620Module::silence(uint8_t code, bool on) {
  std::lock_guard<std::mutex> l(mutex());
  if (on)
    silent_.insert(code);
  else
    silent_.erase(code);
}

void Rvz620Module::stopBlocksAfter(int count) {
  std::lock_guard<std::mutex> l(mutex());
  blocksLeft_ = count;
}

void Rvz620Module::onRequest(std::function<void(const Frame&)> f) {
  std::lock_guard<std::mutex> l(mutex());
  onRequest_ = std::move(f);
}

std::vector<Frame> Rvz620Module::requests() const {
  std::lock_guard<std::mutex> l(mutex());
  return requests_;
}
// Because 0x81 and 0x82 are also read codes, read-next requests are left out as well, while
// read-first (0x83) requests stay.
std::vector<std::vector<uint8_t>> Rvz620Module::commands() const {
  std::lock_guard<std::mutex> l(mutex());
  std::vector<std::vector<uint8_t>> c;
  for (const Frame& f : requests_) {
    if (f.type != kCommand || f.data.empty()) continue;
    if (f.data[0] == kBegin || f.data[0] == kBlock || f.data[0] == kEnd) continue;
    c.push_back(f.data);
  }
  return c;
}
std::vector<Frame> Rvz620Module::transferFrames() const {
  std::lock_guard<std::mutex> l(mutex());
  return transferFrames_;
}
std::vector<Rvz620Transfer> Rvz620Module::transfers() const {
  std::lock_guard<std::mutex> l(mutex());
  return transfers_;
}
// Transfers, an open read and an open transfer are kept.
void Rvz620Module::clearRequests() {
  std::lock_guard<std::mutex> l(mutex());
  requests_.clear();
  transferFrames_.clear();
}

// Every frame is recorded in transferFrames_ before any check, even one too short to use. An
// answered frame returns [command, type]. An unanswered one returns nothing, and answer() then
// sends nothing.
std::vector<uint8_t> Rvz620Module::transfer(const Frame& f, bool& answered) {
  answered = false;
  transferFrames_.push_back(f);
  if (f.data.size() < 2) return {};
  const uint8_t command = f.data[0], type = f.data[1];
  // A refused or completed transfer is no longer open. Its later blocks and end go unanswered
  // until a new begin.
  Rvz620Transfer* open = !transfers_.empty() && !transfers_.back().complete && transfers_.back().refusal.empty()
                             ? &transfers_.back()
                             : nullptr;
  if (command == kBegin) {
    // A begin always appends a new transfer, leaving any open one incomplete for good.
    if (f.data.size() != 6) return {};
    Rvz620Transfer t;
    t.type = type;
    // Big-endian: [0x80, type, 0, 0, 1, 0] announces 256 bytes.
    t.size = uint32_t(f.data[2]) << 24 | uint32_t(f.data[3]) << 16 | uint32_t(f.data[4]) << 8 | f.data[5];
    transfers_.push_back(std::move(t));
  } else if (open == nullptr || type != open->type) {
    return {};
  } else if (command == kBlock) {
    // At 0, blocks are dropped unanswered and the transfer is left unchanged. A negative limit
    // never counts down.
    if (blocksLeft_ == 0) return {};
    if (blocksLeft_ > 0) --blocksLeft_;
    const size_t k = f.data.size() - 2;
    // With 100 announced and 60 received, a 50-byte block gives 110 > 100 and is refused.
    if (open->payload.size() + k > open->size) {
      open->refusal = "block beyond the announced size";
      return {};
    }
    open->payload.insert(open->payload.end(), f.data.begin() + 2, f.data.end());
    open->blockSizes.push_back(k);
  } else {
    if (open->payload.size() != open->size) {
      open->refusal = "end before the announced size";
      return {};
    }
    // The trailer is kept as received; no check is made against the payload.
    open->trailer.assign(f.data.begin() + 2, f.data.end());
    open->complete = true;
    noteTransfer(open->type, uint32_t(open->payload.size()));
  }
  answered = true;
  return {command, type};
}

std::vector<Frame> Rvz620Module::answer(const Frame& request) {
  // The hook and the record see every request, silenced ones included.
  if (requests_.size() >= kMaxRequests) requests_.erase(requests_.begin(), requests_.begin() + kMaxRequests / 2);
  requests_.push_back(request);
  if (onRequest_) onRequest_(request);
  switch (request.type) {
    case kIdentification: return {reply(request, identification_)};
    case kStatus: return {reply(request, status_)};
    // The alarm answer is the single byte from setAlarm.
    case kAlarms: return {reply(request, {alarm_})};
    case kConfiguration: return {reply(request, configuration_)};
    case kCommand: break;
    // Unknown frame types get no answer.
    default: return {};
  }
  if (request.data.empty()) return {};
  const uint8_t code = request.data[0];
  if (silent_.count(code)) return {};
  auto wrong = wrongEcho_.find(code);
  // The wrong echo is answered in place of the work, so the tuning, configuration and transfers
  // stay unchanged.
  if (wrong != wrongEcho_.end()) return {reply(request, {wrong->second})};
  // A 0x81 is a read step only while a read is open and only as [0x81, type]. Any longer 0x81 is a
  // transfer block.
  if (code == kReadFirst || (code == kReadNext && readOpen_ && request.data.size() == 2))
    return {reply(request, information(request))};
  if (code == kDetail) {
    // A kind with nothing learnt is answered [0x24] alone.
    auto d = details_.find(request.data.size() >= 2 ? request.data[1] : 0);
    std::vector<uint8_t> data{code};
    if (d != details_.end()) data.insert(data.end(), d->second.begin(), d->second.end());
    return {reply(request, data)};
  }
  if (code == kClock) {
    std::vector<uint8_t> data{code};
    // Without setClock, the time is taken afresh at each answer.
    const std::vector<uint8_t> time = clock_ ? *clock_ : validClock(std::time(nullptr));
    data.insert(data.end(), time.begin(), time.end());
    return {reply(request, data)};
  }
  if (code == kBegin || code == kBlock || code == kEnd) {
    bool answered = false;
    std::vector<uint8_t> data = transfer(request, answered);
    if (!answered) return {};
    return {reply(request, data)};
  }
  const std::vector<uint8_t> value(request.data.begin() + 1, request.data.end());
  if (code == kTuning) {
    // The tuning write is noted only when accepted, but the result byte is answered either way.
    if (tuningResult_ == 0) noteWrite(code, value);
    return {reply(request, {code, tuningResult_})};
  }
  // The group needs the code and five bytes. Extra bytes are ignored here but still noted as the
  // written value.
  if (code == kTuningGroup && request.data.size() >= 6) {
    // The input tuning group: its five bytes are configuration bytes 6-10.
    if (configuration_.size() < 5) configuration_.resize(5, 0);
    for (unsigned i = 0; i < 5; ++i) configuration_[i] = request.data[1 + i];
  }
  // Code 0x0A, for example, maps to frame byte 25, configuration index 19. A shorter configuration
  // set by a test is grown with zeros to reach it.
  auto target = kByteOf.find(code);
  if (target != kByteOf.end() && request.data.size() >= 2) {
    const unsigned i = target->second - kFirstConfigByte;
    if (configuration_.size() <= i) configuration_.resize(i + 1, 0);
    configuration_[i] = request.data[1];
  }
  // Every remaining command, the tuning group and unknown codes included, is noted with the bytes
  // after its code and acknowledged with the code alone.
  noteWrite(code, value);
  return {reply(request, {code})};
}

}  // namespace models
}  // namespace rack
