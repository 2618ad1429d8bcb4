// Parameter send and the family's orders on the simulated rack: each
// parameter and order as its exact request, the order of the requests, the
// failures and what they leave flagged.
#include "banco_rvz620.h"

#include <sys/stat.h>

#include <zlib.h>

using namespace norva_modules;

namespace rvztest {
namespace {

using Datos = std::vector<std::vector<uint8_t>>;

// Identification runs before each test, and the requests it caused are cleared. Each test
// therefore sees only the requests it triggers itself.
class EnvioRvz620 : public BancoRvz620 {
 protected:
  void SetUp() override {
    BancoRvz620::SetUp();
    identifica();
    modulo_->clearRequests();
  }
};

// The configuration keeps values between cases. PRU_SA's request therefore still carries 1140 from
// the PRU_FA case before it. PRU_MC 5 goes out as 2 << 5, and PRU_Z 772 = 0x0304 fills only Z's
// pair.
TEST_F(EnvioRvz620, EachParameterGoesOutAsItsRequestThenTheStore) {
  struct Caso {
    const char* variable;
    const char* valor;
    std::vector<uint8_t> peticion;
  };
  const Caso casos[] = {
      {"PRU_FA", "1140", {0x01, 0x04, 0x74, 0, 0, 0}},
      {"PRU_SA", "27500", {0x01, 0x04, 0x74, 27, 0x01, 0xF4}},
      {"PRU_FB", "851125", {0x01, 851 >> 4, uint8_t(851 << 4 | 1), 0, 0, 0}},
      {"PRU_MC", "5", {0x01, 0, 0, 0, 2 << 5, 0}},
      {"PRU_D", "9", {0x04, 9}},
      {"PRU_E", "3", {0x05, 3, 0, 0}},
      {"PRU_G", "4", {0x06, 0, 4, 0, 0}},
      {"PRU_W", "200", {0x11, 200}},
      {"PRU_Z", "772", {0x15, 0, 0, 0x03, 0x04, 0, 0}},
      {"PRU_I", "75375", {0x07, 753 >> 4, uint8_t(753 << 4 | 3)}},
      {"PRU_N", "4", {0x0C, 4}},
      {"PRU_O", "3", {0x0D, 3}},
      {"PRU_P", "1", {0x0E, 1}},
      {"PRU_U", "5", {0x0F, 5}},
      {"PRU_X", "2", {0x18, 2}},
      {"PRU_V", "3", {0x10, 3}},
      {"PRU_J", "36", {0x08, 10}},
      {"PRU_M", "50", {0x0B, 50}},
      {"PRU_K", "100", {0x09, 100}},
      {"PRU_L", "8", {0x0A, 8}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.variable);
    modulo_->clearRequests();
    EXPECT_EQ(envia(c.variable, c.valor), 1) << log_.dump();
    // Each parameter is a single request followed by the store request 0x14. After that no mark is
    // left, the state goes to reading status, and a configuration read is pending.
    EXPECT_EQ(ordenes(), (Datos{c.peticion, {0x14}}));
    EXPECT_TRUE(objeto_->getMarcas().none());
    EXPECT_EQ(objeto_->status, kEstadoLeeEstado);
    EXPECT_TRUE(objeto_->configuracionPendiente);
    EXPECT_FALSE(objeto_->hayModificacionesModelo);
  }
  // Every request went to the module's address, frame type 3, sequence 0.
  for (const rack::Frame& f : modulo_->requests()) {
    EXPECT_EQ(f.address, uint32_t(kDireccion));
    EXPECT_EQ(f.type, 3);
    EXPECT_EQ(f.seq, 0);
  }
}

TEST_F(EnvioRvz620, CodesThatDoNotCallForTheStoreRequest) {
  struct Caso {
    const char* variable;
    const char* valor;
    std::vector<uint8_t> peticion;
  };
  // These codes are sent without 0x14 following. PRU_S goes out as 1 + 4 because R is still 0.
  for (const Caso& c : {Caso{"PRU_T", "1", {0x25, 1}}, Caso{"PRU_Q", "1", {0x26, 1}},
                        Caso{"PRU_S", "1", {0x1E, 1 + 4}}}) {
    SCOPED_TRACE(c.variable);
    modulo_->clearRequests();
    EXPECT_EQ(envia(c.variable, c.valor), 1);
    EXPECT_EQ(ordenes(), (Datos{c.peticion}));
  }
  modulo_->clearRequests();
  // A staged PPV change also goes out alone. Its two values are then published as decimal text.
  objeto_->fijaPPV(1, 0x1234, 0x0506);
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x23, 1, 0x12, 0x34, 0x05, 0x06}}));
  EXPECT_EQ(objeto_->getValorVariable("PID_PPV_D+"), std::to_string(0x1234));
  EXPECT_EQ(objeto_->getValorVariable("OPERADOR_PPV_D+"), std::to_string(0x0506));
}

