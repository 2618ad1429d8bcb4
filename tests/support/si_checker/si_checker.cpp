/*
 * Checks SDT files against libdvbpsi. checkSdtFile validates the file frame (size, length field,
 * fixed bytes, whole-file CRC, table kind), then checkSdtSections splits the payload into
 * sections, checks each section's CRC and feeds them as transport-stream packets on PID 0x11 into
 * libdvbpsi's demux. Sub-tables that decode are copied into Result by onSdt. Each error goes to
 * Result::errors, libdvbpsi's own error messages included, and ok means that list stayed empty. A
 * Context reached through the handle's p_sys and the callbacks' data pointer carries the Result
 * into the callbacks.
 */
#include "si_checker.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/dr_48.h>
}

namespace sichecker {

namespace {

// The DVB PID that carries the SDT, and the size of a transport-stream packet.
constexpr uint16_t kPidSdt = 0x11;
constexpr size_t kPacket = 188;

struct Context {
  Result* result;
  size_t sectionsSeen = 0;
};

// Only error-level messages are kept, prefixed so their source is visible.
void onMessage(dvbpsi_t* handle, const dvbpsi_msg_level_t level, const char* msg) {
  if (level != DVBPSI_MSG_ERROR) return;
  auto* ctx = static_cast<Context*>(handle->p_sys);
  ctx->result->errors.push_back(std::string("libdvbpsi: ") + msg);
}

// Every descriptor is kept raw. The first tag-0x48 descriptor that decodes fills type, provider
// and name. A failed decode records an error and leaves the flag unset, so a later 0x48 can still
// fill them. The table is deleted after copying.
void onSdt(void* data, dvbpsi_sdt_t* sdt) {
  auto* ctx = static_cast<Context*>(data);
  Sdt out;
  out.tableId = sdt->i_table_id;
  out.tsid = sdt->i_extension;
  out.version = sdt->i_version;
  out.currentNext = sdt->b_current_next;
  out.onid = sdt->i_network_id;
  for (dvbpsi_sdt_service_t* s = sdt->p_first_service; s != nullptr; s = s->p_next) {
    SdtService sv;
    sv.id = s->i_service_id;
    sv.eitSchedule = s->b_eit_schedule;
    sv.eitPresent = s->b_eit_present;
    sv.running = s->i_running_status;
    sv.freeCa = s->b_free_ca;
    for (dvbpsi_descriptor_t* d = s->p_first_descriptor; d != nullptr; d = d->p_next) {
      sv.descriptors.push_back({d->i_tag, Bytes(d->p_data, d->p_data + d->i_length)});
      if (d->i_tag == 0x48 && !sv.hasServiceDescriptor) {
        dvbpsi_service_dr_t* dr = dvbpsi_DecodeServiceDr(d);
        if (dr == nullptr) {
          ctx->result->errors.push_back("service descriptor of service " + std::to_string(sv.id) +
                                        " not decoded");
          continue;
        }
        sv.hasServiceDescriptor = true;
        sv.type = dr->i_service_type;
        sv.provider.assign(reinterpret_cast<const char*>(dr->i_service_provider_name),
                           dr->i_service_provider_name_length);
        sv.name.assign(reinterpret_cast<const char*>(dr->i_service_name), dr->i_service_name_length);
      }
    }
    out.services.push_back(std::move(sv));
  }
  ctx->result->sdts.push_back(std::move(out));
  dvbpsi_sdt_delete(sdt);
}

void onNewSubtable(dvbpsi_t* handle, uint8_t tableId, uint16_t extension, void* data) {
  // 0x42 and 0x46 are the SDT table ids for the actual and other transport stream. Any other table
  // id is recorded as an error.
  if (tableId == 0x42 || tableId == 0x46) {
    if (!dvbpsi_sdt_attach(handle, tableId, extension, onSdt, data))
      static_cast<Context*>(data)->result->errors.push_back("cannot attach an SDT decoder");
  } else {
    static_cast<Context*>(data)->result->errors.push_back("unexpected table_id " + std::to_string(tableId));
  }
}

void decodeSdt(Result& r) {
  Context ctx{&r};
  dvbpsi_t* handle = dvbpsi_new(onMessage, DVBPSI_MSG_ERROR);
  handle->p_sys = &ctx;
  dvbpsi_AttachDemux(handle, onNewSubtable, &ctx);
  // dvbpsi_packet_push takes a non-const pointer, hence the const_cast. Each packet from packetize
  // is exactly 188 bytes.
  for (const Bytes& p : packetize(r.sections, kPidSdt)) dvbpsi_packet_push(handle, const_cast<uint8_t*>(p.data()));
  dvbpsi_DetachDemux(handle);
  dvbpsi_delete(handle);

  // Every sub-table fed must come out whole: count the sub-tables fed.
  std::vector<std::pair<uint8_t, uint16_t>> fed;
  for (const Bytes& s : r.sections) {
    if (s.size() < 8) continue;
    // A sub-table is keyed by table id and the extension in bytes 3–4. A sub-table spread over
    // several sections counts once, so fewer SDTs than keys means some sub-table never came out
    // whole.
    std::pair<uint8_t, uint16_t> k{s[0], uint16_t(s[3] << 8 | s[4])};
    bool seen = false;
    for (const auto& f : fed) seen = seen || f == k;
    if (!seen) fed.push_back(k);
  }
  if (r.sdts.size() != fed.size())
    r.errors.push_back("decoded " + std::to_string(r.sdts.size()) + " SDT sub-tables of " +
                       std::to_string(fed.size()));
}

}  // namespace

// MPEG-2 CRC-32: MSB first, polynomial 0x04C11DB7, starting at all ones, no final inversion. Run
// over a section or file that ends in its own CRC it yields 0, which is the test the callers use.
uint32_t mpegCrc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t(data[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

std::vector<Bytes> splitSections(const Bytes& payload, std::vector<std::string>& errors) {
  std::vector<Bytes> out;
  size_t pos = 0;
  while (pos < payload.size()) {
    if (payload.size() - pos < 3) {
      errors.push_back("trailing bytes after the last section");
      break;
    }
    // section_length is the low 4 bits of byte 1 and all of byte 2, counting bytes after the
    // three-byte header. For example B0 25 gives 37, so the section is 40 bytes. A length above
    // 1021 is reported but still split.
    const size_t len = size_t(payload[pos + 1] & 0x0F) << 8 | payload[pos + 2];
    if (len > 1021) errors.push_back("section_length " + std::to_string(len) + " above 1021");
    // Fewer than three bytes left, or a section longer than the rest of the payload, records an
    // error and stops splitting.
    if (payload.size() - pos - 3 < len) {
      errors.push_back("section cut short at offset " + std::to_string(pos));
      break;
    }
    out.emplace_back(payload.begin() + long(pos), payload.begin() + long(pos + 3 + len));
    pos += 3 + len;
  }
  return out;
}

// Each section opens a new packet with payload_unit_start (0x40) and pointer_field 0, and the
// unused bytes stay 0xFF. The continuity counter runs on across sections modulo 16. A 200-byte
// section fills 183 bytes of its first packet and 17 of a second.
std::vector<Bytes> packetize(const std::vector<Bytes>& sections, uint16_t pid) {
  std::vector<Bytes> packets;
  uint8_t cc = 0;
  for (const Bytes& s : sections) {
    size_t pos = 0;
    bool first = true;
    // The first flag makes even an empty section produce one packet.
    while (pos < s.size() || first) {
      Bytes p(kPacket, 0xFF);
      p[0] = 0x47;
      p[1] = uint8_t((first ? 0x40 : 0) | ((pid >> 8) & 0x1F));
      p[2] = uint8_t(pid);
      p[3] = uint8_t(0x10 | (cc++ & 0x0F));
      size_t at = 4;
      if (first) p[at++] = 0;  // pointer_field
      const size_t n = std::min(kPacket - at, s.size() - pos);
      std::copy(s.begin() + long(pos), s.begin() + long(pos + n), p.begin() + long(at));
      pos += n;
      first = false;
      packets.push_back(std::move(p));
    }
  }
  return packets;
}

// Decoding still runs after CRC or split errors, so all faults are reported together.
Result checkSdtSections(const Bytes& sections) {
  Result r;
  r.sections = splitSections(sections, r.errors);
  for (const Bytes& s : r.sections)
    if (mpegCrc32(s.data(), s.size()) != 0) r.errors.push_back("section CRC does not hold");
  decodeSdt(r);
  r.ok = r.errors.empty();
  return r;
}

// Returns false only when the file is too short for its header and CRC. Other faults are recorded
// and the caller goes on. Bytes 4–7 must read 2000 little-endian (D0 07 00 00), and bytes 12–15
// are the little-endian length of everything after the 16-byte header.
bool checkFileFrame(const Bytes& file, uint8_t kind, Result& r) {
  if (file.size() < 20) {
    r.errors.push_back("SI file shorter than 20 bytes");
    return false;
  }
  const uint32_t length = uint32_t(file[12]) | uint32_t(file[13]) << 8 | uint32_t(file[14]) << 16 |
                          uint32_t(file[15]) << 24;
  if (length != file.size() - 16) r.errors.push_back("length field " + std::to_string(length) + " wrong");
  if (file[4] != 0xD0 || file[5] != 0x07 || file[6] != 0 || file[7] != 0) r.errors.push_back("bytes 4-7 not 2000");
  for (int i = 8; i < 12; ++i)
    if (file[size_t(i)] != 0) r.errors.push_back("bytes 8-11 not zero");
  if (mpegCrc32(file.data(), file.size()) != 0) r.errors.push_back("file CRC does not hold");
  r.file.network = uint16_t(file[0] | file[1] << 8);
  r.file.kind = file[2];
  r.file.version = file[3];
  // The payload lies between the 16-byte header and the trailing 4-byte file CRC.
  r.file.payload.assign(file.begin() + 16, file.end() - 4);
  if (r.file.kind != kind) r.errors.push_back("table kind " + std::to_string(r.file.kind) + " unexpected");
  return true;
}

Result checkSdtFile(const Bytes& file) {
  Result r;
  // Kind 1 is the SDT file kind.
  if (!checkFileFrame(file, 1, r)) return r;
  Result s = checkSdtSections(r.file.payload);
  r.sections = std::move(s.sections);
  r.sdts = std::move(s.sdts);
  // Errors from the file frame come first, then those from the sections.
  r.errors.insert(r.errors.end(), s.errors.begin(), s.errors.end());
  r.ok = r.errors.empty();
  return r;
}

std::string Result::dump() const {
  std::ostringstream os;
  os << (ok ? "ok" : "FAILED") << ", " << sections.size() << " sections, " << sdts.size() << " SDTs, " << nits.size()
     << " NITs\n";
  for (const std::string& e : errors) os << "  " << e << "\n";
  return os.str();
}

}  // namespace sichecker
