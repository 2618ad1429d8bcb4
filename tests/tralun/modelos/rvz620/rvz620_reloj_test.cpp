// The module clock of a receiver on the simulated rack: when it is asked,
// plain and zone requests by firmware, answers too short or invalid, and
// the zone rules handed to the base's time-zone fields.
#include <cstdlib>

#include "banco_rvz620.h"

using namespace norva_modules;

namespace rvztest {
namespace {

using Modulo = rack::models::Rvz620Module;
using Bytes = std::vector<uint8_t>;

// Fixture pinning the process time zone to UTC so decoded module times come out as fixed epoch
// seconds, with status bit 0 set and firmware 0x22E, which, as the first test shows, sends the
// zone form of the request when a zone is given.
class RelojRvz620 : public BancoRvz620 {
 protected:
  void SetUp() override {
    BancoRvz620::SetUp();
    // The earlier TZ is kept so TearDown can restore it, or unset it if there was none; tzset
    // after each change makes the C library read the new value.
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    objeto_->statusByte = 0x01;
    objeto_->firmware = 0x22E;
  }
  void TearDown() override {
    if (hadTz_) ::setenv("TZ", oldTz_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    BancoRvz620::TearDown();
  }
  // Asks the module clock through the object with no port and returns what it decodes: epoch
  // seconds, or 0 when no valid time was read.
  long lee(const char* zona) { return objeto_->getFechaHoraModuloEspecial(nullptr, zona, 1); }

  // 2023-11-14 22:13:20 UTC = 1700000000.
  const Modulo::LocalTime hora_{22, 13, 20, 14, 11, 123};
  // Fields run hour, minute, second, day, month counted from 1, then years since 1900, as hora_
  // shows: 11 and 123 give November 2023.
  const Modulo::LocalTime cambio_{1, 0, 0, 31, 3, 124};  // 2024-03-31 01:00:00 = 1711846800
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(RelojRvz620, RequestFormByStatusAndFirmware) {
  modulo_->setClock(Modulo::clock(1, hora_));
  objeto_->statusByte = 0x00;
  objeto_->horaModulo = 5;
  EXPECT_EQ(lee("ESP"), 0);
  EXPECT_EQ(objeto_->horaModulo, 0);
  EXPECT_TRUE(modulo_->requests().empty()) << "status bit 0 clear: not asked";

  objeto_->statusByte = 0x01;
  struct Caso {
    uint32_t firmware;
    const char* zona;
    Bytes peticion;
  } casos[] = {
      {0x22D, "ESP", {0x17}},
      {0x22E, "ESP", {0x17, 'E', 'S', 'P', 1}},
      {0x22E, nullptr, {0x17}},
  };
  // Firmware 0x22D asks plainly even with a zone; 0x22E appends the zone's three letters and a 1,
  // but only when a zone is given.
  for (const Caso& c : casos) {
    objeto_->firmware = c.firmware;
    modulo_->clearRequests();
    EXPECT_EQ(lee(c.zona), 1700000000);
    EXPECT_EQ(ordenes(), (std::vector<Bytes>{c.peticion}));
  }
}

TEST_F(RelojRvz620, ZoneRulesReachTheBaseOnlyFromACompleteAnswerToAZoneRequest) {
  modulo_->setClock(Modulo::clock(3, hora_, -300, -240, cambio_));
  EXPECT_EQ(lee("USA"), 1700000000);
  EXPECT_EQ(objeto_->getModoZonaHoraria(), 3);
  EXPECT_EQ(objeto_->getOffsetAntesCambio(), -300) << "west of UTC: signed";
  EXPECT_EQ(objeto_->getOffsetDespuesCambio(), -240);
  EXPECT_EQ(objeto_->getHoraCambioZona(), 1711846800);

  // State 3 to a plain request, or an answer cut before the zone's year:
  // the fields stay, and are not offered as new rules.
  Bytes corto = Modulo::clock(3, hora_, 60, 120, cambio_);
  // Dropping the last byte removes the change year, leaving 17 data bytes.
  corto.pop_back();
  struct Caso {
    const char* que;
    const char* zona;
    Bytes respuesta;
  } casos[] = {
      {"plain request", nullptr, Modulo::clock(3, hora_, 60, 120, cambio_)},
      {"17 data bytes", "USA", corto},
      {"change date out of range", "USA", Modulo::clock(3, hora_, 60, 120, {1, 0, 0, 31, 2, 124})},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    modulo_->setClock(c.respuesta);
    EXPECT_EQ(lee(c.zona), 1700000000);
    // Each case leaves the rules read by the first request in place, so the earlier offset and
    // change time still read back.
    EXPECT_NE(objeto_->getModoZonaHoraria(), 3);
    EXPECT_EQ(objeto_->getOffsetAntesCambio(), -300);
    EXPECT_EQ(objeto_->getHoraCambioZona(), 1711846800);
  }
}

TEST_F(RelojRvz620, AnswersWithoutAValidTime) {
  Bytes seis = Modulo::clock(3, hora_);
  seis.resize(5);  // N = 6 with the echo
  Bytes siete = Modulo::clock(3, hora_);
  siete.resize(6);  // N = 7: the year missing
  struct Caso {
    const char* que;
    Bytes respuesta;
    const char* linea;
  } casos[] = {
      {"state 0", Modulo::clock(0, hora_),
       "getFechaHoraModuloEspecial: Hora en la red de difusion no valida. Modulo 5"},
      {"N = 6", seis, "getFechaHoraModuloEspecial: Hora en la red de difusion no valida. Modulo 5"},
      {"N = 7", siete, "getFechaHoraModuloEspecial: Hora en la red de difusion no valida. Modulo 5"},
      {"month 13", Modulo::clock(1, {10, 0, 0, 1, 13, 124}), "getFechaHoraModuloEspecial: Warning, not valid module hour"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    modulo_->setClock(c.respuesta);
    log_.clear();
    EXPECT_EQ(lee("ESP"), 0);
    EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
  }
  // No answer or a wrong echo.
  modulo_->setWrongEcho(0x17, 0x18);
  // Set to a nonzero value so the check below shows that a failed read resets it to 0.
  objeto_->horaModulo = 7;
  EXPECT_EQ(lee("ESP"), 0);
  EXPECT_EQ(objeto_->horaModulo, 0);
}

}  // namespace
}  // namespace rvztest