TEST_F(EnvioRvz620, NothingFlaggedOrNothingToSendIsDone) {
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(ordenes().empty());
  // The module is flagged, but the change equals the field: no request, done.
  EXPECT_TRUE(objeto_->cargaOrden("PRU_D", "0"));
  EXPECT_TRUE(objeto_->hayModificaciones);
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(ordenes().empty());
  // A BISS key that waits for its mode: skipped, done, its flag kept.
  EXPECT_TRUE(objeto_->cargaOrden("BISS_ID", "00112233445566"));
  EXPECT_TRUE(objeto_->cargaOrden("BISS_SW", "001122334455"));
  // The wrong echo on 0x19 makes BISS_SW fail, so the pass returns 0. The ID key stays flagged,
  // but the model flag is cleared.
  modulo_->setWrongEcho(0x19, 0x00);
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 0) << "BISS_SW went out and failed";
  EXPECT_TRUE(objeto_->getMarcas().test(rvz620::mBissID));
  EXPECT_FALSE(objeto_->hayModificacionesModelo) << "nothing left that could go out";
  modulo_->clearRequests();
  // The base flag is set by hand to force another pass. That pass sends nothing for the kept ID
  // key and returns 1.
  objeto_->hayModificaciones = true;
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(ordenes().empty());
}

TEST_F(EnvioRvz620, ShortPathFirstInItsOwnOrderThenTheMainPath) {
  EXPECT_TRUE(objeto_->cargaOrden("PRU_D", "9"));
  EXPECT_TRUE(objeto_->cargaOrden("PRU_L", "8"));
  EXPECT_TRUE(objeto_->cargaOrden("PRU_K", "100"));
  EXPECT_TRUE(objeto_->cargaOrden("PRU_J", "36"));
  EXPECT_TRUE(objeto_->cargaOrden("PRU_M", "50"));
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  // The short-path codes go out in the path's own order (J, M, K, L), not the order they were
  // loaded. The store request follows them, and D waits for a later call.
  EXPECT_EQ(ordenes(), (Datos{{0x08, 10}, {0x0B, 50}, {0x09, 100}, {0x0A, 8}, {0x14}}));
  // The main-path change is still flagged, and the family's flag survives
  // the base's reset of the modified flag.
  EXPECT_TRUE(objeto_->getMarcas().test(rvz620::mD));
  objeto_->hayModificaciones = false;
  // The family mark on D makes compruebaVariablesModificadas report a change even after
  // hayModificaciones has been cleared.
  EXPECT_TRUE(objeto_->compruebaVariablesModificadas());
  modulo_->clearRequests();
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x04, 9}, {0x14}}));
  EXPECT_FALSE(objeto_->hayModificacionesModelo);
  objeto_->hayModificaciones = false;
  EXPECT_FALSE(objeto_->compruebaVariablesModificadas());
}

