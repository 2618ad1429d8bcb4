// A receiver of the family in a running headend: identified on the bus
// through the family's registration of a (test) model, its firmware orders
// carried out and its queued changes sent, confirmed, refused or dropped.
#include "banco_cabecera.h"

#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "modelo_rvz620_prueba.h"
#include "rack/models/rvz620_module.h"
#include "tralun/modelos/rvz620/modelos_rvz620.h"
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

// The web front end answers CI screens through the queue; the screens reach
// the variables and the CI menu file, and after the session the receiver's
// pay-per-view lists are read again.
TEST_F(CabeceraRvz620, ACIDialogueThroughTheQueueAndPayPerViewAfterIt) {
  testsupport::makeDirs(root_.dir() + "/tmp/ucontrol/xml");
  const std::string fichero = root_.path("/tmp/ucontrol/xml/ci.xml");
  tCabecera& c = enMarcha();
  modulo_->setInformation(19, rack::models::Rvz620Module::screen(1, {"5:1:Titulo", "a < b & c<d", "\x01" "fin"}));
  encola(1, "ACC_COND_XML", "2");
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_EQ(testsupport::readFile(fichero),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<mmi id=\"menu\" counter=\"5\">\nTitulo\n"
            "a &lt; b &amp; c&lt;d\nfin\n\n</mmi>\n");
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + fichero + "'").c_str()), 0);
  }
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u) << "the answer is confirmed";
  EXPECT_EQ(cuenta("SELECT * FROM variableModulo WHERE idTipoVariableModulo = 'PANT_ACC_COND_XML' AND "
                   "valor = '5:1:Titulo0x00a < b & c<d0x00\x01" "fin0x00'"),
            1u);

  // The module ends the session.
  modulo_->setInformation(19, rack::models::Rvz620Module::screen(3, {}));
  encola(1, "ACC_COND_XML", "0");
  testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  EXPECT_EQ(receptor_->getValorVariable("PANT_ACC_COND_XML"), "END SESSION");
  EXPECT_EQ(receptor_->getModoSesionCI(), 0u);

  // A pay-per-view notice: the lists are read in the next cycles.
  modulo_->setDetail(7, {1, 0x03, 0x02, 0x07});
  modulo_->setInformation(10, {0x02, 0xCA, 0xFE});
  modulo_->setInformation(11, {0x07, 0x01});
  modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x01});
  for (int i = 0; i < 6 && cuenta("SELECT * FROM variableModulo WHERE idTipoVariableModulo = 'PERM_PPV_D+'") == 0;
       ++i) {
    if (i == 1) modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00});
    ciclo(c);
  }
  auto valor = [&](const char* id) {
    auto f = moduloDb_->query(std::string("SELECT valor FROM variableModulo WHERE idTipoVariableModulo = '") + id +
                              "'");
    return f.size() == 1 ? f[0][0].value_or("NULL") : "<rows: " + std::to_string(f.size()) + ">";
  };
  EXPECT_EQ(valor("INFO_PPV_D+"), "02CAFE") << log_.dump();
  EXPECT_EQ(valor("V_INFO_PPV_D+"), "2");
  EXPECT_EQ(valor("PERM_PPV_D+"), "0701");
  EXPECT_EQ(valor("V_PERM_PPV_D+"), "7");
}

