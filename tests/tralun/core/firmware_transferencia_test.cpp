// A firmware image carried out from the order queue to a module on the bus:
// the order row queued by another connection, the image file with its
// header, the model's transfer with its CRC-32 and progress, and what the
// module on the rack receives.
#include "banco_cabecera.h"

#include <zlib.h>

#include <atomic>
#include <mutex>
#include <random>

#include "db/tOrdenActfirmware.h"
#include "rack/transfer.h"
#include "tralun/columnas.h"
#include "tralun/modulos/mensaje_bus.h"

using namespace norva_modules;

namespace coretest {
namespace {

// A model whose firmware update (actualizaFirmwareModulo) sends the image the way the receiver
// modules take it: begin (type 8, size), blocks of 253 bytes, end with the
// CRC-32 of the payload (high byte first), writing the even percentages
// below 100 into `avance` as it goes and 100 after the end.
class tModeloReceptorPrueba : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;

  static constexpr unsigned char kTipoFirmware = 8;
  static constexpr unsigned int kTrozo = 253;

  int actualizaFirmwareModulo(sqlite* db, tCabecera* owner, norvadb::tOrdenActfirmware* orden,
                              const unsigned char* datos, unsigned int longitud, const std::string& cabecera,
                              const std::string& path) override {
    tModeloFalso::actualizaFirmwareModulo(db, owner, orden, datos, longitud, cabecera, path);
    unsigned char secuencia = 0;
    if (!intercambia(secuencia, {bus::kCmdTransferenciaInicio, kTipoFirmware, uint8_t(longitud >> 24), uint8_t(longitud >> 16),
                                 uint8_t(longitud >> 8), uint8_t(longitud)}))
      return 0;
    secuencia = 1;
    unsigned int crc = 0;
    unsigned int enviados = 0;
    long ultimo = 1000;
    long porcentaje = 100;
    while (enviados < longitud) {
      const unsigned int k = std::min(kTrozo, longitud - enviados);
      // Sized first: g++ 12 misreads a range insert into a short vector
      // (-Warray-bounds) in the optimised build.
      std::vector<uint8_t> d(2 + k);
      d[0] = bus::kCmdLeeSiguiente;
      d[1] = kTipoFirmware;
      std::copy(datos + enviados, datos + enviados + k, d.begin() + 2);
      crc = calcular_crc_32_tralun(crc, const_cast<unsigned char*>(datos + enviados), k);
      if (!intercambia(secuencia, d)) return 0;
      secuencia = (secuencia + 1) % 8;
      enviados += k;
      porcentaje = long(enviados) * 100 / long(longitud);
      if (porcentaje != ultimo && porcentaje < 100 && porcentaje % 2 == 0) avance(db, orden, porcentaje);
      ultimo = porcentaje;
    }
    const bool fin = intercambia(secuencia, {bus::kCmdLeeFin, kTipoFirmware, uint8_t(crc >> 24), uint8_t(crc >> 16),
                                             uint8_t(crc >> 8), uint8_t(crc)});
    avance(db, orden, porcentaje);
    return fin ? 1 : 0;
  }

 private:
  // One frame in the shared request record; true when the module answered
  // with the same command.
  bool intercambia(unsigned char secuencia, const std::vector<uint8_t>& datos) {
    mensaje_tx = mensajeBus(bus::kTramaOrden, secuencia, uint32_t(dirTralun), datos);
    return TxRx_mensaje_tralun(getPuerto(), &mensaje_tx, &mensaje_rx, bus::kTimeoutMs, bus::kIntentos, 1, 0,
                               &modoCrc) == RES_OK_TRALUN &&
           mensaje_rx[IND_DATOS_MENSAJE] == datos[0];
  }
  static void avance(sqlite* db, norvadb::tOrdenActfirmware* orden, long valor) {
    asignaEntero(orden->avance, orden->avanceModificado, valor);
    orden->update(db);
  }
};

constexpr int kTipoReceptor = 92;

tListaFabricas fabricasReceptor() {
  tListaFabricas l = fabricasFalsas();
  l.emplace_back(new tFabricaModelo<tModeloReceptorPrueba>({kTipoReceptor}, ""));
  return l;
}

class FirmwareTransferido : public BancoCabecera {
 protected:
  void SetUp() override {
    BancoCabecera::SetUp();
    // Payload bytes that need care on the wire: start bytes (doubled), line
    // feeds and zeros.
    std::mt19937 rng(506);
    payload_.resize(506);
    for (auto& b : payload_) b = uint8_t(rng());
    payload_[0] = 0xA5;
    payload_[1] = 0xA5;
    payload_[252] = 0x0A;
    payload_[253] = 0x00;
    imagen_ = root_.path("/tmp/firmware/receptor.bin");
    testsupport::writeFile(imagen_, std::string(kCabecera) +
                                        std::string(reinterpret_cast<const char*>(payload_.data()), 506));
    auto interno = std::make_shared<rack::CannedModule>(1, kTipoReceptor);
    interno->setAnswer(4, {kTipoReceptor, 0, 0, 7});
    modulo_ = std::make_shared<rack::TransferModule>(interno, rack_.get());
    rack_->addModule(modulo_);
  }

