// On the simulated rack: the module clock, the conditional-access order sent
// from the special state, and the firmware transfer with its announcement,
// typed blocks, sequences and CRC-32.
#include <zlib.h>

#include <cstdlib>

#include "banco_morvel.h"
#include "db/tOrdenActfirmware.h"

using namespace norva_modules;

namespace morveltest {
namespace {

using Modulo = rack::models::MorvelModule;

class OrdenesMorvel : public BancoMorvel {
 protected:
  void SetUp() override {
    BancoMorvel::SetUp();
    // The old value is copied, since a later setenv may invalidate the pointer getenv returned.
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  void TearDown() override {
    // TZ is restored, or removed if it was unset, and tzset re-reads it so later tests see the
    // host zone.
    if (hadTz_)
      ::setenv("TZ", oldTz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    BancoMorvel::TearDown();
  }
  // A class-1 module (sub-model 14) locked on its input.
  void moduloClase1(uint16_t firmware) {
    // Sub-model 14 makes the module class 1, and status byte 0 = 0x01 marks it as locked.
    crea<tMorvel>();
    identificacion(Modulo::identification(21, 14, firmware, 0, "ZOX9"));
    Bytes st(14, 0);
    st[0] = 0x01;
    estado(st);
  }
  // Returns the module's time in epoch seconds, or 0 when the module is not asked or its answer
  // fails.
  long hora(const char* zona) { return objeto_->getFechaHoraModuloEspecial(nullptr, zona, 2); }
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(OrdenesMorvel, ModuleClock) {
  // 2023-11-14 22:13:20 UTC = 1700000000.
  modulo_->setClock({1, 22, 13, 20, 14, 11, 123});
  // Not class 1, or not locked: no request.
  estado(Bytes(10, 0));
  // The default object is neither identified as class 1 nor locked, so nothing is sent and 0 comes
  // back.
  EXPECT_EQ(hora("CET"), 0);
  EXPECT_TRUE(modulo_->requests().empty());

  struct Caso {
    uint16_t firmware;
    Bytes peticion;
  } casos[] = {{261, {0x25}}, {262, {0x25, 'C', 'E', 'T', 2}}};
  for (const Caso& c : casos) {
    moduloClase1(c.firmware);
    // Clearing the requests leaves only this call's commands to count.
    modulo_->clearRequests();
    EXPECT_EQ(hora("CET"), 1700000000);
    ASSERT_EQ(modulo_->commands().size(), 1u);
    EXPECT_EQ(modulo_->commands()[0], c.peticion) << c.firmware;
    EXPECT_EQ(objeto_->getModoZonaHoraria(), 0) << "a transmodulator reports no zone data";
  }

  // Validity 0, an answer of 7 data bytes (no year), a wrong echo.
  modulo_->setClock({0, 22, 13, 20, 14, 11, 123});
  // Each of these answers returns 0: a validity byte of 0, an answer without the year byte, and an
  // echo that does not match the command.
  EXPECT_EQ(hora("CET"), 0);
  EXPECT_EQ(objeto_->getHoraModuloValida(), 0);
  modulo_->setClock({1, 22, 13, 20, 14, 11});
  EXPECT_EQ(hora("CET"), 0);
  modulo_->setWrongEcho(0x25, 0x26);
  EXPECT_EQ(hora("CET"), 0);
  EXPECT_TRUE(log_.contains("getFechaHoraModuloEspecial: Error sendig hour petition to module 5"));
}

TEST_F(OrdenesMorvel, ConditionalAccessOrderGoesOutFromTheSpecialState) {
  crea<tMorvel>();
  // Type 7 is unknown, so the order is refused and logged, and the state is left unchanged.
  EXPECT_EQ(objeto_->recibidaOrdenAccesoCondicional("7", 1), 0);
  EXPECT_TRUE(log_.contains("recibidaOrdenAccesoCondicional: Tipo Orden Acceso Condicional desconocido: 7"));
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);

  // The order is 36 characters: type '3' followed by 35 'p'. It goes out as type 3 with its text
  // cut to 29 bytes.
  const std::string largo = "3" + std::string(35, 'p');
  ASSERT_EQ(objeto_->recibidaOrdenAccesoCondicional(largo, 0), 1);
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionAccesoCondicional);
  // A single step of the state machine sends the pending order from the special state.
  paso();
  // The order, then the read of the module's next CI screen (type 7).
  ASSERT_EQ(modulo_->commands().size(), 2u);
  Bytes esperado{0x2E, 0x03, 29};
  esperado.insert(esperado.end(), 29, 'p');
  EXPECT_EQ(modulo_->commands()[0], esperado);
  EXPECT_EQ(modulo_->commands()[1], (Bytes{0x83, 7}));
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
  EXPECT_FALSE(objeto_->compruebaVariablesModificadas()) << "nothing left";
}

class FirmwareMorvel : public OrdenesMorvel {
 protected:
  void SetUp() override {
    OrdenesMorvel::SetUp();
    // The one order row starts at avance 0, so each test can see whether a transfer moved it.
    moduloDb_->exec(
        "INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (5, 'x', '1', '1', '0')");
    auto* filas = norvadb::tOrdenActfirmware::doSelect(moduloDb_->handle(), nullptr);
    ASSERT_TRUE(filas != nullptr && filas->size() == 1);
    // orden_ takes ownership of the single row, and only the vector holding it is deleted.
    orden_.reset((*filas)[0]);
    delete filas;
  }
  void TearDown() override {
    orden_.reset();
    OrdenesMorvel::TearDown();
  }
  int envia(const std::string& cabecera, const std::string& payload) {
    return objeto_->actualizaFirmwareModulo(moduloDb_->handle(), nullptr, orden_.get(),
                                            reinterpret_cast<const unsigned char*>(payload.data()),
                                            unsigned(payload.size()), cabecera, "");
  }
  // Reads avance from the single row, giving "NULL" when the column is null.
  std::string avance() { return moduloDb_->query("SELECT avance FROM ordenActfirmware")[0][0].value_or("NULL"); }
  static Bytes crcZlib(const std::string& p) {
    // Standard zlib CRC-32 of the payload, split into four bytes with the most significant first,
    // as the transfer trailer is compared.
    const uLong c = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(p.data()), uInt(p.size()));
    return {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  }
  std::unique_ptr<norvadb::tOrdenActfirmware> orden_;
};

TEST_F(FirmwareMorvel, AnnouncementTypedBlocksSequencesAndCrc) {
  std::string payload;
  // 2100 bytes fill nine blocks. Byte 3 is forced to 0xA5.
  for (int i = 0; i < 2100; ++i) payload.push_back(char(i * 7));
  payload[3] = char(0xA5);
  const std::string cabecera = "MORVEL1\nFIRMWARE\nv2\n2100\n";
  // The transfer starts from the configuration-read state and must leave the object in the
  // status-read state.
  objeto_->setStatus(kEstadoLeeConfiguracion);
  ASSERT_EQ(envia(cabecera, payload), 1) << log_.dump();
  const std::vector<Bytes> ordenes = modulo_->commands();
  ASSERT_EQ(ordenes.size(), 1u);
  // The announcement carries only the first two header lines.
  EXPECT_EQ(ordenes[0], (Bytes{0x89, 'M', 'O', 'R', 'V', 'E', 'L', '1', '\n', 'F', 'I', 'R', 'M', 'W', 'A', 'R', 'E', '\n'}));
  const auto t = modulo_->transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].complete) << t[0].refusal;
  EXPECT_EQ(t[0].type, 8);
  // Block sequence numbers run 1 to 7, then wrap to 0.
  EXPECT_EQ(t[0].sequences, (Bytes{1, 2, 3, 4, 5, 6, 7, 0, 1}));
  EXPECT_TRUE(std::string(t[0].payload.begin(), t[0].payload.end()) == payload);
  EXPECT_EQ(t[0].trailer, crcZlib(payload));
  EXPECT_EQ(avance(), "100");
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

TEST_F(FirmwareMorvel, HeaderTagsSilentAnnouncementAndFailures) {
  // Unknown tag: nothing sent, the row untouched.
  EXPECT_EQ(envia("MORVEL1\nFX\n", "abc"), 0);
  EXPECT_TRUE(modulo_->requests().empty());
  EXPECT_EQ(avance(), "0");

  // The types of FP and NI.
  EXPECT_EQ(envia("MORVEL1\nFPGA\n", std::string(254, 'a')), 1);
  EXPECT_EQ(envia("MORVEL1\nNIT\n", ""), 1);
  auto t = modulo_->transfers();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].type, 9);
  EXPECT_EQ(t[0].sequences, (Bytes{1, 2}));
  EXPECT_EQ(t[1].type, 10);
  EXPECT_EQ(t[1].trailer, (Bytes{0, 0, 0, 0}));

