// Transfers of data to one module, the speed change and the firmware update
// entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <numeric>
#include <optional>
#include <termios.h>

#include "db/tOrdenActfirmware.h"
#include "libtralun/tralun.h"
#include "log_capture.h"
#include "modelo_falso.h"
#include "puerto_en_rack.h"
#include "quiet_stdout.h"
#include "rack/rack_clock.h"
#include "rack/sim_rack.h"
#include "rack/transfer.h"
#include "temp_root.h"
#include "tralun/transferencias.h"

using namespace norva_modules;

namespace coretest {
namespace {

// A simulated rack running its own clock, a controller port opened on it at 19200, a canned module
// at address 9 of the fake type, and the fake model the transfer functions send through. Tests
// swap in a fresh module at the same address so that its request record holds only their own
// frames.
class Transferencias : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::quietStdout([] {
      set_pcap_logfile(nullptr);
      initStats_tralun(0, 1);
    });
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    // The byte timeouts run on the rack's clock, which lets the rack answer
    // before each look at the line: a slow or loaded machine (the board's
    // build under an emulator) takes no timeout and repeats no frame.
    clock_.emplace(*rack_);
    // Stops SetUp if the port cannot be opened on the rack, instead of running the test on a
    // closed port.
    ASSERT_NO_FATAL_FAILURE(testsupport::abrePuertoEnRack(*rack_, puerto_, 19200));
    modulo_ = std::make_shared<rack::CannedModule>(9, kTipoFalso);
    rack_->addModule(modulo_);
  }
  void TearDown() override {
    // Closed while the rack is still running.
    testsupport::cierraPuertoEnRack(puerto_);
    clock_.reset();  // before the rack it follows
    rack_.reset();
  }

  // Data of the frames the module received: command, type, sequence, size.
  struct Recibida {
    // tipo reads 0 when a frame carries only its command byte. n counts every data byte, so a
    // 253-byte block gives 255.
    uint8_t comando, tipo, secuencia;
    size_t n;
  };
  std::vector<Recibida> recibidas() {
    std::vector<Recibida> r;
    for (const auto& f : modulo_->requests())
      r.push_back({f.data.at(0), f.data.size() > 1 ? f.data[1] : uint8_t(0), f.seq, f.data.size()});
    return r;
  }

  testsupport::LogCapture log_;
  std::unique_ptr<rack::SimRack> rack_;
  std::optional<rack::RackClock> clock_;
  std::shared_ptr<rack::CannedModule> modulo_;
  tPuertoTralun puerto_;
  // Declared after puerto_, so the port already exists when the model is built with its address.
  tModeloFalso objeto_{&puerto_, 9, kTipoFalso};
};

TEST_F(Transferencias, BlocksOf253BytesWithSequenceNumbersModulo8) {
  // Each case gives the transfer size and the blocks it splits into. For example, 8*253+5 = 2029
  // gives eight blocks of 253 and one of 5, and 0 gives begin and end with no block.
  struct {
    uint32_t tam;
    std::vector<size_t> bloques;
  } casos[] = {
      {0, {}},
      {254, {253, 1}},
      {506, {253, 253}},
      {8 * 253 + 5, {253, 253, 253, 253, 253, 253, 253, 253, 5}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tam);
    modulo_ = std::make_shared<rack::CannedModule>(9, kTipoFalso);
    rack_->addModule(modulo_);
    std::vector<unsigned char> datos(c.tam);
    // Bytes 0, 1, 2, … wrapping at 256, so each block can be matched against its offset in the
    // source.
    std::iota(datos.begin(), datos.end(), 0);
    EXPECT_EQ(enviaTransferencia(objeto_, &puerto_, 5, datos.data(), c.tam), 1) << log_.dump();
    auto r = recibidas();
    const std::vector<rack::Frame> tramas = modulo_->requests();
    ASSERT_EQ(r.size(), c.bloques.size() + 2);
    EXPECT_EQ(r[0].comando, 0x80);
    EXPECT_EQ(r[0].secuencia, 0);
    const auto& inicio = tramas[0].data;
    // The size goes in four bytes, high byte first: 254 gives 0, 0, 0x01, 0xFE.
    EXPECT_EQ(inicio, (std::vector<uint8_t>{0x80, 5, uint8_t(c.tam >> 24), uint8_t(c.tam >> 16),
                                            uint8_t(c.tam >> 8), uint8_t(c.tam)}));
    size_t desde = 0;
    for (size_t i = 0; i < c.bloques.size(); ++i) {
      EXPECT_EQ(r[i + 1].comando, 0x81);
      EXPECT_EQ(r[i + 1].tipo, 5);
      // Sequences wrap: in the nine-block case the eighth block carries 0 and the end frame
      // carries (9+1)%8 = 2.
      EXPECT_EQ(r[i + 1].secuencia, (i + 1) % 8);
      EXPECT_EQ(r[i + 1].n, c.bloques[i] + 2);
      const auto& d = tramas[i + 1].data;
      EXPECT_TRUE(std::equal(d.begin() + 2, d.end(), datos.begin() + desde));
      desde += c.bloques[i];
    }
    EXPECT_EQ(r.back().comando, 0x82);
    EXPECT_EQ(r.back().n, 2u);
    EXPECT_EQ(r.back().secuencia, (c.bloques.size() + 1) % 8);
  }
}

