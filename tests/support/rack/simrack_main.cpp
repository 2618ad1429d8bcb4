// simrack: a simulated rack of modules on a pseudo-terminal, for the demo and
// for tests that run the programs as separate processes.
//
//   simrack [--module ADDRESS:TYPE[:SUBMODEL]]... [--spare ADDRESS:TYPE[:SUBMODEL]]...
//           [--crc8] [--no-valid-time]
//           [--path-file FILE] [--link PATH] [--control FILE] [--trace]
//           [--record FILE] [--values FILE]
//
// Every --module adds a module: TYPE 8 a KOP module, 37 a JOB module, 29 a
// WUD module (SUBMODEL is then their model index), a type code of the
// receiver family (25 KAB, 3 XEV, 15 QAC, ...) a receiver module of that
// type (SUBMODEL its model id), which answer with their own payloads, report
// their input signal acquired (status bit 0), answer the clock request with
// the host's time as a valid broadcast time, as a receiver locked to a stream
// does (--no-valid-time: with clock state 0, as one locked to a stream that
// carries no valid time), and apply the commands they receive; type 21 a transmodulator of the Morvel
// family (SUBMODEL its sub-model) with the answers of a working module; any
// other TYPE a module
// with canned answers (its identification carries TYPE and SUBMODEL). Every
// --spare makes a module the same way and keeps it aside for its address: the
// control file's "swap ADDRESS" puts it there in place of the module (another
// model at the address). --crc8 makes the modules answer in CRC-8 mode.
// --path-file writes the path of the line (the pty slave) to FILE once the
// rack answers; --link makes PATH a symbolic link to it. --control FILE sets
// faults while the rack runs: whenever FILE changes (checked every 100 ms)
// its commands (rack/control.h) replace the faults in force; a file with an
// error is reported and leaves them as they are. --trace prints every frame
// received and sent. --detector-path-file FILE also serves a simulated RF
// detector on a second line, whose path goes to FILE: it measures the KOP
// modules of the rack at ten times their output frequency, each at
// LEVEL0 + PER_STEP x its attenuation (--detector-level LEVEL0:PER_STEP, in
// hundredths of a dBuV; 4000:200 by default), so attenuation changes move
// the level it reports; --detector-other-level LEVEL gives every other
// frequency a carrier at LEVEL (hundredths of a dBuV), so the outputs of the
// rack's other modules are measured too (by default they read as no
// carrier).
//
// --record FILE appends to FILE one line per request a module acted on that
// changes its state: every parameter or command it took and stored, every
// transfer (firmware, channel map) it took to its end. Each line is written
// whole, before the module's answer goes out, so a reader sees it while the
// rack runs and nothing is lost when the rack is killed. Fields apart by one
// space:
//   <ms> write <address> <code> <value>
//   <ms> transfer <address> <type> <size>
// <ms>: CLOCK_REALTIME in milliseconds; <address> the module's, <code> the
// command code (a KOP attenuation: 2), <type> the transfer type, <size> the
// payload bytes, all in decimal; <value> the bytes the module stored, in
// lowercase hexadecimal without spaces, "-" for none (attenuation 15: "0f").
// A write the controller sends again is recorded again: the record shows
// what reached the modules, repeats included. Reads, refused commands and
// the canned modules' answers are not recorded.
//
// --values FILE keeps in FILE the values of the modules standing in the
// rack (a pulled module's left out, a swapped-in spare's in its place), as
// the controller stores them in its module variables, for the models that
// report them (KOP: its configuration parameters): one line per value,
// "<address> <variable> <value>", by address. Checked every 100 ms and
// written whole (renamed into place) when it changed, so a reader never
// sees half a file.
//
// Runs until SIGINT or SIGTERM.
#include <atomic>
#include <chrono>
#include <csignal>
#include <iterator>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "rack/control.h"
#include "rack/models/job_module.h"
#include "rack/models/kop_module.h"
#include "rack/models/morvel_module.h"
#include "rack/models/rvz620_module.h"
#include "rack/models/wud_module.h"
#include "rack/sim_rack.h"
#include "rfdetector/detector_module.h"