TEST_F(EnvioRvz620, AFailedRequestStopsTheLaterOnes) {
  EXPECT_TRUE(objeto_->cargaOrden("PRU_FA", "1140"));
  EXPECT_TRUE(objeto_->cargaOrden("PRU_D", "9"));
  EXPECT_TRUE(objeto_->cargaOrden("PRU_F", "1"));
  EXPECT_TRUE(objeto_->cargaOrden("PRU_V", "2"));
  modulo_->setWrongEcho(0x04, 0x05);
  // 0x01 went through: the store request still follows, and decides.
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x01, 0x04, 0x74, 0, 0, 0}, {0x04, 9}, {0x14}}));
  EXPECT_TRUE(objeto_->infoProgramaPendiente);
  const rvz620::Marcas& m = objeto_->getMarcas();
  EXPECT_FALSE(m.test(rvz620::mFrecuenciaA));
  EXPECT_FALSE(m.test(rvz620::mD)) << "the failed request's flag is cleared";
  EXPECT_TRUE(m.test(rvz620::mF));
  EXPECT_TRUE(m.test(rvz620::mV));
  EXPECT_TRUE(objeto_->hayModificacionesModelo);

  // The first request failing: nothing counts, the result is the failure.
  modulo_->clearRequests();
  modulo_->setWrongEcho(0x06, 0x05);
  // When the first request fails, only that request goes out and the call returns 0.
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ordenes(), (Datos{{0x06, 1, 0, 0, 0}}));
  EXPECT_TRUE(objeto_->getMarcas().test(rvz620::mV));
}

TEST_F(EnvioRvz620, TheStagedCIAnswerIsTriedFourTimes) {
  // A wrong echo makes the CI answer go out four times, after which its mark is cleared. With the
  // right echo it goes out once.
  modulo_->setWrongEcho(0x16, 0x00);
  objeto_->fijaRespuestaAC({0xAA, 0xBB, 0xCC});
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ordenes(), (Datos(4, {0x16, 0xAA, 0xBB, 0xCC})));
  EXPECT_FALSE(objeto_->getMarcas().test(rvz620::mRespuestaAC));

  modulo_->clearRequests();
  modulo_->setWrongEcho(0x16, 0x16);
  objeto_->fijaRespuestaAC({0x01});
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x16, 0x01}})) << "alone, no store request";
}

TEST_F(EnvioRvz620, BissKeysGoOutByTheirModeAndAShortKeySendsNoStaleDigits) {
  // Only 12 characters are kept, which makes 6 key bytes. The published variable keeps the full
  // text.
  EXPECT_TRUE(objeto_->cargaOrden("BISS_SW", "0123456789ABCDEF"));  // 12 characters kept
  EXPECT_EQ(std::string(objeto_->digitosBissSW), "0123456789AB");
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x19, 2, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}, {0x14}}));
  EXPECT_EQ(objeto_->getValorVariable("BISS_SW"), "0123456789ABCDEF");

  modulo_->clearRequests();
  EXPECT_TRUE(objeto_->cargaOrden("BISS_SW", "FF"));
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  // A short key is followed by zeros, not by digits left over from the earlier key.
  EXPECT_EQ(ordenes(), (Datos{{0x19, 2, 0xFF, 0, 0, 0, 0, 0}, {0x14}}));

  // BISS_SW then BISS_ID: mode 1, the SW key is skipped and its flag cleared
  // by the ID attempt.
  modulo_->clearRequests();
  EXPECT_TRUE(objeto_->cargaOrden("BISS_SW", "001122334455"));
  EXPECT_TRUE(objeto_->cargaOrden("BISS_ID", "0011223344556677"));  // 14 characters kept
  // Loading an ID after an SW key sets mode 1. Only the ID request goes out, and every mark is
  // cleared.
  EXPECT_EQ(objeto_->modoBiss, 1);
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x19, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, {0x14}}));
  EXPECT_EQ(objeto_->getValorVariable("BISS_ID"), "0011223344556677");
  EXPECT_TRUE(objeto_->getMarcas().none());

  modulo_->clearRequests();
  EXPECT_TRUE(objeto_->cargaOrden("BISS_ESW", "00112233445566778899"));
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x19, 1, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, {0x14}}));
  EXPECT_EQ(objeto_->getValorVariable("BISS_ESW"), "00112233445566778899");
}

