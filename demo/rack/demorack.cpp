// demorack: the simulated rack of the demo and the benchmark, with modules
// that behave like the direct-drive models (they answer status, alarm and
// configuration requests with their own payloads and apply the commands they
// receive), where simrack's modules give canned answers.
//
//   demorack [--module ADDRESS:TYPE[:MODEL_INDEX]]... [--path-file FILE] [--trace]
//
// TYPE 8 makes a KOP module, 37 a JOB module, 29 a WUD module; any other type
// a module with canned answers. --path-file writes the path of the line (the
// pty slave) to FILE once the rack answers; --trace prints every frame
// received and sent. Runs until SIGINT or SIGTERM.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "rack/models/job_module.h"
#include "rack/models/kop_module.h"
#include "rack/models/wud_module.h"
#include "rack/sim_rack.h"

namespace {

rack::SimRack* g_rack = nullptr;

void onSignal(int) {
  if (g_rack != nullptr) g_rack->requestStop();
}

int usage(const char* prog) {
  std::cerr << "usage: " << prog << " [--module ADDRESS:TYPE[:MODEL_INDEX]]... [--path-file FILE] [--trace]\n";
  return 2;
}

bool parseNumber(const std::string& s, unsigned long max, unsigned long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoul(s.c_str(), &end, 0);
  return errno == 0 && *end == '\0' && out <= max;
}

struct ModuleSpec {
  unsigned long address = 0, type = 0, model = 0;
};

bool parseModule(const std::string& text, ModuleSpec& m) {
  const size_t a = text.find(':');
  if (a == std::string::npos) return false;
  const size_t b = text.find(':', a + 1);
  const std::string type = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  return parseNumber(text.substr(0, a), 0xFFFFFE, m.address) && m.address != 0 &&
         parseNumber(type, 0xFF, m.type) &&
         (b == std::string::npos || parseNumber(text.substr(b + 1), 0xFFFF, m.model));
}

std::shared_ptr<rack::Module> makeModule(const ModuleSpec& s) {
  const auto address = uint32_t(s.address);
  const auto model = uint16_t(s.model);
  switch (s.type) {
    case rack::models::KopModule::kTypeCode: return std::make_shared<rack::models::KopModule>(address, model);
    case rack::models::JobModule::kTypeCode: return std::make_shared<rack::models::JobModule>(address, model);
    case rack::models::WudModule::kTypeCode: return std::make_shared<rack::models::WudModule>(address, model);
    default: return std::make_shared<rack::CannedModule>(address, uint8_t(s.type), model);
  }
}

bool writeAtomically(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << content << '\n';
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<ModuleSpec> modules;
  bool traceOn = false;
  std::string pathFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--module" && i + 1 < argc) {
      ModuleSpec m;
      if (!parseModule(argv[++i], m)) {
        std::cerr << "demorack: bad module " << argv[i] << "\n";
        return 2;
      }
      modules.push_back(m);
    } else if (a == "--path-file" && i + 1 < argc) {
      pathFile = argv[++i];
    } else if (a == "--trace") {
      traceOn = true;
    } else {
      return usage(argv[0]);
    }
  }

  try {
    rack::SimRack simRack;
    for (const ModuleSpec& s : modules) simRack.addModule(makeModule(s));
    if (traceOn) simRack.setTrace(&std::cout);
    if (!pathFile.empty() && !writeAtomically(pathFile, simRack.slavePath())) {
      std::cerr << "demorack: cannot write " << pathFile << "\n";
      return 1;
    }
    g_rack = &simRack;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::cout << "demorack: " << modules.size() << " modules on " << simRack.slavePath() << std::endl;
    simRack.run();
    g_rack = nullptr;
  } catch (const std::exception& e) {
    std::cerr << "demorack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
