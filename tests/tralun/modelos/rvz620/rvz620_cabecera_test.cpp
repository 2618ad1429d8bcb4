// A receiver of the family in a running headend: identified on the bus
// through the family's registration of a (test) model, its firmware orders
// carried out and its queued changes sent, confirmed, refused or dropped.
#include "banco_cabecera.h"

#include <zlib.h>

#include <mutex>

#include "modelo_rvz620_prueba.h"
#include "rack/models/rvz620_module.h"
#include "tralun/modelos/rvz620/registro_rvz620.h"
#include "tralun/registro_modelos.h"

using namespace norva_modules;

namespace rvztest {
namespace {

constexpr int kTipo = 25;

tListaFabricas fabricasConModelo() {
  tListaFabricas l;
  registraFamiliaRvz620(l);
  l.emplace_back(new tFabricaModelo<tRvz620Prueba>({kTipo}, "PRU"));
  return l;
}

TEST(RegistroRvz620, FamilyCodesWithoutAModelClassGetNoObject) {
  tListaFabricas lista = creaFabricasModelos();
  tRegistroFabricas registro;
  registraFabricas(lista, registro);
  tPuertoTralun puerto;
  ASSERT_EQ(modelosRvz620().size(), 14u);
  for (const tModeloRvz620& m : modelosRvz620()) {
    std::unique_ptr<tModuloCabecera> o(creaModuloRegistrado(registro, &puerto, 3, m.codigo, 0));
    EXPECT_EQ(o, nullptr) << m.modelo;
  }
}

class CabeceraRvz620 : public coretest::BancoCabecera {
 protected:
  void SetUp() override {
    BancoCabecera::SetUp();
    modulo_ = std::make_shared<rack::models::Rvz620Module>(1);
    modulo_->setIdentification(
        rack::models::Rvz620Module::identification(kTipo, 0, 0x0303, 0x0101, "SERIAL000001", "", 0x0102, 4));
    rack_->addModule(modulo_);
  }

  tCabecera& enMarcha() {
    modeloUnidad("KRO-200");
    tCabecera& c = arranca(fabricasConModelo);
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    ciclo(c);
    receptor_ = dynamic_cast<tRvz620Prueba*>(c.getModulo(1));
    EXPECT_NE(receptor_, nullptr) << log_.dump();
    c.setReidentificar(false);
    return c;
  }
  void ciclo(tCabecera& c) {
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
  }
  void imagen(const std::string& payload) {
    imagen_ = root_.path("/tmp/firmware/receptor.bin");
    testsupport::writeFile(imagen_, "RX 3.4\nFIRMWARE\n\n" + std::to_string(payload.size()) + "\n" + payload);
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (1, '" +
                    imagen_ + "', '3.4', '1', '0')");
  }
  std::pair<std::string, std::string> orden() {
    auto f = moduloDb_->query("SELECT status, avance FROM ordenActfirmware WHERE idTralun = 1");
    if (f.size() != 1) return {"<rows: " + std::to_string(f.size()) + ">", ""};
    return {f[0][0].value_or("NULL"), f[0][1].value_or("NULL")};
  }
  // The progress of the order as the module sees it at each transfer frame
  // and at the end, each new value once.
  void vigilaAvance() {
    modulo_->onRequest([this](const rack::Frame& f) {
      if (f.type != 3 || f.data.empty() || f.data[0] < 0x80 || f.data[0] > 0x82) return;
      anota();
    });
  }
  void anota() {
    std::string a;
    try {
      a = orden().second;
    } catch (const std::exception& e) {
      a = e.what();
    }
    std::lock_guard<std::mutex> l(vistoMutex_);
    if (visto_.empty() || visto_.back() != a) visto_.push_back(a);
  }
  std::vector<std::string> avances() {
    anota();
    std::lock_guard<std::mutex> l(vistoMutex_);
    std::vector<std::string> v = visto_;
    visto_.clear();
    return v;
  }
  static std::vector<uint8_t> crcZlib(const std::string& p) {
    const uLong c = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(p.data()), uInt(p.size()));
    return {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  }