// A receiver west of UTC: its zone rules reach the zone file with their
// sign, and the file answers the offsets of the zone database.
TEST_F(CabeceraRvz620, AZoneWestOfUtcReachesTheZoneFileAsTheZoneDatabaseHasIt) {
  if (::access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) GTEST_SKIP() << "no tzdata";
  const char* tz = std::getenv("TZ");
  const bool habia = tz != nullptr;
  const std::string antes = habia ? tz : "";
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  const auto gmtoff = [](long t) {
    time_t tt = time_t(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    return long(tm.tm_gmtoff);
  };
  const auto local = [](long t) {
    time_t tt = time_t(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    return rack::models::Rvz620Module::LocalTime{uint8_t(tm.tm_hour), uint8_t(tm.tm_min), uint8_t(tm.tm_sec),
                                                 uint8_t(tm.tm_mday), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_year)};
  };
  // The spring change of 2024, found in the zone database.
  long lo = 1709251200, hi = 1714521600;
  const long inicial = gmtoff(lo);
  while (hi - lo > 1) {
    const long mid = lo + (hi - lo) / 2;
    (gmtoff(mid) == inicial ? lo : hi) = mid;
  }
  const long cambio = hi;
  const long antesMin = gmtoff(cambio - 1) / 60, despuesMin = gmtoff(cambio) / 60;
  ASSERT_EQ(antesMin, -300);
  ASSERT_EQ(despuesMin, -240);

  testsupport::makeDirs(root_.dir() + "/etc");
  clave("codtimezone", "USA");
  clave("subtimezone", "1");
  modulo_->setStatus({0x01, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00});
  modulo_->setClock(rack::models::Rvz620Module::clock(3, local(1700000000), int16_t(antesMin),
                                                      int16_t(despuesMin), local(cambio)));
  tCabecera& c = enMarcha();  // its cycle keeps the clock too
  c.sincronizaHora();
  bool pedida = false;
  for (const auto& d : modulo_->commands()) pedida = pedida || d == std::vector<uint8_t>{0x17, 'U', 'S', 'A', 1};
  EXPECT_TRUE(pedida);
  EXPECT_EQ(receptor_->getHoraModulo(), 1700000000);
  EXPECT_EQ(testsupport::readFile(root_.path("/etc/zeltimezone_USA_1.zeltz")),
            "-300\n-240\n" + std::to_string(cambio) + "\n");
  for (long t : {cambio - 86400, cambio - 1, cambio, cambio + 86400})
    EXPECT_EQ(c.getZona().getOffsetTimezone(t), gmtoff(t)) << t;

  if (habia) ::setenv("TZ", antes.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// Receivers of three models on the rack, made by the daemon's own
// registration: identified, their variables stored, changes and orders
// carried to the module as the model's frames.
class CabeceraModelosRvz620 : public coretest::BancoCabecera {
 protected:
  using Modulo = rack::models::Rvz620Module;
  void SetUp() override {
    BancoCabecera::SetUp();
    kab_ = receptor(1, 25, "KAB-SAT");
    xev_ = receptor(2, 3, "");
    kuz_ = receptor(3, 23, "");
    // KAB: input frequency 55000 kHz (frame bytes 6-8).
    std::vector<uint8_t> cfg = kab_->configuration();
    cfg[0] = 0x00, cfg[1] = 0xD6, cfg[2] = 0xD8;
    kab_->setConfiguration(cfg);
  }
  std::shared_ptr<Modulo> receptor(uint32_t dir, uint8_t tipo, const std::string& nombre) {
    auto m = std::make_shared<Modulo>(dir);
    m->setIdentification(Modulo::identification(tipo, 0, 0x0303, 0x0101, "SERIAL00000" + std::to_string(dir), nombre,
                                                0x0102, 4));
    rack_->addModule(m);
    return m;
  }
  tCabecera& enMarcha() {
    modeloUnidad("KRO-200");
    tCabecera& c = arranca(creaFabricasModelos);
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    for (int i = 0; i < 3; ++i) ciclo(c);
    c.setReidentificar(false);
    return c;
  }
  void ciclo(tCabecera& c) {
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
  }
  // Walks the queue until it is empty (one confirmation per module and pass).
  void vaciaCola(tCabecera& c) {
    for (int i = 0; i < 6 && cuenta("SELECT * FROM variableModuloModif") > 0; ++i)
      testsupport::quietStdout([&] { c.loopEnvioParametrosModulos(); });
  }
  std::string valor(int dir, const std::string& id) {
    auto f = moduloDb_->query("SELECT valor, alias FROM variableModulo WHERE dirTralun = " + std::to_string(dir) +
                              " AND idTipoVariableModulo = '" + id + "'");
    return f.size() == 1 ? f[0][0].value_or("NULL") + "|" + f[0][1].value_or("") : "<rows: " + std::to_string(f.size()) + ">";
  }

  std::shared_ptr<Modulo> kab_, xev_, kuz_;
  norva_modules::tEstadoLoop e_;
};

TEST_F(CabeceraModelosRvz620, ReceiversOfSeveralModelsAreIdentifiedAndStored) {
  tCabecera& c = enMarcha();
  EXPECT_NE(dynamic_cast<tKAB*>(c.getModulo(1)), nullptr) << log_.dump();
  EXPECT_NE(dynamic_cast<tXEV*>(c.getModulo(2)), nullptr);
  EXPECT_NE(dynamic_cast<tKUZ*>(c.getModulo(3)), nullptr);
  // Identification, status and configuration in table variableModulo.
  EXPECT_EQ(valor(1, "KAB_52"), "KAB-SAT|");
  EXPECT_EQ(valor(1, "KAB_53"), "03.03|");
  EXPECT_EQ(valor(1, "KAB_63"), "4|");
  EXPECT_EQ(valor(1, "KAB_13"), "5500|fin");
  EXPECT_EQ(valor(1, "KAB_38"), "0|sync");
  EXPECT_EQ(valor(1, "KAB_44"), "616263|");
  EXPECT_EQ(valor(1, "KAB_58"), "0|") << "level 4: field T";
  EXPECT_EQ(valor(1, "KAB_59"), "0|") << "firmware 03.03: Q, R, S";
  EXPECT_EQ(valor(2, "XEV_13"), "910|fin") << "MHz";
  EXPECT_EQ(valor(2, "XEV_25"), "4500|fout");
  EXPECT_EQ(valor(3, "KUZ_12"), "4500|fin");
  EXPECT_EQ(valor(3, "KUZ_32"), "46|atte");
  EXPECT_EQ(cuenta("SELECT * FROM variableModulo WHERE dirTralun = 3 AND idTipoVariableModulo LIKE 'KAB%'"), 0u);
}

TEST_F(CabeceraModelosRvz620, AnInputFrequencyGoesOutIsConfirmedAndLeavesTheQueue) {
  tCabecera& c = enMarcha();
  kab_->clearRequests();
  encola(1, "KAB_13", "4500");
  vaciaCola(c);
  // 45000 kHz in the input group of code 0x01, then the store request; the
  // new tuning has the program lists read again (information reads 0x83).
  std::vector<std::vector<uint8_t>> ordenes;
  for (const auto& d : kab_->commands())
    if (d.at(0) != 0x83) ordenes.push_back(d);
  ASSERT_EQ(ordenes.size(), 2u) << log_.dump();
  ASSERT_EQ(ordenes[0].size(), 6u);
  EXPECT_EQ(std::vector<uint8_t>(ordenes[0].begin(), ordenes[0].begin() + 4),
            (std::vector<uint8_t>{0x01, 0x00, 0xAF, 0xC8}));
  EXPECT_EQ(ordenes[1], std::vector<uint8_t>{0x14});
  EXPECT_EQ(valor(1, "KAB_13"), "4500|fin") << "the module's new value, read again";
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
  EXPECT_FALSE(log_.contains("eliminada tras numero_max_intentos_envio"));
}

TEST_F(CabeceraModelosRvz620, AnXevTakesAPayPerViewOrder) {
  tCabecera& c = enMarcha();
  xev_->clearRequests();
  encola(2, "PID_PPV_D+", "256");
  encola(2, "OPERADOR_PPV_D+", "2");
  vaciaCola(c);
  const std::vector<std::vector<uint8_t>> ordenes = xev_->commands();
  ASSERT_FALSE(ordenes.empty());
  EXPECT_EQ(ordenes[0], (std::vector<uint8_t>{0x23, 1, 0x01, 0x00, 0x00, 0x02})) << "active, PID, operator";
  EXPECT_EQ(valor(2, "PID_PPV_D+"), "256|");
  EXPECT_EQ(valor(2, "OPERADOR_PPV_D+"), "2|");
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
}

TEST_F(CabeceraModelosRvz620, ACIAnswerGoesOutAsItsFrameWhereTheModelTakesIt) {
  tCabecera& c = enMarcha();
  kab_->setInformation(7, Modulo::screen(1, {"Menu principal"}));
  kab_->clearRequests();
  kuz_->clearRequests();
  encola(1, "ACC_COND", "2");
  encola(3, "ACC_COND", "2");
  vaciaCola(c);
  const std::vector<std::vector<uint8_t>> ordenes = kab_->commands();
  ASSERT_FALSE(ordenes.empty()) << log_.dump();
  EXPECT_EQ(ordenes[0], (std::vector<uint8_t>{0x16, 0x02}));
  EXPECT_EQ(valor(1, "PANT_ACC_COND"), "Menu principal0x00|");
  // KUZ takes no CI answer: logged as unknown, nothing sent, the row gone.
  for (const auto& d : kuz_->commands()) EXPECT_NE(d.at(0), 0x16);
  EXPECT_TRUE(log_.has("cargaVariableModificadaRvz620: cargaVariableModificada: ACC_COND unknown, it is not "
                       "traslate to a module parameter"));
  EXPECT_EQ(dynamic_cast<tRvz620*>(c.getModulo(3))->getModoSesionCI(), 0u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
}

}  // namespace
}  // namespace rvztest