TEST_F(Transferencias, AWrongAnswerEndsTheTransferAtOnce) {
  // The transfer stops at the first wrong answer. For 300 bytes that means 1 frame at the begin, 2
  // at the first block, and 4 (begin, 253, 47, end) when the end frame is refused.
  struct {
    uint8_t comando;
    const char* linea;
    size_t frames;
  } casos[] = {
      {0x80, "enviaTransferencia: ERROR sending transfer begin. ERROR type 1", 1},
      {0x81, "enviaTransferencia: ERROR sending transfer. ERROR type 1", 2},
      {0x82, "enviaTransferencia: ERROR sending transfer end. ERROR type 1", 4},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    modulo_ = std::make_shared<rack::CannedModule>(9, kTipoFalso);
    // Answers the given command with a different command, which counts as a refusal.
    modulo_->setCommandAnswer(c.comando, {0x81 == c.comando ? uint8_t(0x80) : uint8_t(0x81)});
    rack_->addModule(modulo_);
    log_.clear();
    std::vector<unsigned char> datos(300, 0x11);
    EXPECT_EQ(enviaTransferencia(objeto_, &puerto_, 8, datos.data(), 300), 0);
    EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
    EXPECT_EQ(modulo_->requests().size(), c.frames);
  }
  // No answer at all: the exchange result.
  rack_->removeModule(9);
  log_.clear();
  EXPECT_EQ(enviaTransferencia(objeto_, &puerto_, 8, nullptr, 0), 0);
  EXPECT_TRUE(log_.has("enviaTransferencia: ERROR sending transfer begin. ERROR type 4")) << log_.dump();
}

