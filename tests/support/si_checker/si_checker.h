// An SI checker for the tests, apart from the controller's code: it takes an
// SI file (16-byte header, sections, CRC), checks the header and the file
// CRC, splits the payload into sections, wraps them in 188-byte transport
// stream packets and hands them to libdvbpsi, and reports what the decoder
// made of them. A table the system writes passes only when a real DVB
// decoder reads every section of it without complaint.
#pragma once
#include <cstdint>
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
  std::string dump() const;
};

// Checks an SI file holding an SDT.
Result checkSdtFile(const Bytes& file);
// Decodes bare SDT sections (back to back).
Result checkSdtSections(const Bytes& sections);

// Helpers, exposed for other tables' checkers.
std::vector<Bytes> splitSections(const Bytes& payload, std::vector<std::string>& errors);
std::vector<Bytes> packetize(const std::vector<Bytes>& sections, uint16_t pid);
uint32_t mpegCrc32(const uint8_t* data, size_t n);

}  // namespace sichecker