TEST_F(EnvioRvz620, TuningModeNeedsFirmware22EAndPublishesTheModulesAnswer) {
  // Firmware 0x022D is below the needed 0x022E, so the order is refused, logged, and left
  // unflagged.
  modulo_->setIdentification(rack::models::Rvz620Module::identification(kTipo, 0, 0x022D, 0, "S", "", 0, 0));
  identifica();
  log_.clear();
  EXPECT_FALSE(objeto_->cargaOrden("RVZ_M_SINT", "02"));
  EXPECT_TRUE(log_.has("cargaVariableModificadaPlugin: Modulo 5. Orden PID_PPV_D+ no soportada. Actualice "
                       "firmware del modulo"))
      << log_.dump();
  EXPECT_TRUE(objeto_->getMarcas().none());

  modulo_->setIdentification(rack::models::Rvz620Module::identification(kTipo, 0, 0x022E, 0, "S", "", 0, 0));
  identifica();
  modulo_->clearRequests();
  // Longer than 10 bytes: 10 taken.
  EXPECT_TRUE(objeto_->cargaOrden("RVZ_M_SINT", "020102030405060708090A0B"));
  // Ten bytes are kept: the mode 02 and then 01 to 09. Index 10 stays 0, and mode 2 sends the six
  // bytes after the mode.
  EXPECT_EQ(objeto_->ordenSintonia[9], 0x09);
  EXPECT_EQ(objeto_->ordenSintonia[10], 0x00);
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x22, 0, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x14}}));
  // RVZ_SINTRX is the mode in two hex digits followed by the module's answer. The later refusal
  // '5' is the byte 0x35, which gives "0235".
  EXPECT_EQ(objeto_->getValorVariable("RVZ_SINTRX"), "0200");
  EXPECT_EQ(objeto_->getValorVariable("OSD_DATA"), "0");
  EXPECT_EQ(objeto_->getValorVariable("RVZ_M_SINT"), "020102030405060708090A0B");
  EXPECT_EQ(objeto_->modoPPVOSD, 2);
  EXPECT_TRUE(objeto_->peticionEspecial);

  // A shorter order sends none of the earlier one's bytes.
  modulo_->clearRequests();
  EXPECT_TRUE(objeto_->cargaOrden("RVZ_M_SINT", "0301"));
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ordenes(), (Datos{{0x22, 0, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x14}}));

  // Refused for mode 2: logged, the mode still taken.
  modulo_->setTuningResult('5');
  log_.clear();
  EXPECT_TRUE(objeto_->cargaOrden("RVZ_M_SINT", "02"));
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(log_.has("enviaParametrosModificados: Error Activando Modo Sint. Servicio DVB modulo 5:5"))
      << log_.dump();
  EXPECT_EQ(objeto_->modoPPVOSD, 2);
  EXPECT_EQ(objeto_->getValorVariable("RVZ_SINTRX"), "0235");

  // Refused for mode 0: nothing logged, the active mode and RVZ_M_SINT kept.
  log_.clear();
  // A refused mode 0 logs nothing and keeps mode 2 active. Its RVZ_SINTRX still shows "0035".
  EXPECT_TRUE(objeto_->cargaOrden("RVZ_M_SINT", "00"));
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(log_.lines().empty()) << log_.dump();
  EXPECT_EQ(objeto_->modoPPVOSD, 2);
  EXPECT_EQ(objeto_->getValorVariable("RVZ_M_SINT"), "02");
  EXPECT_EQ(objeto_->getValorVariable("RVZ_SINTRX"), "0035");

  // An empty order decodes nothing and is still flagged.
  EXPECT_TRUE(objeto_->cargaOrden("RVZ_M_SINT", ""));
  EXPECT_TRUE(objeto_->getMarcas().test(rvz620::mOrdenSintonia));
}