// The speed as the rack reads it on its end of the line after the change,
// with a module that leaves its line alone and with one that switches it to
// the speed asked for as it answers: either way the controller reopens its
// end last, and only 19200 and 38400 take effect.
TEST_F(Transferencias, SpeedChangeSeenFromTheRackSide) {
  // Speed asked for and speed the rack must read afterwards; any value other than 19200 and 38400
  // leaves the line at B9600.
  struct {
    unsigned velocidad;
    speed_t linea;
  } casos[] = {
      {38400, B38400}, {19200, B19200}, {57600, B9600}, {9600, B9600}, {115200, B9600},
  };
  // Clears the speed bits so the remaining flags can be compared before and after, showing that
  // only the speed changed.
  auto sinVelocidad = [](struct termios t) {
    t.c_cflag &= ~tcflag_t(CBAUD | CBAUDEX);
    return t;
  };
  for (bool conmuta : {false, true}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::to_string(c.velocidad) + (conmuta ? " module switches" : ""));
      std::shared_ptr<rack::TransferModule> lado;
      if (conmuta) {
        lado = std::make_shared<rack::TransferModule>(std::make_shared<rack::CannedModule>(9, kTipoFalso),
                                                      rack_.get());
        rack_->addModule(lado);
      } else {
        modulo_ = std::make_shared<rack::CannedModule>(9, kTipoFalso);
        rack_->addModule(modulo_);
      }
      // Start from another speed than the one expected.
      testsupport::quietStdout([&] {
        CerrarPuerto_tralun(&puerto_);
        // Starts from a speed other than the expected one, so the speed check cannot pass on the
        // starting setting.
        AbrirPuerto_tralun(&puerto_, c.linea == B19200 ? 38400 : 19200);
      });
      const struct termios antes = sinVelocidad(rack_->lineTermios());

      bool cambiada = false;  // the library's line on reopening is swallowed
      testsupport::quietStdout([&] { cambiada = cambiaVelocidadRapida(objeto_, &puerto_, c.velocidad); });
      EXPECT_TRUE(cambiada) << log_.dump();
      const struct termios t = rack_->lineTermios();
      EXPECT_EQ(cfgetospeed(&t), c.linea);
      EXPECT_EQ(cfgetispeed(&t), c.linea);
      const struct termios despues = sinVelocidad(t);
      EXPECT_EQ(despues.c_iflag, antes.c_iflag);
      EXPECT_EQ(despues.c_oflag, antes.c_oflag);
      EXPECT_EQ(despues.c_cflag, antes.c_cflag);
      EXPECT_EQ(despues.c_lflag, antes.c_lflag);
      if (conmuta) {
        EXPECT_EQ(lado->speedChanges(), (std::vector<uint32_t>{c.velocidad}));
      } else {
        // The change request carries the speed in three bytes, high byte first: 38400 gives 0x00,
        // 0x96, 0x00.
        EXPECT_EQ(modulo_->requests().back().data,
                  (std::vector<uint8_t>{0x84, uint8_t(c.velocidad >> 16), uint8_t(c.velocidad >> 8),
                                        uint8_t(c.velocidad)}));
      }
      // The reopened port carries the next transfer.
      std::vector<unsigned char> datos(300, 0x5A);
      // A full transfer after the change shows that both ends of the line agree on the speed.
      EXPECT_EQ(enviaTransferencia(objeto_, &puerto_, 8, datos.data(), 300), 1) << log_.dump();
      if (conmuta) {
        ASSERT_EQ(lado->transfers().size(), 1u);
        EXPECT_EQ(lado->transfers()[0].state, rack::Transfer::State::Complete);
      }
    }
  }

  // Not confirmed: the port keeps its speed.
  modulo_ = std::make_shared<rack::CannedModule>(9, kTipoFalso);
  // Answering 0x84 with 0x85 is a refusal. The loop's last case (115200) left the line at B9600,
  // and the refused change leaves it there.
  modulo_->setCommandAnswer(0x84, {0x85});
  rack_->addModule(modulo_);
  EXPECT_FALSE(cambiaVelocidadRapida(objeto_, &puerto_, 19200));
  EXPECT_EQ(rack_->lineSpeed(), B9600);
  EXPECT_TRUE(log_.has("new_baudrate: Error enviando mensaje de cambio a velocidad rapida al modulo 9")) << log_.dump();
}

TEST_F(Transferencias, FirmwareUpdateHandsTheImageToTheModel) {
  testsupport::TempRoot root;
  const std::string imagen = root.path("/tmp/fw.bin");
  // The header runs through the line after the empty line ("x\n"); everything after it is the
  // payload.
  testsupport::writeFile(imagen, "KOP\nv1\n\nx\nIMAGE");
  // Six column texts for the order row; the third is the image path.
  const char* textos[] = {"4", "9", imagen.c_str(), "1.0", "2", "0"};
  norvadb::tOrdenActfirmware orden(textos, 6);
  objeto_.resultadoFirmware = 1;
  EXPECT_EQ(actualizaFirmware(objeto_, nullptr, nullptr, &orden), 1);
  ASSERT_EQ(objeto_.firmwares.size(), 1u);
  EXPECT_EQ(objeto_.firmwares[0].payload, "IMAGE");
  EXPECT_EQ(objeto_.firmwares[0].cabecera, "KOP\nv1\n\nx\n");
  EXPECT_EQ(objeto_.firmwares[0].path, imagen);

  objeto_.resultadoFirmware = 0;
  EXPECT_EQ(actualizaFirmware(objeto_, nullptr, nullptr, &orden), 0);

  // A missing image returns 0 before the model is called, so firmwares still holds only the two
  // earlier calls.
  const std::string falta = root.dir() + "/tmp/none.bin";
  const char* otros[] = {"5", "9", falta.c_str(), "1.0", "2", "0"};
  norvadb::tOrdenActfirmware sinImagen(otros, 6);
  EXPECT_EQ(actualizaFirmware(objeto_, nullptr, nullptr, &sinImagen), 0);
  EXPECT_EQ(objeto_.firmwares.size(), 2u);
  EXPECT_TRUE(log_.has("actualizaFirmware: Error leyendo datos del fichero de firmware: " + falta)) << log_.dump();
}

}  // namespace
}  // namespace coretest
