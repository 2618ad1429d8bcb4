/*
 * Simulates a module whose answers are byte vectors set by the tests. answer logs the request and
 * answers identification, status and configuration from the stored vectors. Command frames are
 * dispatched by code to chunked information reads, old-map and blocked-PID reads and writes,
 * headend, clock and announcement answers, or a begin/block/end transfer checked by sequence and
 * announced size. A completed transfer of type 20 replaces the channel map, and setMapBlockLocked
 * derives both information 20 and the service list in information 3 from one block. The setters
 * and readers lock mutex(); answer, information, transfer and setMapBlockLocked take no lock.
 */
#include "rack/models/morvel_module.h"

#include <algorithm>
#include <mutex>

namespace rack {
namespace models {

namespace {
constexpr uint8_t kStatus = 0;
constexpr uint8_t kConfiguration = 1;
constexpr uint8_t kCommand = 3;
constexpr uint8_t kIdentification = 4;
// The transfer codes share the values 0x81 and 0x82 with the read codes, so answer tells them
// apart by whether a read is open.
constexpr uint8_t kBegin = 0x80, kBlock = 0x81, kEnd = 0x82;
constexpr uint8_t kAnnouncement = 0x89;
constexpr uint8_t kClock = 0x25;
constexpr uint8_t kReadFirst = 0x83, kReadNext = 0x81, kReadLast = 0x82;
constexpr uint8_t kOldMap = 0x2D, kBlockedPids = 0x30, kHeadend = 0x14;
constexpr uint8_t kMapType = 20;
// With the code and type bytes in front, a 253-byte chunk fills the 255-byte data limit of a
// frame.
constexpr size_t kReadChunk = 253;
// Unlike DirectModule, requests past this count are simply not logged.
constexpr size_t kMaxRequests = 10000;

void put16(std::vector<uint8_t>& v, uint16_t w) {
  v.push_back(uint8_t(w >> 8));
  v.push_back(uint8_t(w));
}
bool isTransfer(uint8_t c) { return c == kBegin || c == kBlock || c == kEnd; }
// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, no reflection).
uint32_t crcSeccion(const std::vector<uint8_t>& b) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : b) {
    crc ^= uint32_t(byte) << 24;
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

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
  // The name always takes eight bytes: shorter names are padded with 0 and longer ones cut off, so
  // the payload is always 20 bytes.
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
void MorvelModule::setInformation(uint8_t type, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  information_[type] = std::move(data);
}
void MorvelModule::setOldMap(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  oldMap_ = std::move(data);
}
void MorvelModule::setHeadendControl(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> l(mutex());
  headend_ = std::move(data);
}
void MorvelModule::setBlockedPids(uint16_t sid, std::vector<uint16_t> pids) {
  std::lock_guard<std::mutex> l(mutex());
  blockedPids_[sid] = std::move(pids);
}
std::vector<uint16_t> MorvelModule::blockedPids(uint16_t sid) const {
  std::lock_guard<std::mutex> l(mutex());
  auto it = blockedPids_.find(sid);
  return it == blockedPids_.end() ? std::vector<uint16_t>{} : it->second;
}
std::vector<uint8_t> MorvelModule::oldMapSent() const {
  std::lock_guard<std::mutex> l(mutex());
  return oldMapSent_;
}

std::vector<uint8_t> MorvelModule::mapBlock(const std::vector<MapEntry>& entries, int announced) {
  // The second header byte is the entry count unless `announced` is not negative, which lets a
  // test announce a different count; either way it is cut to 8 bits.
  std::vector<uint8_t> b{0, uint8_t(announced < 0 ? entries.size() : size_t(announced))};
  for (const MapEntry& e : entries) {
    put16(b, e.lcn);
    put16(b, e.sid);
    put16(b, e.input);
    for (size_t i = 0; i < 3; ++i) b.push_back(i < e.language.size() ? uint8_t(e.language[i]) : ' ');
    b.push_back(e.status);
    put16(b, e.pmt);
    put16(b, uint16_t(e.pids.size()));
    for (uint16_t p : e.pids) put16(b, p);
  }
  return b;
}

void MorvelModule::setMapBlockLocked(const std::vector<uint8_t>& block) {
  // First answer of a block read: the size of what follows the header.
  const uint32_t size = block.size() >= 2 ? uint32_t(block.size() - 2) : 0;
  std::vector<uint8_t> d{uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
  d.insert(d.end(), block.begin(), block.end());
  information_[kMapType] = std::move(d);

  // The service list follows the map: item count, rate multiplier 1, then
  // per entry identifier, flags, rate, length, service byte 1, SID, LCN and
  // the two texts.
  std::vector<uint8_t> items{0, 0, 0, 0, 0, 0, 0, 1};
  uint16_t count = 0;
  // The walk follows each entry's PID count rather than the announced count in block[1], and it
  // stops once fewer than 14 bytes remain.
  for (size_t i = 2; i + 14 <= block.size(); ++count) {
    const uint16_t lcn = uint16_t(block[i] << 8 | block[i + 1]);
    const uint16_t sid = uint16_t(block[i + 2] << 8 | block[i + 3]);
    const size_t pids = size_t(block[i + 12] << 8 | block[i + 13]);
    i += 14 + 2 * pids;
    const std::string name = "Service " + std::to_string(sid), provider = "Rack";
    put16(items, sid);
    items.push_back(0);
    put16(items, 100);
    // The length counts the service byte, SID, LCN, the name, its terminating 0 and the provider:
    // for SID 101 that is 1 + 4 + 11 + 1 + 4 = 21.
    put16(items, uint16_t(1 + 4 + name.size() + 1 + provider.size()));
    items.push_back(1);
    put16(items, sid);
    put16(items, lcn);
    items.insert(items.end(), name.begin(), name.end());
    items.push_back(0);
    items.insert(items.end(), provider.begin(), provider.end());
  }
  // The item count at bytes 2..3 is known only after the walk, so it is patched in here.
  items[2] = uint8_t(count >> 8);
  items[3] = uint8_t(count);
  information_[3] = std::move(items);
}

std::shared_ptr<MorvelModule> MorvelModule::sample(uint32_t address, uint16_t subModel) {
  auto m = std::make_shared<MorvelModule>(address);
  // The name is chosen in this order: 14, 15, 18 and 19 first, then 16, then any sub-model from 4
  // up; the rest keep the default.
  const bool nine = subModel >= 4;
  const std::string name = subModel == 14 || subModel == 15 || subModel == 18 || subModel == 19 ? "ZOX9"
                           : subModel == 16                                                      ? "WOL"
                           : nine                                                                ? "ZUB9"
                                                                                                 : "KEL";
  m->setIdentification(identification(21, subModel, 0x0152, 0x02, name, 1, 0x0101, 0x0100, 0x01));
  // Status: locked (bits 0-2), no alarm; the network word only for the
  // sub-models whose status carries it; the extra status byte of kind 2.
  const bool kind2 = subModel >= 14 && subModel != 17;
  std::vector<uint8_t> st{0x07, 0, 0, 0, 0};
  if (!kind2) put16(st, 6900);
  st.insert(st.end(), {80, 90, 100, 1, 0, 0, 0, 0, 0});
  if (kind2) st.push_back(2);
  m->setStatus(st);
  // Configuration: input 1200 MHz at 27500 kBd, output 474 MHz, network
  // 12289, TSID = address, ONID 8916, name "Rack", code "ESP".
  std::vector<uint8_t> c(50, 0);
  const uint32_t fin = 1200, fout = 474000;
  // Indices are the frame byte minus 6, so c[k - 6] is frame byte k. Frequencies take three bytes,
  // high byte first: 474000 gives 07 3B 90.
  c[0] = uint8_t(fin >> 16), c[1] = uint8_t(fin >> 8), c[2] = uint8_t(fin);
  c[3] = uint8_t(fout >> 16), c[4] = uint8_t(fout >> 8), c[5] = uint8_t(fout);
  c[6] = uint8_t(27500 >> 8), c[7] = uint8_t(27500 & 0xFF);
  c[15 - 6] = 1, c[17 - 6] = 20;
  c[21 - 6] = uint8_t(8916 >> 8), c[22 - 6] = uint8_t(8916 & 0xFF);
  c[23 - 6] = uint8_t(address >> 8), c[24 - 6] = uint8_t(address);
  c[32 - 6] = uint8_t(12289 >> 8), c[33 - 6] = uint8_t(12289 & 0xFF);
  const char* texto = "Rack";
  for (size_t i = 0; texto[i] != 0; ++i) c[34 - 6 + i] = uint8_t(texto[i]);
  // The code text sits at frame bytes 51..53, or 53..55 for kind 2; both lie inside the 50 bytes,
  // which cover frame bytes 6..55.
  const size_t codigo = kind2 ? 53 : 51;
  c[codigo - 6] = 'E', c[codigo - 5] = 'S', c[codigo - 4] = 'P';
  m->setConfiguration(c);
  std::vector<MapEntry> map;
  for (uint16_t i = 1; i <= 3; ++i)
    map.push_back({i, uint16_t(address * 100 + i), uint16_t(1000 + i), "spa", 0, uint16_t(256 + i), {}});
  m->setChannelMap(map);
  std::vector<uint16_t> sids;
  for (const MapEntry& e : map) sids.push_back(e.sid);
  // The SDT reuses the TSID, ONID and SIDs above, so information 12 agrees with the configuration
  // and the service list.
  m->setInformation(12, sdtAnswer(uint16_t(address), 8916, sids));
  return m;
}

std::vector<uint8_t> MorvelModule::sdtAnswer(uint16_t tsid, uint16_t onid, const std::vector<uint16_t>& sids) {
  std::vector<uint8_t> loop;
  for (uint16_t sid : sids) {
    const std::string name = "Service " + std::to_string(sid), provider = "Rack";
    // Service descriptor: type 1 (digital television), provider, name.
    std::vector<uint8_t> d{0x48, uint8_t(3 + provider.size() + name.size()), 0x01, uint8_t(provider.size())};
    d.insert(d.end(), provider.begin(), provider.end());
    d.push_back(uint8_t(name.size()));
    d.insert(d.end(), name.begin(), name.end());
    put16(loop, sid);
    loop.push_back(0xFF);  // EIT schedule and present/following
    put16(loop, uint16_t(0x8000 | d.size()));  // running, not scrambled
    loop.insert(loop.end(), d.begin(), d.end());
  }
  // The section length counts everything after its own field: TSID, version, both section numbers,
  // ONID, the reserved byte and the CRC add 12 to the loop.
  const size_t length = loop.size() + 12;
  std::vector<uint8_t> section;
  section.push_back(0x42);
  put16(section, uint16_t(0xF000 | length));
  put16(section, tsid);
  section.push_back(0xC1);  // version 0, current
  section.push_back(0);     // section 0
  section.push_back(0);     // of 0
  put16(section, onid);
  section.push_back(0xFF);
  section.insert(section.end(), loop.begin(), loop.end());
  // The CRC covers the section from the table id on and is appended high byte first.
  const uint32_t crc = crcSeccion(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(uint8_t(crc >> shift));
  // First and last section numbers 0, then the section.
  std::vector<uint8_t> answer(3 + section.size(), 0);
  std::copy(section.begin(), section.end(), answer.begin() + 3);
  return answer;
}

void MorvelModule::setChannelMap(const std::vector<MapEntry>& entries, int announced) {
  const std::vector<uint8_t> block = mapBlock(entries, announced);
  std::lock_guard<std::mutex> l(mutex());
  setMapBlockLocked(block);
}

std::vector<uint8_t> MorvelModule::information(const Frame& f) {
  // A request without a type byte reads as type 0. The echoed type is always this request's, while
  // the data come from the type latched by the first read.
  const uint8_t type = f.data.size() >= 2 ? f.data[1] : 0;
  if (f.data[0] == kReadFirst) {
    readOpen_ = true;
    readType_ = type;
    readOffset_ = 0;
  }
  auto it = information_.find(readType_);
  const size_t size = it == information_.end() ? 0 : it->second.size();
  // An unknown type has size 0 and ends at once. A 300-byte table answers 253 bytes, then 47, then
  // end, and the end closes the read.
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
  // Only the latest transfer can be open, and only while it is neither complete nor refused; after
  // a refusal, blocks and ends get no answer until a new begin.
  MorvelTransfer* open =
      !transfers_.empty() && !transfers_.back().complete && transfers_.back().refusal.empty() ? &transfers_.back()
                                                                                                : nullptr;
  if (command == kBegin) {
    MorvelTransfer t;
    t.type = type;
    if (f.data.size() >= 6)
      t.size = uint32_t(f.data[2]) << 24 | uint32_t(f.data[3]) << 16 | uint32_t(f.data[4]) << 8 | f.data[5];
    // A begin that is not at sequence 0 is still recorded, with its refusal, but gets no answer.
    if (f.seq != 0) t.refusal = "begin at sequence " + std::to_string(f.seq);
    transfers_.push_back(t);
    // Blocks must then come at 1, 2, ... 7, 0, 1 and so on. The end frame is checked against the
    // same counter but does not advance it.
    nextSeq_ = 1;
    answered = transfers_.back().refusal.empty();
    return {kBegin, type};
  }
  if (open == nullptr) return {};
  // A wrong sequence refuses the whole transfer and goes unanswered.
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
  // Here the code is the end code; an end that comes before all announced bytes have arrived
  // refuses the transfer.
  if (open->payload.size() != open->size) {
    open->refusal = "end before the announced size";
    return {};
  }
  open->trailer.assign(f.data.begin() + 2, f.data.end());
  open->complete = true;
  noteTransfer(open->type, uint32_t(open->payload.size()));
  // A finished map upload replaces information 20 and the service list, so a following read
  // returns the new map.
  if (open->type == kMapType) setMapBlockLocked(open->payload);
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
  // A silenced code gets no answer, but the request is still logged.
  if (silent_.count(code)) return {};
  std::vector<uint8_t> data;
  // 0x81 continues a read only while one is open; otherwise it falls through to the transfer
  // branch as a block.
  if (code == kReadFirst || (code == kReadNext && readOpen_)) {
    data = information(request);
  } else if (code == kOldMap) {
    // A bare code reads the old map. With data, the bytes are stored, noted as a write and
    // acknowledged with the code alone.
    if (request.data.size() == 1) {
      data = {kOldMap};
      data.insert(data.end(), oldMap_.begin(), oldMap_.end());
    } else {
      oldMapSent_ = request.data;
      noteWrite(code, std::vector<uint8_t>(request.data.begin() + 1, request.data.end()));
      data = {kOldMap};
    }
  } else if (code == kBlockedPids && request.data.size() >= 3) {
    const uint16_t sid = uint16_t(request.data[1] << 8 | request.data[2]);
    data = {kBlockedPids, request.data[1], request.data[2]};
    // Code, SID and one more byte read the list, and an unknown SID reads empty. Any other length
    // from 3 up stores the PIDs given in pairs and ignores a trailing odd byte.
    if (request.data.size() == 4) {
      for (uint16_t p : blockedPids_[sid]) put16(data, p);
    } else {
      std::vector<uint16_t> pids;
      for (size_t i = 3; i + 1 < request.data.size(); i += 2) pids.push_back(uint16_t(request.data[i] << 8 | request.data[i + 1]));
      blockedPids_[sid] = pids;
      noteWrite(code, std::vector<uint8_t>(request.data.begin() + 1, request.data.end()));
    }
  } else if (code == kHeadend && !headend_.empty()) {
    data = {kHeadend};
    data.insert(data.end(), headend_.begin(), headend_.end());
  } else if (isTransfer(code)) {
    bool answered = false;
    data = transfer(request, answered);
    // Transfer frames that are refused or out of place get no answer.
    if (!answered) return {};
  } else if (code == kClock) {
    data = {kClock};
    data.insert(data.end(), clock_.begin(), clock_.end());
  } else if (code == kAnnouncement) {
    data = {kAnnouncement};
  } else {
    // Any other code is noted as a write and acknowledged by echoing it.
    noteWrite(code, std::vector<uint8_t>(request.data.begin() + 1, request.data.end()));
    data = {code};
  }
  auto it = wrongEcho_.find(code);
  // The wrong echo only replaces the first answer byte, and this happens after the state has
  // changed, whereas in DirectModule it stops the command.
  if (it != wrongEcho_.end()) data[0] = it->second;
  return {reply(request, data)};
}

}  // namespace models
}  // namespace rack