// Computes the standard zlib CRC-32 of the payload, written high byte first, as the expected
// trailer.
std::vector<uint8_t> crcZlib(const std::string& datos) {
  const uLong c = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(datos.data()), uInt(datos.size()));
  return {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

// 400 bytes split into blocks of at most 158 give 158, 158 and 84. The frames are 0x80 to start,
// one 0x81 per block, and 0x82 to end, each with sequence 0.
TEST_F(EnvioRvz620, OsdDataGoesAsATransferOf158ByteBlocks) {
  std::string contenido;
  for (int i = 0; i < 400; ++i) contenido.push_back(char(i * 7));
  contenido[0] = char(0xA5);
  // The order names the fixed path; the file lies under the test's root.
  const std::string path = "/tmp/teletex_mod_5_1.txt";
  testsupport::writeFile(root_.path(path), contenido);
  ASSERT_TRUE(objeto_->cargaOrden("OSD_DATA", path));
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1) << log_.dump();

  const std::vector<rack::models::Rvz620Transfer> t = modulo_->transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].complete) << t[0].refusal;
  EXPECT_EQ(t[0].type, 12);
  EXPECT_EQ(t[0].size, 400u);
  EXPECT_EQ(t[0].blockSizes, (std::vector<size_t>{158, 158, 84}));
  EXPECT_EQ(std::string(t[0].payload.begin(), t[0].payload.end()), contenido);
  EXPECT_EQ(t[0].trailer, crcZlib(contenido));
  std::vector<std::pair<uint8_t, uint8_t>> tramas;
  for (const rack::Frame& f : modulo_->transferFrames()) tramas.emplace_back(f.data.at(0), f.seq);
  EXPECT_EQ(tramas, (std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 0}, {0x81, 0}, {0x81, 0}, {0x81, 0}, {0x82, 0}}));
  EXPECT_EQ(objeto_->getValorVariable("OSD_DATA"), path);
  EXPECT_TRUE(ordenes().empty()) << "the transfer alone calls for no store request";
}

TEST_F(EnvioRvz620, AnUnusableOsdFileIsRefusedAndKeepsTheEarlierOrder) {
  const std::string bueno = "/tmp/osd_bueno.txt";
  testsupport::writeFile(root_.path(bueno), "PAGINA");
  ASSERT_TRUE(objeto_->cargaOrden("OSD_DATA", bueno));
  const std::string fifo = "/tmp/osd_fifo";
  // A FIFO exists on disk but is not a regular file. Loading it, like loading a missing file, is
  // refused with the same log line.
  ASSERT_EQ(::mkfifo(root_.path(fifo).c_str(), 0600), 0);
  for (const std::string& malo : {std::string("/tmp/no_existe.txt"), fifo}) {
    log_.clear();
    EXPECT_FALSE(objeto_->cargaOrden("OSD_DATA", malo)) << malo;
    EXPECT_TRUE(log_.has("cargaVariableModificadaPlugin: Modulo 5. Error leyendo OSD data file")) << log_.dump();
  }
  // The refused loads leave the earlier order in place, so its "PAGINA" file is the one that goes
  // out.
  EXPECT_EQ(objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr), 1);
  const std::vector<rack::models::Rvz620Transfer> t = modulo_->transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(std::string(t[0].payload.begin(), t[0].payload.end()), "PAGINA");
  EXPECT_EQ(objeto_->getValorVariable("OSD_DATA"), bueno);
}

TEST_F(EnvioRvz620, AFailedOsdTransferLogsWhereItStopped) {
  const std::vector<unsigned char> datos(300, 'x');
  struct Caso {
    uint8_t comando;
    const char* linea;
  };
  // A wrong echo at each stage (start, first block, end) makes the transfer return 0 and log the
  // stage where it stopped.
  for (const Caso& c : {Caso{0x80, "transferenciaOSD: Error enviando INICIO_TRANSFERENCIA OSD_DATA a modulo 5"},
                        Caso{0x81, "transferenciaOSD: Error enviando osd_data a modulo. bytes_enviados: 0"},
                        Caso{0x82, "transferenciaOSD: Error enviando FIN_TRANSFERENCIA OSD_DATA a modulo 5"}}) {
    SCOPED_TRACE(int(c.comando));
    modulo_->clearRequests();
    modulo_->setWrongEcho(c.comando, 0x00);
    log_.clear();
    EXPECT_EQ(objeto_->transferenciaOSD(&puerto_, datos.data(), uint32_t(datos.size())), 0);
    EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
    // Restoring the echo for this command keeps the next case from failing at the earlier stage.
    modulo_->setWrongEcho(c.comando, c.comando);
  }
}

}  // namespace
}  // namespace rvztest