namespace {

rack::SimRack* g_rack = nullptr;

void onSignal(int) {
  if (g_rack != nullptr) g_rack->requestStop();
}

int usage(const char* prog) {
  std::cerr << "usage: " << prog
            << " [--module ADDRESS:TYPE[:SUBMODEL]]... [--spare ADDRESS:TYPE[:SUBMODEL]]... [--crc8] [--no-valid-time]"
               " [--path-file FILE] [--link PATH]"
               " [--control FILE]"
               " [--trace] [--record FILE] [--values FILE] [--detector-path-file FILE [--detector-level LEVEL0:PER_STEP]"
               " [--detector-other-level LEVEL]]\n";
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
  unsigned long address = 0, type = 0, subModel = 0;
};

bool parseModule(const std::string& text, ModuleSpec& m) {
  const size_t a = text.find(':');
  if (a == std::string::npos) return false;
  const size_t b = text.find(':', a + 1);
  const std::string type = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  return parseNumber(text.substr(0, a), 0xFFFFFE, m.address) && m.address != 0 &&
         parseNumber(type, 0xFF, m.type) &&
         (b == std::string::npos || parseNumber(text.substr(b + 1), 0xFFFF, m.subModel));
}

// Status byte of a receiver whose input signal is acquired ("sync").
constexpr uint8_t kSignalAcquired = 0x01;

std::shared_ptr<rack::Module> makeModule(const ModuleSpec& s, bool noValidTime) {
  const auto address = uint32_t(s.address);
  const auto model = uint16_t(s.subModel);
  switch (s.type) {
    case norva_modules::kop::kTipoModulo: return std::make_shared<rack::models::KopModule>(address, model);
    case norva_modules::job::kTipoModulo: return std::make_shared<rack::models::JobModule>(address, model);
    case norva_modules::wud::kTipoModulo: return std::make_shared<rack::models::WudModule>(address, model);
    case 21: return rack::models::MorvelModule::sample(address, model);
    default: break;
  }
  if (rack::models::Rvz620Module::isReceiverType(uint8_t(s.type))) {
    auto m = std::make_shared<rack::models::Rvz620Module>(address);
    m->setIdentification(rack::models::Rvz620Module::identification(
        uint8_t(s.type), model, 0x0303, 0x0101, "RX" + std::to_string(address), "", 0x0102, 4));
    m->setStatus({kSignalAcquired, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00});
    if (noValidTime) m->setClock(rack::models::Rvz620Module::noValidTime());
    return m;
  }
  return std::make_shared<rack::CannedModule>(address, uint8_t(s.type), model);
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

// Applies the control file whenever it changes, until `stop` is set.
void watchControl(const std::string& path, rack::SimRack& simRack, const std::atomic<bool>& stop) {
  struct timespec seen {};
  ino_t seenInode = 0;
  off_t seenSize = -1;
  while (!stop) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 &&
        (st.st_ino != seenInode || st.st_size != seenSize || st.st_mtim.tv_sec != seen.tv_sec ||
         st.st_mtim.tv_nsec != seen.tv_nsec)) {
      seen = st.st_mtim;
      seenInode = st.st_ino;
      seenSize = st.st_size;
      std::ifstream in(path);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<rack::ControlCommand> commands;
      std::string error;
      if (rack::parseControl(text, commands, error)) {
        rack::applyControl(simRack, commands);
        std::cout << "simrack: control applied (" << commands.size() << " commands)" << std::endl;
      } else {
        std::cerr << "simrack: " << path << ": " << error << std::endl;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The values of the modules standing in the rack (--values), one line each.
std::string standingValues(const rack::SimRack& simRack) {
  std::string text;
  const uint32_t highest = simRack.highestAddress();
  for (uint32_t a = 1; a <= highest; ++a) {
    const std::shared_ptr<rack::Module> m = simRack.module(a);
    if (!m) continue;
    for (const auto& v : m->reportedValues()) text += std::to_string(a) + " " + v.first + " " + v.second + "\n";
  }
  return text;
}

// Keeps `path` holding the standing modules' values, until `stop` is set.
void watchValues(const std::string& path, const rack::SimRack& simRack, const std::atomic<bool>& stop) {
  std::string written;
  bool first = true;
  while (!stop) {
    const std::string now = standingValues(simRack);
    if (first || now != written) {
      const std::string tmp = path + ".tmp";
      {
        std::ofstream out(tmp, std::ios::trunc);
        out << now;
      }
      if (std::rename(tmp.c_str(), path.c_str()) == 0) {
        written = now;
        first = false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

rfdetector::Levels levelsAt(long level) {
  if (level < 0) level = 0;
  if (level > 0xFFFF) level = 0xFFFF;
  rfdetector::Levels l;
  l.loopLevel = l.rfLevel = uint16_t(level);
  return l;
}

// The detector's levels: the first KOP module (lowest address) whose output
// frequency, times ten, is the one measured; any other frequency at
// `otherLevel` when one is given (>= 0), else no carrier.
rfdetector::LevelSource kopLevels(std::vector<std::shared_ptr<rack::models::KopModule>> kops,
                                  long level0, long perStep, long otherLevel) {
  return [kops, level0, perStep, otherLevel](uint32_t frequency, int, int) -> std::optional<rfdetector::Levels> {
    for (const auto& k : kops) {
      // The KOP frequency word: hundreds in its high 12 bits, quarters in the low 4.
      const uint8_t b6 = k->configByte(6), b7 = k->configByte(7);
      const uint32_t fout = (uint32_t(b6) << 4 | b7 >> 4) * 100 + (b7 & 0x0F) * 25u;
      if (fout * 10 != frequency) continue;
      return levelsAt(level0 + perStep * long(k->configByte(8)));
    }
    if (otherLevel >= 0) return levelsAt(otherLevel);
    return std::nullopt;
  };
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<ModuleSpec> modules, spares;
  bool crc8 = false, traceOn = false, noValidTime = false;
  std::string pathFile, link, control, record, values, detectorPathFile, detectorLevel = "4000:200", otherLevel;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if ((a == "--module" || a == "--spare") && value(v)) {
      ModuleSpec m;
      if (!parseModule(v, m)) {
        std::cerr << "simrack: bad module " << v << "\n";
        return 2;
      }
      (a == "--module" ? modules : spares).push_back(m);
    } else if (a == "--crc8") {
      crc8 = true;
    } else if (a == "--no-valid-time") {
      noValidTime = true;
    } else if (a == "--trace") {
      traceOn = true;
    } else if (a == "--path-file" && value(pathFile)) {
    } else if (a == "--link" && value(link)) {
    } else if (a == "--control" && value(control)) {
    } else if (a == "--record" && value(record)) {
    } else if (a == "--values" && value(values)) {
    } else if (a == "--detector-path-file" && value(detectorPathFile)) {
    } else if (a == "--detector-level" && value(detectorLevel)) {
    } else if (a == "--detector-other-level" && value(otherLevel)) {
    } else {
      return usage(argv[0]);
    }
  }

  try {
    rack::SimRack simRack;
    std::vector<std::shared_ptr<rack::models::KopModule>> kops;
    for (const ModuleSpec& s : modules) {
      auto m = makeModule(s, noValidTime);
      if (crc8) m->setMode(rack::Module::Mode::Crc8);
      simRack.addModule(m);
      if (auto kop = std::dynamic_pointer_cast<rack::models::KopModule>(m)) kops.push_back(kop);
    }
    for (const ModuleSpec& s : spares) {
      auto m = makeModule(s, noValidTime);
      if (crc8) m->setMode(rack::Module::Mode::Crc8);
      simRack.addSpare(m);
    }
    std::unique_ptr<rack::SimRack> detectorLine;
    if (!detectorPathFile.empty()) {
      const size_t colon = detectorLevel.find(':');
      char* end = nullptr;
      const long level0 = std::strtol(detectorLevel.c_str(), &end, 10);
      const long perStep = colon == std::string::npos ? 0 : std::strtol(detectorLevel.c_str() + colon + 1, nullptr, 10);
      if (colon == std::string::npos || end != detectorLevel.c_str() + colon) return usage(argv[0]);
      unsigned long other = 0;
      if (!otherLevel.empty() && !parseNumber(otherLevel, 0xFFFF, other)) return usage(argv[0]);
      auto detector = std::make_shared<rfdetector::DetectorModule>();
      detector->setLevelSource(kopLevels(kops, level0, perStep, otherLevel.empty() ? -1 : long(other)));
      detectorLine = std::make_unique<rack::SimRack>();
      detectorLine->setBroadcastModule(detector);
      detectorLine->start();
      if (!writeAtomically(detectorPathFile, detectorLine->slavePath())) {
        std::cerr << "simrack: cannot write " << detectorPathFile << "\n";
        return 1;
      }
    }
    if (traceOn) simRack.setTrace(&std::cout);
    if (!record.empty() && !simRack.setRecord(record)) {
      std::cerr << "simrack: cannot open " << record << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    if (!link.empty()) {
      ::unlink(link.c_str());
      if (::symlink(simRack.slavePath().c_str(), link.c_str()) != 0) {
        std::cerr << "simrack: cannot link " << link << ": " << std::strerror(errno) << "\n";
        return 1;
      }
    }
    if (!pathFile.empty() && !writeAtomically(pathFile, simRack.slavePath())) {
      std::cerr << "simrack: cannot write " << pathFile << "\n";
      return 1;
    }
    g_rack = &simRack;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::cout << "simrack: " << modules.size() << " modules on " << simRack.slavePath() << std::endl;
    std::atomic<bool> stopWatch{false};
    std::thread watcher;
    if (!control.empty()) watcher = std::thread(watchControl, control, std::ref(simRack), std::cref(stopWatch));
    std::thread valuesWriter;
    if (!values.empty()) valuesWriter = std::thread(watchValues, values, std::cref(simRack), std::cref(stopWatch));
    simRack.run();
    stopWatch = true;
    if (watcher.joinable()) watcher.join();
    if (valuesWriter.joinable()) valuesWriter.join();
    g_rack = nullptr;
    if (!link.empty()) ::unlink(link.c_str());
  } catch (const std::exception& e) {
    std::cerr << "simrack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