  // A module that never answers the announcement still gets the transfer,
  // after 25 sends, each followed by 500 ms.
  modulo_->silence(0x89);
  modulo_->clearRequests();
  EXPECT_EQ(envia("MORVEL1\nFIRMWARE\n", "x"), 1);
  size_t anuncios = 0;
  for (const Bytes& c : modulo_->commands()) anuncios += c.at(0) == 0x89;
  EXPECT_EQ(anuncios, 25u * 3u) << "25 sends of 3 tries each";
  modulo_->silence(0x89, false);

  // A wrong echo to the announcement, or a failed block: 0.
  modulo_->setWrongEcho(0x89, 0x88);
  // A wrong echo to the announcement aborts the transfer with 0.
  EXPECT_EQ(envia("MORVEL1\nFIRMWARE\n", "x"), 0);
  modulo_->setWrongEcho(0x89, 0x89);
  // With the announcement echoed correctly, a wrong echo to the block command 0x81 fails the
  // transfer and is logged as error type 1.
  modulo_->setWrongEcho(0x81, 0x00);
  EXPECT_EQ(envia("MORVEL1\nFIRMWARE\n", "x"), 0);
  EXPECT_TRUE(log_.contains("actualizaFirmwareModulo: ERROR sending firmware. ERROR type 1"));
}

}  // namespace
}  // namespace morveltest