  std::shared_ptr<rack::models::Rvz620Module> modulo_;
  tRvz620Prueba* receptor_ = nullptr;
  norva_modules::tEstadoLoop e_;
  std::string imagen_;
  std::mutex vistoMutex_;
  std::vector<std::string> visto_;
};

TEST_F(CabeceraRvz620, AFirmwareOrderReachesTheReceiverWithItsCrcAndEndsDone) {
  tCabecera& c = enMarcha();
  std::string payload;
  for (int i = 0; i < 600; ++i) payload.push_back(char(i * 13));
  payload[0] = char(0xA5);
  imagen(payload);
  modulo_->clearRequests();
  vigilaAvance();
  ciclo(c);

  std::vector<std::pair<uint8_t, uint8_t>> tramas;
  for (const rack::Frame& f : modulo_->transferFrames()) tramas.emplace_back(f.data.at(0), f.seq);
  EXPECT_EQ(tramas, (std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 0}, {0x81, 0}, {0x81, 0}, {0x81, 0}, {0x82, 0}}));
  const std::vector<rack::models::Rvz620Transfer> t = modulo_->transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].complete) << t[0].refusal;
  EXPECT_EQ(t[0].type, 8);
  EXPECT_EQ(t[0].size, 600u);
  EXPECT_EQ(t[0].blockSizes, (std::vector<size_t>{253, 253, 94}));
  EXPECT_TRUE(std::string(t[0].payload.begin(), t[0].payload.end()) == payload) << "the payload without the header";
  EXPECT_EQ(t[0].trailer, crcZlib(payload));
  // 42 and 84 % as the blocks go, 100 after the end frame.
  EXPECT_EQ(avances(), (std::vector<std::string>{"0", "42", "84", "100"}));
  EXPECT_EQ(orden(), std::make_pair(std::string("3"), std::string("100")));
}

