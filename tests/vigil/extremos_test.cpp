// Extreme values in every setting and column the alarm controller reads as
// a number: no undefined arithmetic, '' / 'abc' / NULL read 0, a value
// outside the range it is used in reads its fallback and is logged once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "banco_checkers.h"
#include "sys/setting_number.h"
#include "vigil/checker_heartbeat.h"
#include "vigil/checker_modulos.h"
#include "vigil/checker_siglevel.h"
#include "vigil/checker_svc.h"
#include "vigil/checker_tralunstats.h"
#include "vigil/controlador_alarmas.h"

namespace {

using namespace norva;

// One probe text for a numeric setting and what reading it must give; `leido` is only checked when
// `fuera` is false, and it is 0 for the texts that are not numbers.
struct Extremo {
  const char* texto;  // nullptr: NULL
  bool fuera;         // outside the range: the fallback and one log line
  int64_t leido;      // the value read when in range
};

// The extremes, the texts just outside [lowest, highest] and its bounds.
std::vector<Extremo> extremos(int64_t lowest, int64_t highest, std::vector<std::string>& guardados) {
  // The returned entries point into these strings with c_str(), so the caller's `guardados` must
  // outlive the list and not change size meanwhile. `highest + 1` and `lowest - 1` are computed in
  // int64_t, so both bounds must sit at least one inside its range. For INT32_MIN..INT32_MAX the
  // four texts are "2147483648", "-2147483649", "2147483647" and "-2147483648".
  guardados = {std::to_string(highest + 1), std::to_string(lowest - 1), std::to_string(highest),
               std::to_string(lowest)};
  // The twenty-digit texts pass 64 bits in both directions and must read the fallback; '', 'abc'
  // and NULL read 0 with no log line.
  return {{"99999999999999999999", true, 0}, {"-99999999999999999999", true, 0}, {"", false, 0},
          {"abc", false, 0},                 {nullptr, false, 0},                 {guardados[0].c_str(), true, 0},
          {guardados[1].c_str(), true, 0},   {guardados[2].c_str(), false, highest},
          {guardados[3].c_str(), false, lowest}};
}

// The constructor forgets the setting notices already given, so every test counts its out-of-range
// lines from none.
class Extremos : public vigiltest::BancoCheckers {
 protected:
  Extremos() { sys::forgetSettingNotices(); }
};

// Each setting is offered every extreme twice. It must read the in-range value or its fallback,
// times its scale, and log its out-of-range line exactly once over both offers.
TEST_F(Extremos, CheckerSettingsReadInRangeOrTheirFallbackOnce) {
  tcheckerheartbeat latido;
  tcheckertralunstats estadisticas;
  tcheckerNumModulos numero;
  // `leido` reads the checker's field back. `escala` is 60 for the heartbeat, which is stored as
  // the minutes times 60: "2147483647" reads 2147483647 * 60 = 128849018820.
  struct Ajuste {
    tservicechecker& checker;
    const char* nombre;
    int64_t lowest, highest, fallback;
    std::function<int64_t()> leido;
    int64_t escala;
  } ajustes[] = {
      {latido, "vigil_HeartbeatTime", INT32_MIN, INT32_MAX, 0, [&] { return latido.heartbeatPeriod; }, 60},
      {estadisticas, "vigil_porcentajefallostralunwarn", INT32_MIN, INT32_MAX, 50,
       [&] { return int64_t(estadisticas.warnPercent); }, 1},
      {estadisticas, "vigil_porcentajefallostraluncrit", INT32_MIN, INT32_MAX, 90,
       [&] { return int64_t(estadisticas.critPercent); }, 1},
      {numero, "vigil_nummodulos", INT32_MIN, INT32_MAX, 0, [&] { return int64_t(numero.numModulos); }, 1},
  };
  for (const Ajuste& a : ajustes) {
    // Declared per setting so the pointers `extremos` hands out stay valid through the inner loop.
    std::vector<std::string> textos;
    for (const Extremo& e : extremos(a.lowest, a.highest, textos)) {
      SCOPED_TRACE(std::string(a.nombre) + " = " + (e.texto ? e.texto : "NULL"));
      // Forgetting notices and clearing the log before each text makes the count below belong to
      // this text alone.
      sys::forgetSettingNotices();
      log_.clear();
      // The second offer checks that a repeated out-of-range text is still accepted (1) and logs
      // no second line.
      for (int pasada = 0; pasada < 2; ++pasada) EXPECT_EQ(a.checker.procesaParametro(a.nombre, e.texto), 1);
      // For example, warnPercent offered "2147483648" reads its fallback 50, and the heartbeat
      // offered "-2147483648" reads -2147483648 * 60.
      EXPECT_EQ(a.leido(), (e.fuera ? a.fallback : e.leido) * a.escala);
      EXPECT_EQ(log_.count(std::string("Value out of range for ") + a.nombre), e.fuera ? 1u : 0u) << log_.dump();
    }
  }
}

// '99999999999999999999' minutes were multiplied by 60 beyond long.
TEST_F(Extremos, HeartbeatPeriodThatOverflowedReadsNever) {
  tcheckerheartbeat c;
  prepara(c);
  c.procesaParametro("vigil_HeartbeatTime", "99999999999999999999");
  // The overflowing text reads the fallback 0, not a wrapped product of minutes and 60.
  EXPECT_EQ(c.heartbeatPeriod, 0);
  EXPECT_TRUE(log_.has("procesaParametro: Value out of range for vigil_HeartbeatTime: '99999999999999999999', 0 used"))
      << log_.dump();
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
  c.procesaParametro("vigil_HeartbeatTime", "2147483647");  // the longest period
  // The product is taken in int64_t: INT32_MAX * 60 needs more than 32 bits.
  EXPECT_EQ(c.heartbeatPeriod, int64_t(2147483647) * 60);
  EXPECT_EQ(c.doCheck(), CHECK_CRITICAL);
}

// Integer columns keep '3000000000' as a number; a text beyond 64 bits stays
// text only with something after its digits.
TEST_F(Extremos, RowColumnsOutOfRangeReadZeroOncePerText) {
  tcheckermodulealarm alarmas;
  tcheckertralunstats estadisticas;
  tcheckerNumModulos numero;
  for (tservicechecker* c : std::initializer_list<tservicechecker*>{&alarmas, &estadisticas, &numero})
    prepara(*c);
  const char* textos[] = {"3000000000", "-3000000000", "99999999999999999999x", "", "abc", nullptr};
  for (const char* t : textos) {
    SCOPED_TRACE(t ? t : "NULL");
    // Emptying the three tables gives each text the same starting rows.
    tralun_.exec("DELETE FROM modulo");
    tralun_.exec("DELETE FROM tralunStats");
    tralun_.exec("DELETE FROM ServiciosSalida");
    // Module 3 carries the probe text in every text column. Module 4 has the alarm word 1 and is
    // the only one expected in alarm.
    modulo(3, t, t, 8, 1, t, t);
    modulo(4, "1", "0", 8, 1, "10", "1");
    tralun_.exec("INSERT INTO tralunStats (time, periodoIntentosEnvio, periodoIntentosFallidos) VALUES (1, " +
                 vigiltest::sql(t) + ", " + vigiltest::sql(t) + ")");
    tralun_.exec("INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status) VALUES (" + vigiltest::sql(t) +
                 ", " + vigiltest::sql(t) + ", " + vigiltest::sql(t) + ", " + vigiltest::sql(t) + ")");
    tcheckersvc svc;  // a change of the services holds it critical until its alarm ends
    prepara(svc);
    sys::forgetSettingNotices();
    log_.clear();
    for (int pasada = 0; pasada < 2; ++pasada) {
      alarmas.doCheck();
      estadisticas.doCheck();
      numero.doCheck();
      tralun_.exec("INSERT INTO ordenEnvioTrapChannelMapping (idTralun) VALUES (1)");
      svc.doCheck();
    }
    // Only the numeric-looking texts are out of range here: '', 'abc' and NULL read 0 silently.
    const bool fuera = t != nullptr && std::string(t) != "" && std::string(t) != "abc";
    // The alarm word of module 3 reads 0: only module 4 is in alarm.
    EXPECT_EQ(alarmas.valor, "Modulo/Alarma:4/1 ");
    EXPECT_EQ(log_.count("Value out of range in modulo.alarmas"), fuera ? 1u : 0u) << log_.dump();
    EXPECT_EQ(log_.count("Value out of range in ServiciosSalida.SID"), fuera ? 1u : 0u);
    // Counts reach UINT32_MAX: '3000000000' is a count, the others are not.
    const bool cuentaFuera = fuera && std::string(t) != "3000000000";
    // "3000000000" is at most UINT32_MAX (4294967295), so it is a valid count. "-3000000000" and
    // the twenty-digit text are not.
    EXPECT_EQ(log_.count("Value out of range in tralunStats.periodoIntentosEnvio"), cuentaFuera ? 1u : 0u);
  }
}

// Controller settings have 0 as their fallback. Each one is stored as the only configuracion row
// and read twice through leeConfig.
TEST_F(Extremos, ControllerSettingsReadInRangeOrZeroOnce) {
  const tTablaCheckers tabla;
  tControladorAlarmas ctl(tabla);
  ctl.creaCheckers(tralun_.handle(), status_.handle(), config_.handle(), 60);
  // 2^40 = 1099511627776, a range wider than 32 bits for the SMS time setting.
  const int64_t kTiempo = int64_t(1) << 40;
  struct Ajuste {
    const char* nombre;
    int64_t lowest, highest;
    std::function<int64_t()> leido;
    // Maps the number read to what the getter returns: vigil_enablesms is on only for exactly 1,
    // so INT32_MAX and the fallback 0 both read false.
    std::function<int64_t(int64_t)> desde;
  } ajustes[] = {
      {"vigil_lastsmstime", -kTiempo, kTiempo, [&] { return int64_t(ctl.ultimoSms()); }, [](int64_t v) { return v; }},
      {"vigil_timerenotificacion", INT32_MIN, INT32_MAX, [&] { return int64_t(ctl.periodoRenotificacion()); },
       [](int64_t v) { return v; }},
      {"vigil_enablesms", INT32_MIN, INT32_MAX, [&] { return int64_t(ctl.smsHabilitado()); },
       [](int64_t v) { return int64_t(v == 1); }},
  };
  for (const Ajuste& a : ajustes) {
    std::vector<std::string> textos;
    for (const Extremo& e : extremos(a.lowest, a.highest, textos)) {
      SCOPED_TRACE(std::string(a.nombre) + " = " + (e.texto ? e.texto : "NULL"));
      config_.exec("DELETE FROM configuracion");
      config_.exec(std::string("INSERT INTO configuracion (nombre, valor) VALUES ('") + a.nombre + "', " +
                   vigiltest::sql(e.texto) + ")");
      sys::forgetSettingNotices();
      log_.clear();
      for (int pasada = 0; pasada < 2; ++pasada) {
        // The clock moves 60 before each of the two reads.
        reloj_.advance(60);
        ctl.leeConfig();
      }
      EXPECT_EQ(a.leido(), a.desde(e.fuera ? 0 : e.leido));
      EXPECT_EQ(log_.count(std::string("Value out of range for ") + a.nombre), e.fuera ? 1u : 0u) << log_.dump();
    }
  }
}

}  // namespace
