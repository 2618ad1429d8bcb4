#include "rack/models/morvel_module.h"

#include <mutex>

namespace rack {
namespace models {

namespace {
constexpr uint8_t kStatus = 0;
constexpr uint8_t kConfiguration = 1;
constexpr uint8_t kCommand = 3;
constexpr uint8_t kIdentification = 4;
constexpr uint8_t kBegin = 0x80, kBlock = 0x81, kEnd = 0x82;
constexpr uint8_t kAnnouncement = 0x89;
constexpr uint8_t kClock = 0x25;
constexpr size_t kMaxRequests = 10000;

void put16(std::vector<uint8_t>& v, uint16_t w) {
  v.push_back(uint8_t(w >> 8));
  v.push_back(uint8_t(w));
}
bool isTransfer(uint8_t c) { return c == kBegin || c == kBlock || c == kEnd; }
}  // namespace

MorvelModule::MorvelModule(uint32_t address)
    : Module(address),
      identification_(identification(21, 0, 0x0102, 0, "KEL")),
      status_(10, 0),
      configuration_(19, 0) {}

std::vector<uint8_t> MorvelModule::identification(uint8_t typeCode, uint16_t subModel, uint16_t firmware,
                                                  uint8_t options, const std::string& name, uint8_t idByte,
                                                  uint16_t fpga, uint16_t hw, uint8_t hwOptions) {
  std::vector<uint8_t> d{typeCode};
  put16(d, subModel);
  put16(d, firmware);
  d.push_back(options);
  for (size_t i = 0; i < 8; ++i) d.push_back(i < name.size() ? uint8_t(name[i]) : 0);
  d.push_back(idByte);
  put16(d, fpga);
  put16(d, hw);
  d.push_back(hwOptions);
  return d;
}

void MorvelModule::setIdentification(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  identification_ = std::move(data);
}
void MorvelModule::setStatus(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  status_ = std::move(data);
}
void MorvelModule::setConfiguration(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  configuration_ = std::move(data);
}
void MorvelModule::setClock(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  clock_ = std::move(data);
}
void MorvelModule::setWrongEcho(uint8_t code, uint8_t echo) {
  std::lock_guard<std::mutex> l(mutex());
  wrongEcho_[code] = echo;
}
void MorvelModule::silence(uint8_t code, bool on) {
  std::lock_guard<std::mutex> l(mutex());
  if (on)
    silent_.insert(code);
  else
    silent_.erase(code);
}

std::vector<Frame> MorvelModule::requests() const {
  std::lock_guard<std::mutex> l(mutex());
  return requests_;
}
std::vector<std::vector<uint8_t>> MorvelModule::commands() const {
  std::lock_guard<std::mutex> l(mutex());
  std::vector<std::vector<uint8_t>> c;
  for (const Frame& f : requests_)
    if (f.type == kCommand && !f.data.empty() && !isTransfer(f.data[0])) c.push_back(f.data);
  return c;
}
std::vector<MorvelTransfer> MorvelModule::transfers() const {
  std::lock_guard<std::mutex> l(mutex());
  return transfers_;
}
void MorvelModule::clearRequests() {
  std::lock_guard<std::mutex> l(mutex());
  requests_.clear();
}

std::vector<uint8_t> MorvelModule::transfer(const Frame& f, bool& answered) {
  answered = false;
  if (f.data.size() < 2) return {};
  const uint8_t command = f.data[0], type = f.data[1];
  MorvelTransfer* open =
      !transfers_.empty() && !transfers_.back().complete && transfers_.back().refusal.empty() ? &transfers_.back()
                                                                                                : nullptr;
  if (command == kBegin) {
    MorvelTransfer t;
    t.type = type;
    if (f.data.size() >= 6)
      t.size = uint32_t(f.data[2]) << 24 | uint32_t(f.data[3]) << 16 | uint32_t(f.data[4]) << 8 | f.data[5];
    if (f.seq != 0) t.refusal = "begin at sequence " + std::to_string(f.seq);
    transfers_.push_back(t);
    nextSeq_ = 1;
    answered = transfers_.back().refusal.empty();
    return {kBegin, type};
  }
  if (open == nullptr) return {};
  if (f.seq != nextSeq_) {
    open->refusal = "sequence " + std::to_string(f.seq) + ", expected " + std::to_string(nextSeq_);
    return {};
  }
  if (command == kBlock) {
    const size_t n = f.data.size() - 2;
    if (open->payload.size() + n > open->size) {
      open->refusal = "block beyond the announced size";
      return {};
    }
    open->payload.insert(open->payload.end(), f.data.begin() + 2, f.data.end());
    open->sequences.push_back(f.seq);
    nextSeq_ = uint8_t((nextSeq_ + 1) % 8);
    answered = true;
    return {kBlock, type};
  }
  if (open->payload.size() != open->size) {
    open->refusal = "end before the announced size";
    return {};
  }
  open->trailer.assign(f.data.begin() + 2, f.data.end());
  open->complete = true;
  answered = true;
  return {kEnd, type};
}

std::vector<Frame> MorvelModule::answer(const Frame& request) {
  if (requests_.size() < kMaxRequests) requests_.push_back(request);
  switch (request.type) {
    case kIdentification: return {reply(request, identification_)};
    case kStatus: return {reply(request, status_)};
    case kConfiguration: return {reply(request, configuration_)};
    case kCommand: break;
    default: return {};
  }
  if (request.data.empty()) return {};
  const uint8_t code = request.data[0];
  if (silent_.count(code)) return {};
  std::vector<uint8_t> data;
  if (isTransfer(code)) {
    bool answered = false;
    data = transfer(request, answered);
    if (!answered) return {};
  } else if (code == kClock) {
    data = {kClock};
    data.insert(data.end(), clock_.begin(), clock_.end());
  } else if (code == kAnnouncement) {
    data = {kAnnouncement};
  } else {
    data = {code};
  }
  auto it = wrongEcho_.find(code);
  if (it != wrongEcho_.end()) data[0] = it->second;
  return {reply(request, data)};
}

}  // namespace models
}  // namespace rack