TEST_F(CabeceraRvz620, ProgressStepsAndAnEmptyImage) {
  // 1000 bytes: 25, 50, 75 (odd, not written), 100 after the end frame.
  tCabecera& c = enMarcha();
  imagen(std::string(1000, 'z'));
  vigilaAvance();
  ciclo(c);
  EXPECT_EQ(avances(), (std::vector<std::string>{"0", "50", "100"}));
  EXPECT_EQ(orden(), std::make_pair(std::string("3"), std::string("100")));

  // An empty image: begin and end only, and it still reaches 100.
  moduloDb_->exec("DELETE FROM ordenActfirmware");
  modulo_->clearRequests();
  imagen("");
  ciclo(c);
  std::vector<uint8_t> comandos;
  for (const rack::Frame& f : modulo_->transferFrames()) comandos.push_back(f.data.at(0));
  EXPECT_EQ(comandos, (std::vector<uint8_t>{0x80, 0x82}));
  EXPECT_EQ(modulo_->transfers().back().trailer, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(orden(), std::make_pair(std::string("3"), std::string("100")));
}

TEST_F(CabeceraRvz620, FailedFramesOfAFirmwareOrder) {
  tCabecera& c = enMarcha();
  struct Caso {
    uint8_t falla;
    const char* linea;
    std::vector<uint8_t> comandos;
    std::vector<std::string> avances;
  };
  const Caso casos[] = {
      {0x80, "actualizaFirmwareModulo: Error enviando INICIO_TRANSFERENCIA FIRMWARE a modulo 1", {0x80}, {"0"}},
      {0x81, "actualizaFirmwareModulo: Error enviando firmware a modulo. bytes_enviados: 0", {0x80, 0x81}, {"0"}},
      {0x82, "actualizaFirmwareModulo: Error enviando FIN_TRANSFERENCIA FIRMWARE a modulo 1",
       {0x80, 0x81, 0x81, 0x82}, {"0", "84", "100"}},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(int(k.falla));
    moduloDb_->exec("DELETE FROM ordenActfirmware");
    imagen(std::string(300, 'q'));
    modulo_->clearRequests();
    modulo_->setWrongEcho(k.falla, 0x00);
    vigilaAvance();
    avances();
    log_.clear();
    ciclo(c);
    std::vector<uint8_t> comandos;
    for (const rack::Frame& f : modulo_->requests())
      if (f.type == 3 && !f.data.empty() && f.data[0] >= 0x80 && f.data[0] <= 0x82) comandos.push_back(f.data[0]);
    EXPECT_EQ(comandos, k.comandos);
    EXPECT_TRUE(log_.has(k.linea)) << log_.dump();
    EXPECT_EQ(avances(), k.avances);
    EXPECT_EQ(orden().first, "4");
    modulo_->setWrongEcho(k.falla, k.falla);
  }
}

TEST_F(CabeceraRvz620, ATransferStoppedMidwayKeepsItsLastPercentage) {
  tCabecera& c = enMarcha();
  imagen(std::string(600, 'w'));
  modulo_->stopBlocksAfter(2);
  vigilaAvance();
  avances();
  log_.clear();
  ciclo(c);
  EXPECT_TRUE(log_.has("actualizaFirmwareModulo: Error enviando firmware a modulo. bytes_enviados: 506")) << log_.dump();
  EXPECT_EQ(avances(), (std::vector<std::string>{"0", "42", "84"}));
  EXPECT_EQ(orden(), std::make_pair(std::string("4"), std::string("84")));
  std::vector<uint8_t> comandos;
  for (const rack::Frame& f : modulo_->transferFrames()) comandos.push_back(f.data.at(0));
  EXPECT_EQ(comandos, (std::vector<uint8_t>{0x80, 0x81, 0x81, 0x81, 0x81, 0x81})) << "the third block tried 3 times";
}

TEST_F(CabeceraRvz620, QueuedChangesAreSentConfirmedRefusedOrDropped) {
  tCabecera& c = enMarcha();
  modulo_->clearRequests();
  // Accepted by the module: sent, the re-read configuration confirms it, the
  // row leaves the queue.
  encola(1, "PRU_D", "9");
  // Refused by the model: the row leaves the queue unsent.
  encola(1, "PRU_NADA", "1");
  bool ok = false;
  testsupport::quietStdout([&] { ok = c.loopEnvioParametrosModulos(); });
  EXPECT_TRUE(ok) << log_.dump();
  EXPECT_EQ(modulo_->commands(), (std::vector<std::vector<uint8_t>>{{0x04, 9}, {0x14}}));
  EXPECT_EQ(receptor_->getValorVariable("PRU_D"), "9");
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);

  // The module does not take it: the row stays taken while the change is
  // tried, and is dropped after four unconfirmed send cycles. The request
  // goes out in every other cycle: after a failed request the field holds
  // the new value (nothing to send), and the next configuration read puts
  // the module's value back, which flags the change again.
  modulo_->setWrongEcho(0x0C, 0x00);
  modulo_->clearRequests();
  encola(1, "PRU_N", "4");
  log_.clear();
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE idTipoVariableModulo = 'PRU_N' AND "
                   "leidoControlTralun = 1"),
            1u);
  for (int i = 0; i < 6 && cuenta("SELECT * FROM variableModuloModif") > 0; ++i)
    testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  size_t intentos = 0;
  for (const auto& d : modulo_->commands()) intentos += d == std::vector<uint8_t>{0x0C, 4};
  EXPECT_EQ(intentos, 2u);
  EXPECT_TRUE(log_.has("finProcesoEnvioVariablesModificadas: variableModificada PRU_N eliminada tras "
                       "numero_max_intentos_envio"))
      << log_.dump();
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
}

TEST_F(CabeceraRvz620, AnOrderFlaggedOutsideASendStepReachesTheModule) {
  tCabecera& c = enMarcha();
  modulo_->clearRequests();
  // Raised between cycles, as the pay-per-view side does: the base's reset
  // of its modified flag does not lose it.
  receptor_->fijaPPV(1, 0x0100, 0x0002);
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_EQ(modulo_->commands(), (std::vector<std::vector<uint8_t>>{{0x23, 1, 0x01, 0x00, 0x00, 0x02}}));
  EXPECT_EQ(receptor_->getValorVariable("PID_PPV_D+"), "256");
  EXPECT_FALSE(receptor_->hayModificacionesModelo);
  // Nothing left: the next walk sends nothing.
  modulo_->clearRequests();
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_TRUE(modulo_->commands().empty());
}

}  // namespace
}  // namespace rvztest
