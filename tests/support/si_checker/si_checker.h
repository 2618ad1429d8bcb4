// An SI checker for the tests, apart from the controller's code: it takes an
// SI file (16-byte header, sections, CRC), checks the header and the file
// CRC, splits the payload into sections, wraps them in 188-byte transport
// stream packets and hands them to libdvbpsi, and reports what the decoder
// made of them. A table the system writes passes only when a real DVB
// decoder reads every section of it without complaint.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sichecker {

using Bytes = std::vector<uint8_t>;

struct Descriptor {
  uint8_t tag = 0;
  Bytes data;
};

struct SdtService {
  uint16_t id = 0;
  bool eitSchedule = false;
  bool eitPresent = false;
  uint8_t running = 0;
  bool freeCa = false;
  std::vector<Descriptor> descriptors;
  // From the first service descriptor (0x48), decoded by libdvbpsi.
  bool hasServiceDescriptor = false;
  uint8_t type = 0;
  std::string provider;
  std::string name;
};

struct Sdt {
  uint8_t tableId = 0;
  uint16_t tsid = 0;
  uint8_t version = 0;
  bool currentNext = false;
  uint16_t onid = 0;
  std::vector<SdtService> services;
};

struct NitTs {
  uint16_t tsid = 0;
  uint16_t onid = 0;
  std::vector<Descriptor> descriptors;
};

struct Nit {
  uint8_t tableId = 0;  // 0x40 actual, 0x41 other
  uint16_t networkId = 0;
  uint8_t version = 0;
  bool currentNext = false;
  std::vector<Descriptor> descriptors;  // network loop
  std::vector<NitTs> ts;
};

struct SiFile {
  uint16_t network = 0;
  uint8_t kind = 0;
  uint8_t version = 0;
  Bytes payload;
};

struct Result {
  bool ok = false;              // everything read, no error
  std::vector<std::string> errors;
  SiFile file;
  std::vector<Bytes> sections;  // as split from the payload
  std::vector<Sdt> sdts;        // one per complete sub-table, in decoding order
  std::vector<Nit> nits;        // likewise
  std::string dump() const;
};

// Checks an SI file holding an SDT.
Result checkSdtFile(const Bytes& file);
// Decodes bare SDT sections (back to back).
Result checkSdtSections(const Bytes& sections);

// Checks an SI file holding a NIT (kind 0): NIT actual and NIT other
// sub-tables, each complete.
Result checkNitFile(const Bytes& file);
// Decodes bare NIT sections (back to back).
Result checkNitSections(const Bytes& sections);

// NIT descriptors as libdvbpsi decodes them; nothing when it refuses one.
struct CableDelivery {
  uint32_t frequency = 0;   // BCD, 100 Hz units
  uint8_t modulation = 0;
  uint32_t symbolRate = 0;  // BCD, 100 symbol/s units
  uint8_t fecOuter = 0;
  uint8_t fecInner = 0;
};
struct TerrestrialDelivery {
  uint32_t centreFrequency = 0;  // 10 Hz units
  uint8_t bandwidth = 0;
  uint8_t constellation = 0;
  uint8_t hierarchy = 0;
  uint8_t codeRateHp = 0;
  uint8_t guardInterval = 0;
  uint8_t transmissionMode = 0;
  bool otherFrequency = false;
};
struct FrequencyList {
  uint8_t codingType = 0;
  std::vector<uint32_t> frequencies;
};
struct ServiceEntry {
  uint16_t id = 0;
  uint8_t type = 0;
};
struct LcnEntry {
  uint16_t serviceId = 0;
  bool visible = false;
  uint16_t lcn = 0;
};
std::optional<std::string> decodeNetworkName(const Descriptor& d);
std::optional<CableDelivery> decodeCable(const Descriptor& d);
std::optional<TerrestrialDelivery> decodeTerrestrial(const Descriptor& d);
std::optional<FrequencyList> decodeFrequencyList(const Descriptor& d);
std::optional<std::vector<ServiceEntry>> decodeServiceList(const Descriptor& d);
// logical_channel_descriptor (0x83, 10-bit numbers).
std::optional<std::vector<LcnEntry>> decodeLcn(const Descriptor& d);
// The descriptors of `list` with `tag`, in order.
std::vector<Descriptor> withTag(const std::vector<Descriptor>& list, uint8_t tag);

// Checks the 16-byte header and the CRC of an SI file of `kind` and fills
// r.file; false (with errors) when it is not one.
bool checkFileFrame(const Bytes& file, uint8_t kind, Result& r);

// Helpers, exposed for other tables' checkers.
std::vector<Bytes> splitSections(const Bytes& payload, std::vector<std::string>& errors);
std::vector<Bytes> packetize(const std::vector<Bytes>& sections, uint16_t pid);
uint32_t mpegCrc32(const uint8_t* data, size_t n);

}  // namespace sichecker
