/*
 * Puts the module side of addressed transfers and speed changes in front of any rack module.
 * TransferSide::take picks out transfer and speed-change orders, records each one, and hands it to
 * begin, block, end or speed. These track the current transfer as the newest entry of transfers_,
 * together with the command and sequence of the last frame taken. TransferModule answers the
 * frames its side takes and passes every other frame to the wrapped module under that module's
 * mutex. It reports completed transfers and the wrapped module's writes and transfers as its own
 * changes.
 */
#include "rack/transfer.h"

#include "rack/codes.h"

#include "rack/sim_rack.h"

namespace rack {

namespace {

// Once this many frames are held, the oldest half is dropped before the next is appended, so the
// record stays bounded over a long run.
constexpr size_t kMaxFrames = 10000;

// Sequence numbers run modulo 8: after 7 comes 0.
uint8_t nextSeq(uint8_t s) { return uint8_t((s + 1) & 7); }

struct SpeedEntry {
  uint32_t bits;
  speed_t speed;
};
// Only these rates have a termios speed; a speed change to any other rate gets nothing from
// lineSpeedOf and is refused.
constexpr SpeedEntry kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

}  // namespace

std::optional<speed_t> lineSpeedOf(uint32_t bitsPerSecond) {
  for (const SpeedEntry& e : kSpeeds)
    if (e.bits == bitsPerSecond) return e.speed;
  return std::nullopt;
}

// Only the newest transfer can be open, and only while it is still receiving; blocks and ends with
// none open get no answer.
Transfer* TransferSide::open() {
  if (transfers_.empty() || transfers_.back().state != Transfer::State::Receiving) return nullptr;
  return &transfers_.back();
}

// Returning nullopt lets a caller refuse and leave the frame unanswered in one return statement.
std::nullopt_t TransferSide::refuse(Transfer& t, const std::string& why) {
  t.state = Transfer::State::Refused;
  t.refusal = why;
  return std::nullopt;
}

bool TransferSide::take(const Frame& request, std::optional<std::vector<uint8_t>>& answer) {
  answer.reset();
  // Frames that are not orders, or that lack a command byte, are left for the wrapped module.
  if (request.type != codes::kTramaOrden || request.data.empty()) return false;
  const uint8_t command = request.data[0];
  if (command != codes::kCmdTransferenciaInicio && command != codes::kCmdLeeSiguiente && command != codes::kCmdLeeFin && command != codes::kCmdVelocidad) return false;

  if (frames_.size() >= kMaxFrames) frames_.erase(frames_.begin(), frames_.begin() + kMaxFrames / 2);
  frames_.push_back(request);
  if (onFrame_) onFrame_(request);
  // A count of 0 still records the frame and runs the callback, but returns true unanswered so the
  // wrapped module does not answer either; -1 never counts down.
  if (answersLeft_ == 0) return true;  // deaf
  if (answersLeft_ > 0) --answersLeft_;

  switch (command) {
    case codes::kCmdTransferenciaInicio: answer = begin(request); break;
    case codes::kCmdLeeSiguiente: answer = block(request); break;
    case codes::kCmdLeeFin: answer = end(request); break;
    default: answer = speed(request); break;
  }
  return true;
}

std::optional<std::vector<uint8_t>> TransferSide::begin(const Frame& f) {
  // Exactly command, type and four size bytes: 80 01 00 00 01 00 announces 256 bytes of type 1.
  if (f.data.size() != 6) return std::nullopt;
  const uint8_t type = f.data[1];
  const uint32_t size = (uint32_t(f.data[2]) << 24) | (uint32_t(f.data[3]) << 16) | (uint32_t(f.data[4]) << 8) |
                        uint32_t(f.data[5]);
  Transfer* t = open();
  if (t != nullptr && t->payload.empty() && t->sequences.empty() && t->type == type && t->size == size &&
      lastCommand_ == codes::kCmdTransferenciaInicio && lastSeq_ == f.seq) {
    ++t->retries;  // the controller did not hear the first answer
  } else {
    // Any other begin leaves the open transfer abandoned, and the new one becomes the open one.
    if (t != nullptr) t->state = Transfer::State::Abandoned;
    Transfer n;
    n.type = type;
    n.size = size;
    transfers_.push_back(std::move(n));
  }
  lastCommand_ = codes::kCmdTransferenciaInicio;
  lastSeq_ = f.seq;
  return std::vector<uint8_t>{codes::kCmdTransferenciaInicio, type};
}

std::optional<std::vector<uint8_t>> TransferSide::block(const Frame& f) {
  Transfer* t = open();
  if (t == nullptr || f.data.size() < 2) return std::nullopt;
  const uint8_t type = f.data[1];
  // The same sequence as the last block taken is a retry: it is answered again, but its bytes are
  // not appended.
  if (lastCommand_ == codes::kCmdLeeSiguiente && f.seq == lastSeq_) {
    ++t->retries;
    return std::vector<uint8_t>{codes::kCmdLeeSiguiente, type};
  }
  // After a begin with sequence 0, the first block must carry 1; after a block with sequence 7,
  // the next must carry 0.
  if (f.seq != nextSeq(lastSeq_)) {
    return refuse(*t, "block with sequence " + std::to_string(f.seq) + " where " +
                          std::to_string(nextSeq(lastSeq_)) + " was due");
  }
  if (type != t->type) return refuse(*t, "block of type " + std::to_string(type));
  const size_t k = f.data.size() - 2;
  if (t->payload.size() + k > t->size) return refuse(*t, "block beyond the announced size");
  t->payload.insert(t->payload.end(), f.data.begin() + 2, f.data.end());
  t->sequences.push_back(f.seq);
  t->blockSizes.push_back(k);
  lastCommand_ = codes::kCmdLeeSiguiente;
  lastSeq_ = f.seq;
  return std::vector<uint8_t>{codes::kCmdLeeSiguiente, type};
}

std::optional<std::vector<uint8_t>> TransferSide::end(const Frame& f) {
  if (f.data.size() < 2) return std::nullopt;
  const uint8_t type = f.data[1];
  if (!transfers_.empty()) {
    Transfer& last = transfers_.back();
    // A completed transfer is no longer open, so a repeated end is recognised here by the stored
    // endSequence and answered again.
    if (last.state == Transfer::State::Complete && lastCommand_ == codes::kCmdLeeFin && f.seq == last.endSequence) {
      ++last.retries;
      return std::vector<uint8_t>{codes::kCmdLeeFin, type};
    }
  }
  Transfer* t = open();
  if (t == nullptr) return std::nullopt;
  if (f.seq != nextSeq(lastSeq_)) {
    return refuse(*t, "end with sequence " + std::to_string(f.seq) + " where " +
                          std::to_string(nextSeq(lastSeq_)) + " was due");
  }
  if (type != t->type) return refuse(*t, "end of type " + std::to_string(type));
  if (t->payload.size() != t->size) {
    return refuse(*t, "end after " + std::to_string(t->payload.size()) + " of " + std::to_string(t->size) +
                          " bytes");
  }
  t->trailer.assign(f.data.begin() + 2, f.data.end());
  t->endSequence = f.seq;
  t->state = Transfer::State::Complete;
  lastCommand_ = codes::kCmdLeeFin;
  lastSeq_ = f.seq;
  return std::vector<uint8_t>{codes::kCmdLeeFin, type};
}

std::optional<std::vector<uint8_t>> TransferSide::speed(const Frame& f) {
  if (f.data.size() != 4) return std::nullopt;
  // 01 C2 00 gives 115200.
  const uint32_t bits = (uint32_t(f.data[1]) << 16) | (uint32_t(f.data[2]) << 8) | uint32_t(f.data[3]);
  // Recorded before the rate is checked, so refused speeds appear too.
  speeds_.push_back(bits);
  const std::optional<speed_t> s = lineSpeedOf(bits);
  if (!s) return std::nullopt;
  if (rack_ != nullptr) rack_->setLineSpeed(*s);
  return f.data;
}

TransferModule::TransferModule(std::shared_ptr<Module> inner, SimRack* rack)
    : Module(inner->address()), inner_(std::move(inner)), side_(rack) {}

std::vector<Frame> TransferModule::answer(const Frame& request) {
  // Copied on every request, so a mode later set on the wrapped module still applies to the side's
  // answers.
  setMode(inner_->mode());
  std::optional<std::vector<uint8_t>> data;
  const std::vector<Transfer>& t = side_.transfers();
  // Snapshot before take: only a request that leaves the count unchanged and turns an incomplete
  // last transfer complete is an end taken for the first time; a retried end finds wasComplete
  // already true.
  const size_t begun = t.size();
  const bool wasComplete = begun > 0 && t.back().state == Transfer::State::Complete;
  if (side_.take(request, data)) {
    // A transfer taken to its end is noted once, when its end is first taken.
    if (t.size() == begun && begun > 0 && !wasComplete && t.back().state == Transfer::State::Complete)
      noteTransfer(t.back().type, uint32_t(t.back().payload.size()));
    if (!data) return {};
    return {reply(request, std::move(*data))};
  }
  // The wrapped module answers and hands over its changes under its own mutex, so they match that
  // answer.
  std::lock_guard<std::mutex> l(inner_->mutex());
  std::vector<Frame> frames = inner_->answer(request);
  // The wrapped module's changes are this module's for the rack.
  for (const Change& c : inner_->takeChanges()) {
    if (c.kind == Change::Kind::Write)
      noteWrite(c.code, c.value);
    else
      noteTransfer(c.code, c.size);
  }
  return frames;
}

void TransferModule::broadcast(const Frame& frame) {
  std::lock_guard<std::mutex> l(inner_->mutex());
  inner_->broadcast(frame);
}

// Copies are taken under the module's mutex, since the rack's thread changes the side while it
// answers.
std::vector<Transfer> TransferModule::transfers() const {
  std::lock_guard<std::mutex> l(mutex());
  return side_.transfers();
}

std::vector<uint32_t> TransferModule::speedChanges() const {
  std::lock_guard<std::mutex> l(mutex());
  return side_.speedChanges();
}

std::vector<Frame> TransferModule::frames() const {
  std::lock_guard<std::mutex> l(mutex());
  return side_.frames();
}

void TransferModule::silenceAfter(int count) {
  std::lock_guard<std::mutex> l(mutex());
  side_.silenceAfter(count);
}

void TransferModule::onFrame(std::function<void(const Frame&)> f) {
  std::lock_guard<std::mutex> l(mutex());
  side_.onFrame(std::move(f));
}

}  // namespace rack
