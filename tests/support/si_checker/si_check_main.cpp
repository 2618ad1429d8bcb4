// si_check FILE...: one line per SI file (NIT or SDT, by the file's table
// kind) telling what libdvbpsi reads in it: the network, its transport
// streams and services, or why the file does not decode. Exit status 1 when
// a file does not decode.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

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

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const sichecker::Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool nit = file.size() > 2 && file[2] == 0;
    const sichecker::Result r = nit ? sichecker::checkNitFile(file) : sichecker::checkSdtFile(file);
    std::printf("%s: %s%s\n", argv[i], r.ok ? "ok," : "DOES NOT DECODE,",
                (nit ? describeNit(r) : describeSdt(r)).c_str());
    if (!r.ok) {
      for (const std::string& e : r.errors) std::printf("  %s\n", e.c_str());
      status = 1;
    }
  }
  return status;
}