  tCabecera& enMarcha(const std::string& unidad) {
    modeloUnidad(unidad);
    e_ = tEstadoLoop();
    tCabecera& c = arranca(fabricasReceptor);
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    ciclo(c);
    EXPECT_NE(dynamic_cast<tModeloReceptorPrueba*>(c.getModulo(1)), nullptr) << log_.dump();
    return c;
  }
  void ciclo(tCabecera& c) {
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
  }
  // The order, queued by the ordering program's own connection.
  void encolaOrden() {
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (1, '" +
                    imagen_ + "', '2.0', '1', '0')");
  }
  std::pair<std::string, std::string> orden() {
    auto f = moduloDb_->query("SELECT status, avance FROM ordenActfirmware WHERE idTralun = 1");
    if (f.size() != 1) return {"<rows: " + std::to_string(f.size()) + ">", ""};
    return {f[0][0].value_or("NULL"), f[0][1].value_or("NULL")};
  }
  // The order row as the module sees it when each transfer frame arrives
  // (read on the rack's thread while the headend waits for the answer).
  void vigilaOrden() {
    modulo_->onFrame([this](const rack::Frame& f) {
      std::pair<std::string, std::string> o;
      try {
        o = orden();
      } catch (const std::exception& e) {
        o = {e.what(), ""};
      }
      std::lock_guard<std::mutex> l(vistoMutex_);
      visto_.push_back({f.data.at(0), o.first, o.second});
    });
  }
  struct Visto {
    uint8_t comando;
    std::string status, avance;
    bool operator==(const Visto& o) const {
      return comando == o.comando && status == o.status && avance == o.avance;
    }
  };
  std::vector<Visto> visto() {
    std::lock_guard<std::mutex> l(vistoMutex_);
    return visto_;
  }
  std::vector<uint8_t> crcZlib() const {
    const uLong c = crc32(crc32(0L, Z_NULL, 0), payload_.data(), uInt(payload_.size()));
    return {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  }

  static constexpr const char* kCabecera = "RX 2.0\r\nFIRMWARE\n\n0506\n";
  std::vector<uint8_t> payload_;
  std::string imagen_;
  std::shared_ptr<rack::TransferModule> modulo_;
  tEstadoLoop e_;
  std::mutex vistoMutex_;
  std::vector<Visto> visto_;
};

TEST_F(FirmwareTransferido, TheImageReachesTheModuleWithItsCrcAndTheOrderEndsDone) {
  tCabecera& c = enMarcha("KRO-200");
  encolaOrden();
  vigilaOrden();
  clock_->clearSleeps();
  c.setReidentificar(false);
  ciclo(c);

  // The module saw begin, two blocks with sequences 1 and 2 and the end.
  std::vector<std::pair<uint8_t, uint8_t>> tramas;
  for (const rack::Frame& f : modulo_->frames()) tramas.emplace_back(f.data.at(0), f.seq);
  EXPECT_EQ(tramas, (std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 0}, {0x81, 1}, {0x81, 2}, {0x82, 3}}));
  const std::vector<rack::Transfer> t = modulo_->transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].state, rack::Transfer::State::Complete) << t[0].refusal;
  EXPECT_EQ(t[0].type, 8);
  EXPECT_EQ(t[0].size, 506u);
  EXPECT_EQ(t[0].blockSizes, (std::vector<size_t>{253, 253}));
  EXPECT_TRUE(t[0].payload == payload_) << "the payload without the header";
  EXPECT_EQ(t[0].trailer, crcZlib());

  // In progress while the image travels, its progress written as it goes.
  EXPECT_EQ(visto(), (std::vector<Visto>{{0x80, "2", "0"}, {0x81, "2", "0"}, {0x81, "2", "50"}, {0x82, "2", "50"}}));
  EXPECT_EQ(orden(), std::make_pair(std::string("3"), std::string("100")));
  EXPECT_EQ(clock_->sleepSeconds().back(), 30u);
  EXPECT_TRUE(c.getReidentificar());

  // Done: not taken again.
  ciclo(c);
  EXPECT_EQ(modulo_->frames().size(), 4u);
}

TEST_F(FirmwareTransferido, AModuleFallingSilentInTheMiddleFailsTheOrder) {
  for (const char* unidad : {"KRO-200", "KRO-310"}) {
    SCOPED_TRACE(unidad);
    const bool reintenta = std::string(unidad) == "KRO-310";
    moduloDb_->exec("DELETE FROM ordenActfirmware");
    tCabecera& c = enMarcha(unidad);
    encolaOrden();
    modulo_->silenceAfter(2);  // begin and the first block
    log_.clear();
    clock_->clearSleeps();
    ciclo(c);

    EXPECT_EQ(orden(), std::make_pair(std::string(reintenta ? "1" : "4"), std::string("50")));
    EXPECT_TRUE(log_.has("loopEnvioFirmwareModulos: Error enviando firmware al modulo1")) << log_.dump();
    for (uint64_t s : clock_->sleepSeconds()) EXPECT_NE(s, 30u);
    std::vector<rack::Frame> f = modulo_->frames();
    ASSERT_EQ(f.size(), 5u) << "the second block tried three times";
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(f[i].seq, 2);
    EXPECT_EQ(modulo_->transfers().back().state, rack::Transfer::State::Receiving);

    // The next cycle takes the order again only on the single-module unit.
    modulo_->silenceAfter(-1);
    ciclo(c);
    if (reintenta) {
      EXPECT_EQ(orden(), std::make_pair(std::string("3"), std::string("100")));
      const rack::Transfer t = modulo_->transfers().back();
      EXPECT_EQ(t.state, rack::Transfer::State::Complete) << t.refusal;
      EXPECT_TRUE(t.payload == payload_);
      EXPECT_EQ(t.trailer, crcZlib());
    } else {
      EXPECT_EQ(orden().first, "4");
      EXPECT_EQ(modulo_->frames().size(), 5u);
    }
    testsupport::quietStdout([this] { cabecera_.reset(); });
    modulo_ = std::make_shared<rack::TransferModule>(modulo_->inner(), rack_.get());
    rack_->addModule(modulo_);
  }
}

}  // namespace
}  // namespace coretest
