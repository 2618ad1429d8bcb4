// The unit model tool as it is run: options, the model frame on the
// detector's line, and its exit status with a silent or missing detector.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "program_run.h"
#include "rack/frame.h"
#include "rack/sim_rack.h"
#include "rfdetector/detector_module.h"
#include "rfdetector/wire.h"
#include "temp_root.h"

namespace {

struct Salida {
  int estado = -1;
  std::string out, err, log;
};

class Herramienta : public ::testing::Test {
 protected:
  Herramienta() : detector_(std::make_shared<rfdetector::DetectorModule>()) {
    linea_.setBroadcastModule(detector_);
    linea_.start();
  }
  void conecta() {
    ASSERT_EQ(::symlink(linea_.slavePath().c_str(), root_.path("/dev/rfdetector").c_str()), 0);
  }
  // `escala`: the tool's clock speed-up (HEADEND_TIME_SCALE). Sped up, its
  // 2 s answer wait lasts a tenth of that in real time; 1 keeps the whole
  // wait, for a run that must see each answer however slow the peer is.
  Salida ejecuta(const std::vector<std::string>& args, int escala = 50) {
    const std::string log = root_.dir() + "/syslog";
    ::unlink(log.c_str());
    Salida s;
    // Each run ends within seconds (its exchanges time out after 2 s at
    // most, three times two); two minutes leave room for an emulated board
    // on a loaded machine, and a run that hangs is killed and fails here
    // instead of stopping the whole test binary.
    s.estado = testsupport::waitProgramFor(testsupport::startProgram(
        CHANGEKROMODEL_PATH, args,
        {"HEADEND_ROOT=" + root_.dir(), "HEADEND_TIME_SCALE=" + std::to_string(escala), "HEADEND_LOG_FILE=" + log},
        root_.dir() + "/out", root_.dir() + "/err"), 120);
    s.out = testsupport::readFile(root_.dir() + "/out");
    s.err = testsupport::readFile(root_.dir() + "/err");
    s.log = testsupport::readFile(log);
    return s;
  }

  testsupport::TempRoot root_;
  rack::SimRack linea_;
  std::shared_ptr<rfdetector::DetectorModule> detector_;
};

// The frames are compared byte for byte: a try repeated because the
// simulated detector answered late (an emulated board on a loaded machine)
// would show as a second request, so the tool waits its whole 2 s for each
// answer here.
TEST_F(Herramienta, WritesTheModelWithTheExactFrame) {
  conecta();
  Salida s = ejecuta({"--model", "2"}, 1);
  EXPECT_EQ(s.estado, 0) << s.log << s.err;
  EXPECT_EQ(detector_->unitModel(), 2);
  // An identification request, then the model order, byte for byte.
  const std::vector<uint8_t> modelo{0xA5, 0x03, 0xFF, 0xFF, 0xFF, 0x02, 0x04, 0x02, 0xF8};
  EXPECT_EQ(modelo, rfdetector::wireFrame(3, {4, 2}));
  std::vector<uint8_t> esperado = rfdetector::wireFrame(4, {});
  esperado.insert(esperado.end(), modelo.begin(), modelo.end());
  EXPECT_EQ(rack::hex(linea_.rawReceived()), rack::hex(esperado));

  // No arguments: model 1 ("KRO-320").
  EXPECT_EQ(ejecuta({}, 1).estado, 0);
  EXPECT_EQ(detector_->unitModel(), 1);
}

TEST_F(Herramienta, OptionsUsageVersionAndRanges) {
  conecta();
  Salida v = ejecuta({"-v"});
  EXPECT_EQ(v.estado, 0);
  EXPECT_EQ(v.out.rfind("\nVersion: 1.0\nCompilation date: ", 0), 0u) << v.out;
  EXPECT_NE(v.out.find("\nTime: "), std::string::npos);
  EXPECT_TRUE(linea_.rawReceived().empty()) << "the detector is not touched";

  Salida h = ejecuta({"-h", "--model", "7"});
  EXPECT_EQ(h.estado, 0);
  // The usage text whole: each description ends with one line end.
  EXPECT_EQ(h.out, std::string("usage: ") + CHANGEKROMODEL_PATH +
                       " [ -shv ] \n"
                       "  [ -s ] [ --sysloglevel ]  (type=INTEGER, range=0...5, default=4)\n"
                       "         Nivel de mensajes enviados al syslog:\n\t\t0 -> No loguear.\n"
                       "\t\t1 -> Mostrar Errores.\n\t\t2 -> Mostrar hasta avisos.\n"
                       "\t\t3 -> Mostrar hasta informaci\xC3\xB3n.\n"
                       "\t\t4 -> Mostrar hasta informaci\xC3\xB3n detallada.\n"
                       "\t\t5 -> Mostrar incluso mensajes de desarrollo.\n"
                       "  [ --model ]  (type=INTEGER, range=0...2, default=1)\n"
                       "         KRO model: 0:KRO-310, 1:KRO-320, 2:KRO-330\n"
                       "  [ -h ] [ --help ]  (type=FLAG)\n"
                       "         Display help information.\n"
                       "  [ -v ] [ --version ]  (type=FLAG)\n"
                       "         Output version.\n");

  const std::vector<std::pair<std::vector<std::string>, std::string>> rangos = {
      {{"--model", "3"}, "parameter range error: model must be <= 2"},
      {{"--model", "-1"}, "parameter range error: model must be >= 0"},
      {{"-s", "6"}, "parameter range error: s must be <= 5"},
      {{"--sysloglevel", "-1"}, "parameter range error: s must be >= 0"},
  };
  for (const auto& r : rangos) {
    Salida s = ejecuta(r.first);
    EXPECT_EQ(s.estado, 1) << r.second;
    EXPECT_EQ(s.err, r.second + "\n");
    EXPECT_EQ(s.log, "") << "stopped before the log is opened";
  }
  EXPECT_TRUE(linea_.rawReceived().empty());
}

TEST_F(Herramienta, SilentDetectorEndsWithStatus1AndItsLines) {
  conecta();
  rack::Fault f;
  f.silent = true;
  linea_.setFault(rack::kBroadcast, f);
  Salida s = ejecuta({"--model", "0"});
  EXPECT_EQ(s.estado, 1);
  const char* const lineas[] = {"3 Error sending identification request command\n",
                                "3 Error reading identification\n",
                                "3 Error sending model configuration command\n",
                                "3 ERROR, impossible to configure the KRO model\n"};
  size_t desde = 0;
  for (const char* l : lineas) {
    const size_t en = s.log.find(l, desde);
    EXPECT_NE(en, std::string::npos) << l << s.log;
    if (en != std::string::npos) desde = en + 1;
  }
  // Both exchanges ran through their three tries.
  size_t tramas = 0;
  linea_.settle();
  EXPECT_TRUE(linea_.waitForFrames(6, 1000));
  tramas = linea_.received().size();
  EXPECT_EQ(tramas, 6u);

  // Level 0: only emergencies are logged, the status tells.
  Salida callado = ejecuta({"-s", "0"});
  EXPECT_EQ(callado.estado, 1);
  EXPECT_EQ(callado.log, "");
}

TEST_F(Herramienta, MissingDetectorEndsWithStatus1) {
  Salida s = ejecuta({"-s", "5"});
  EXPECT_EQ(s.estado, 1);
  EXPECT_NE(s.err.find(root_.dir() + "/dev/rfdetector"), std::string::npos) << s.err;
  EXPECT_NE(s.log.find("7 Error abriendo puerto: " + root_.dir() + "/dev/rfdetector"), std::string::npos) << s.log;
}

}  // namespace
