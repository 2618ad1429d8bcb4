// si_check FILE...: one line per SI file (NIT or SDT, by the file's table
// kind) telling what libdvbpsi reads in it: the network, its transport
// streams and services, or why the file does not decode. Exit status 1 when
// a file does not decode.
// si_check --content FILE...: for each file that decodes, every field
// libdvbpsi reads in it, one line per table, transport stream and service,
// descriptors in hexadecimal; the version numbers and CRCs left out, so that
// two files carrying the same table under another version print the same.
// A file that does not decode prints one line saying so.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "si_checker.h"

namespace {

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

std::string describeNit(const sichecker::Result& r) {
  std::ostringstream os;
  size_t services = 0;
  for (const sichecker::Nit& n : r.nits) {
    os << (n.tableId == 0x40 ? " NIT actual" : " NIT other") << " network " << n.networkId;
    for (const auto& d : sichecker::withTag(n.descriptors, 0x40))
      if (auto name = sichecker::decodeNetworkName(d)) os << " \"" << *name << "\"";
    os << " v" << unsigned(n.version) << ", " << n.ts.size() << " TS (";
    for (size_t i = 0; i < n.ts.size(); ++i) {
      os << (i ? " " : "") << hex4(n.ts[i].tsid);
      for (const auto& d : sichecker::withTag(n.ts[i].descriptors, 0x41))
        if (auto l = sichecker::decodeServiceList(d)) services += l->size();
    }
    os << ");";
  }
  os << " " << services << " services listed";
  return os.str();
}

std::string describeSdt(const sichecker::Result& r) {
  std::ostringstream os;
  std::set<unsigned> ts;
  size_t services = 0;
  for (const sichecker::Sdt& s : r.sdts) {
    ts.insert(s.tsid);
    services += s.services.size();
  }
  os << " SDT of network " << r.file.network << " v" << unsigned(r.file.version) << ": " << ts.size() << " TS, "
     << services << " services";
  return os.str();
}

std::string hexBytes(const sichecker::Bytes& b) {
  std::string out;
  char x[4];
  for (uint8_t c : b) {
    std::snprintf(x, sizeof x, "%02x", c);
    out += x;
  }
  return out;
}

std::string descriptors(const std::vector<sichecker::Descriptor>& list) {
  std::string out;
  char tag[8];
  for (const sichecker::Descriptor& d : list) {
    std::snprintf(tag, sizeof tag, " %02x:", d.tag);
    out += tag + hexBytes(d.data);
  }
  return out;
}

void printContent(const sichecker::Result& r, bool nit) {
  std::printf("file %s network %u\n", nit ? "NIT" : "SDT", unsigned(r.file.network));
  for (const sichecker::Nit& n : r.nits) {
    std::printf("nit table 0x%02x network %u current %d%s\n", n.tableId, n.networkId, int(n.currentNext),
                descriptors(n.descriptors).c_str());
    for (const sichecker::NitTs& t : n.ts)
      std::printf("  ts %u onid %u%s\n", t.tsid, t.onid, descriptors(t.descriptors).c_str());
  }
  for (const sichecker::Sdt& s : r.sdts) {
    std::printf("sdt table 0x%02x ts %u onid %u current %d\n", s.tableId, s.tsid, s.onid, int(s.currentNext));
    for (const sichecker::SdtService& v : s.services)
      std::printf("  service %u eit %d%d running %u free_ca %d%s\n", v.id, int(v.eitSchedule), int(v.eitPresent),
                  unsigned(v.running), int(v.freeCa), descriptors(v.descriptors).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const bool content = argc > 1 && std::string(argv[1]) == "--content";
  for (int i = content ? 2 : 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const sichecker::Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool nit = file.size() > 2 && file[2] == 0;
    const sichecker::Result r = nit ? sichecker::checkNitFile(file) : sichecker::checkSdtFile(file);
    if (content) {
      if (r.ok)
        printContent(r, nit);
      else
        std::printf("does not decode\n");
      status |= r.ok ? 0 : 1;
      continue;
    }
    std::printf("%s: %s%s\n", argv[i], r.ok ? "ok," : "DOES NOT DECODE,",
                (nit ? describeNit(r) : describeSdt(r)).c_str());
    if (!r.ok) {
      for (const std::string& e : r.errors) std::printf("  %s\n", e.c_str());
      status = 1;
    }
  }
  return status;
}
