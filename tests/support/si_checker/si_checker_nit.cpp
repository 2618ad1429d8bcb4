// NIT side of the SI checker: NIT actual and other sub-tables decoded by
// libdvbpsi, and the NIT descriptors the system writes.
#include <cstring>

#include "si_checker.h"

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/dr_40.h>
#include <dvbpsi/dr_41.h>
#include <dvbpsi/dr_44.h>
#include <dvbpsi/dr_5a.h>
#include <dvbpsi/dr_62.h>
#include <dvbpsi/dr_83.h>
}

namespace sichecker {

namespace {

// 0x10 is the PID that DVB assigns to the NIT; the sections are packetized onto it.
constexpr uint16_t kPidNit = 0x10;

// Shared by every libdvbpsi callback: onMessage reaches it through handle->p_sys, and the demux
// and NIT callbacks through their data pointer. Errors and decoded tables therefore all land in
// the same Result.
struct Context {
  Result* result;
};

// Copies each descriptor's tag and bytes out of the libdvbpsi list, so the copies outlive the
// table that onNit deletes.
std::vector<Descriptor> copyDescriptors(dvbpsi_descriptor_t* d) {
  std::vector<Descriptor> out;
  for (; d != nullptr; d = d->p_next) out.push_back({d->i_tag, Bytes(d->p_data, d->p_data + d->i_length)});
  return out;
}

void onMessage(dvbpsi_t* handle, const dvbpsi_msg_level_t level, const char* msg) {
  // Only error-level messages are kept. Each one becomes an error, which makes ok false.
  if (level != DVBPSI_MSG_ERROR) return;
  static_cast<Context*>(handle->p_sys)->result->errors.push_back(std::string("libdvbpsi: ") + msg);
}

// Called once for each completed sub-table. The callback owns the table, so it copies the table
// into a Nit and then deletes it.
void onNit(void* data, dvbpsi_nit_t* nit) {
  auto* ctx = static_cast<Context*>(data);
  Nit out;
  out.tableId = nit->i_table_id;
  out.networkId = nit->i_network_id;
  out.version = nit->i_version;
  out.currentNext = nit->b_current_next;
  out.descriptors = copyDescriptors(nit->p_first_descriptor);
  for (dvbpsi_nit_ts_t* t = nit->p_first_ts; t != nullptr; t = t->p_next)
    out.ts.push_back({t->i_ts_id, t->i_orig_network_id, copyDescriptors(t->p_first_descriptor)});
  ctx->result->nits.push_back(std::move(out));
  dvbpsi_nit_delete(nit);
}

void onNewSubtable(dvbpsi_t* handle, uint8_t tableId, uint16_t extension, void* data) {
  auto* ctx = static_cast<Context*>(data);
  // Only NIT actual (0x40) and NIT other (0x41) get a decoder. Any other table_id is recorded as
  // an error, and its sections are then not decoded.
  if (tableId != 0x40 && tableId != 0x41) {
    ctx->result->errors.push_back("unexpected table_id " + std::to_string(tableId));
    return;
  }
  if (!dvbpsi_nit_attach(handle, tableId, extension, onNit, data))
    ctx->result->errors.push_back("cannot attach a NIT decoder");
}

void decodeNit(Result& r) {
  Context ctx{&r};
  // p_sys is set before any packet is pushed, so messages from the first packet already find ctx.
  // ctx lives on this stack frame until the handle is deleted.
  dvbpsi_t* handle = dvbpsi_new(onMessage, DVBPSI_MSG_ERROR);
  handle->p_sys = &ctx;
  dvbpsi_AttachDemux(handle, onNewSubtable, &ctx);
  // The packets are pushed in the order of the sections. const_cast is there only because the push
  // function takes a non-const pointer.
  for (const Bytes& p : packetize(r.sections, kPidNit)) dvbpsi_packet_push(handle, const_cast<uint8_t*>(p.data()));
  dvbpsi_DetachDemux(handle);
  dvbpsi_delete(handle);

  // Every sub-table fed must come out whole.
  std::vector<std::pair<uint8_t, uint16_t>> fed;
  // Collects the distinct (table_id, table_id_extension) pairs fed to the decoder, from byte 0 and
  // bytes 3–4. Sections shorter than the 8-byte long header are skipped.
  for (const Bytes& s : r.sections) {
    if (s.size() < 8) continue;
    std::pair<uint8_t, uint16_t> k{s[0], uint16_t(s[3] << 8 | s[4])};
    bool seen = false;
    for (const auto& f : fed) seen = seen || f == k;
    if (!seen) fed.push_back(k);
  }
  // For example, two sections of 0x40/1 and one of 0x41/2 give two keys. If only the 0x40
  // sub-table completes, the error reads "decoded 1 NIT sub-tables of 2".
  if (r.nits.size() != fed.size())
    r.errors.push_back("decoded " + std::to_string(r.nits.size()) + " NIT sub-tables of " +
                       std::to_string(fed.size()));
}

// Runs `decode` on a libdvbpsi copy of `d`.
template <class T, class F>
std::optional<T> withRaw(const Descriptor& d, F decode) {
  // The decoded form is freed together with raw by dvbpsi_DeleteDescriptors, so each decode lambda
  // copies everything it returns into standard types. A null raw gives nullopt.
  dvbpsi_descriptor_t* raw = dvbpsi_NewDescriptor(d.tag, uint8_t(d.data.size()), const_cast<uint8_t*>(d.data.data()));
  if (raw == nullptr) return std::nullopt;
  std::optional<T> out = decode(raw);
  dvbpsi_DeleteDescriptors(raw);
  return out;
}

}  // namespace

Result checkNitSections(const Bytes& sections) {
  Result r;
  r.sections = splitSections(sections, r.errors);
  for (const Bytes& s : r.sections) {
    // The MPEG CRC-32 of a whole section, its CRC bytes included, is zero when the CRC holds.
    if (mpegCrc32(s.data(), s.size()) != 0) r.errors.push_back("section CRC does not hold");
    if (s.size() > 1024) r.errors.push_back("section longer than 1024 bytes");
  }
  // Decoding runs even when the checks above found errors, so all problems are reported together.
  decodeNit(r);
  r.ok = r.errors.empty();
  return r;
}

Result checkNitFile(const Bytes& file) {
  Result r;
  // A bad frame returns at once with ok still false. Otherwise the section result is merged in,
  // and r.file is kept from the frame check.
  if (!checkFileFrame(file, 0, r)) return r;
  Result s = checkNitSections(r.file.payload);
  r.sections = std::move(s.sections);
  r.nits = std::move(s.nits);
  r.errors.insert(r.errors.end(), s.errors.begin(), s.errors.end());
  r.ok = r.errors.empty();
  return r;
}

// Returns copies in the order of the list; an empty result means no descriptor had the tag.
std::vector<Descriptor> withTag(const std::vector<Descriptor>& list, uint8_t tag) {
  std::vector<Descriptor> out;
  for (const Descriptor& d : list)
    if (d.tag == tag) out.push_back(d);
  return out;
}

std::optional<std::string> decodeNetworkName(const Descriptor& d) {
  return withRaw<std::string>(d, [](dvbpsi_descriptor_t* raw) -> std::optional<std::string> {
    auto* dr = dvbpsi_DecodeNetworkNameDr(raw);
    if (dr == nullptr) return std::nullopt;
    // The name is kept as its raw bytes, with no character-set conversion.
    return std::string(reinterpret_cast<const char*>(dr->i_name_byte), dr->i_name_length);
  });
}

std::optional<CableDelivery> decodeCable(const Descriptor& d) {
  return withRaw<CableDelivery>(d, [](dvbpsi_descriptor_t* raw) -> std::optional<CableDelivery> {
    auto* dr = dvbpsi_DecodeCableDelivSysDr(raw);
    if (dr == nullptr) return std::nullopt;
    return CableDelivery{dr->i_frequency, dr->i_modulation, dr->i_symbol_rate, dr->i_fec_outer, dr->i_fec_inner};
  });
}

std::optional<TerrestrialDelivery> decodeTerrestrial(const Descriptor& d) {
  return withRaw<TerrestrialDelivery>(d, [](dvbpsi_descriptor_t* raw) -> std::optional<TerrestrialDelivery> {
    auto* dr = dvbpsi_DecodeTerrDelivSysDr(raw);
    if (dr == nullptr) return std::nullopt;
    TerrestrialDelivery t;
    t.centreFrequency = dr->i_centre_frequency;
    t.bandwidth = dr->i_bandwidth;
    t.constellation = dr->i_constellation;
    t.hierarchy = dr->i_hierarchy_information;
    t.codeRateHp = dr->i_code_rate_hp_stream;
    t.guardInterval = dr->i_guard_interval;
    t.transmissionMode = dr->i_transmission_mode;
    // Any non-zero flag counts as true.
    t.otherFrequency = dr->i_other_frequency_flag != 0;
    return t;
  });
}

std::optional<FrequencyList> decodeFrequencyList(const Descriptor& d) {
  return withRaw<FrequencyList>(d, [](dvbpsi_descriptor_t* raw) -> std::optional<FrequencyList> {
    auto* dr = dvbpsi_DecodeFrequencyListDr(raw);
    if (dr == nullptr) return std::nullopt;
    FrequencyList f;
    f.codingType = dr->i_coding_type;
    // Copies exactly i_number_of_frequencies values, in descriptor order.
    f.frequencies.assign(dr->p_center_frequencies, dr->p_center_frequencies + dr->i_number_of_frequencies);
    return f;
  });
}

std::optional<std::vector<ServiceEntry>> decodeServiceList(const Descriptor& d) {
  return withRaw<std::vector<ServiceEntry>>(d, [](dvbpsi_descriptor_t* raw) -> std::optional<std::vector<ServiceEntry>> {
    auto* dr = dvbpsi_DecodeServiceListDr(raw);
    if (dr == nullptr) return std::nullopt;
    std::vector<ServiceEntry> out;
    // One ServiceEntry per decoded service, in descriptor order.
    for (int i = 0; i < dr->i_service_count; ++i)
      out.push_back({dr->i_service[i].i_service_id, dr->i_service[i].i_service_type});
    return out;
  });
}

std::optional<std::vector<LcnEntry>> decodeLcn(const Descriptor& d) {
  return withRaw<std::vector<LcnEntry>>(d, [](dvbpsi_descriptor_t* raw) -> std::optional<std::vector<LcnEntry>> {
    auto* dr = dvbpsi_DecodeLCNDr(raw);
    if (dr == nullptr) return std::nullopt;
    std::vector<LcnEntry> out;
    // The visible flag is turned into a bool; service id and channel number are copied as decoded.
    for (int i = 0; i < dr->i_number_of_entries; ++i)
      out.push_back({dr->p_entries[i].i_service_id, dr->p_entries[i].b_visible_service_flag != 0,
                     dr->p_entries[i].i_logical_channel_number});
    return out;
  });
}

}  // namespace sichecker
