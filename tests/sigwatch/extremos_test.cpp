// Extreme values in every setting and column the RF level controller reads
// as a number: no undefined arithmetic, '' / 'abc' / NULL read 0, a value
// outside the range it is used in reads its fallback and is logged once.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "banco_detector.h"
#include "banco_sigwatch.h"
#include "dbfixture/test_db.h"
#include "log_capture.h"
#include "sigwatch/cag.h"
#include "sigwatch/configuracion.h"
#include "sigwatch/pasada.h"
#include "sigwatch/potencia.h"
#include "sys/setting_number.h"

namespace {

using namespace norva;

// The texts written into each numeric setting; nullopt is NULL.
struct Extremo {
  // Valor reads the given number. Cero is the text that reads 0, and Fuera is out of range, so it
  // reads the fallback and is logged.
  std::optional<std::string> texto;
  enum { Valor, Cero, Fuera } lectura;
  long valor = 0;  // the value read, for Valor
};

std::string nombre(const std::optional<std::string>& t) { return t ? "'" + *t + "'" : "NULL"; }
std::string sql(const std::optional<std::string>& t) { return t ? "'" + *t + "'" : "NULL"; }

// The extremes, the values just outside [lowest, highest] and its bounds.
std::vector<Extremo> extremos(long lowest, long highest) {
  // The 20-digit texts fit no 64-bit integer. The bounds plus or minus one are computed in int64_t
  // so that they cannot overflow when long is 32 bits.
  return {{"99999999999999999999", Extremo::Fuera},
          {"-99999999999999999999", Extremo::Fuera},
          {"", Extremo::Cero},
          {"abc", Extremo::Cero},
          {std::nullopt, Extremo::Cero},
          {std::to_string(int64_t(highest) + 1), Extremo::Fuera},
          {std::to_string(int64_t(lowest) - 1), Extremo::Fuera},
          {std::to_string(highest), Extremo::Valor, highest},
          {std::to_string(lowest), Extremo::Valor, lowest}};
}

class ExtremosConfig : public banco::Sigwatch {
 protected:
  // The setting-notice memory is cleared so that "logged once" counts start fresh in each test.
  ExtremosConfig() { sys::forgetSettingNotices(); }
};

TEST_F(ExtremosConfig, EverySettingReadsInRangeOrItsFallbackOnce) {
  // Level settings are multiplied by 100, so plus or minus 1000000 keeps the product inside int.
  // 214748364 is the largest value whose tenfold, 2147483640, still fits in int.
  constexpr long kNivel = 1000000, kInt = 2147483647L, kFrecuencia = 214748364;
  struct Ajuste {
    const char* clave;
    long lowest, highest;
    std::function<long(const tAjustes&)> leido;  // what the setting became
    std::function<long(long)> desde;             // that, from the number read
    bool canalInfo;
  };
  // The flag settings are true only for exactly 1, and mute is true for any nonzero value.
  auto igual = [](long v) { return v; };
  auto porCien = [](long v) { return v * 100; };
  const Ajuste ajustes[] = {
      {"siglevelctl_offsetrf", -kNivel, kNivel, [](const tAjustes& a) { return long(a.offsetRF); }, porCien, false},
      {"siglevelctl_cagmin_ana", -kNivel, kNivel, [](const tAjustes& a) { return long(a.cagMinAna); }, porCien, false},
      {"siglevelctl_cagmax_ana", -kNivel, kNivel, [](const tAjustes& a) { return long(a.cagMaxAna); }, porCien, false},
      {"siglevelctl_cagmin_dig", -kNivel, kNivel, [](const tAjustes& a) { return long(a.cagMinDig); }, porCien, false},
      {"siglevelctl_cagmax_dig", -kNivel, kNivel, [](const tAjustes& a) { return long(a.cagMaxDig); }, porCien, false},
      {"siglevelctl_input", -kInt - 1, kInt, [](const tAjustes& a) { return long(a.entrada); }, igual, false},
      {"siglevelctl_cagactive", -kInt - 1, kInt, [](const tAjustes& a) { return long(a.cagActivo); },
       [](long v) { return long(v == 1); }, false},
      {"siglevelctl_cagentrada", -kInt - 1, kInt, [](const tAjustes& a) { return long(a.cagEntrada); },
       [](long v) { return long(v == 1); }, false},
      {"canalinfo_frecuencia", -kFrecuencia, kFrecuencia, [](const tAjustes& a) { return long(a.salida.frecuencia); },
       igual, true},
      {"canalinfo_sal_modulada", -kInt - 1, kInt, [](const tAjustes& a) { return long(a.salida.salModulada); }, igual,
       true},
      {"canalinfo_rel_portadoras", -kInt - 1, kInt,
       [](const tAjustes& a) { return long(a.salida.relPortadoras); }, igual, true},
      {"canalinfo_prof_modulacion", -kInt - 1, kInt,
       [](const tAjustes& a) { return long(a.salida.profModulacion); }, igual, true},
      {"canalinfo_norma_video", -kInt - 1, kInt, [](const tAjustes& a) { return long(a.salida.normaVideo); }, igual,
       true},
      {"canalinfo_volumen", -kInt - 1, kInt, [](const tAjustes& a) { return long(a.salida.volumen); }, igual, true},
      {"canalinfo_mute", -kInt - 1, kInt, [](const tAjustes& a) { return long(a.salida.mute); },
       [](long v) { return long(v != 0); }, true},
  };
  for (const Ajuste& aj : ajustes) {
    for (const Extremo& e : extremos(aj.lowest, aj.highest)) {
      SCOPED_TRACE(std::string(aj.clave) + " = " + nombre(e.texto));
      // Each case leaves exactly one configuration row, so the other settings read as absent.
      config_.exec("DELETE FROM configuracion");
      config_.exec(std::string("INSERT INTO configuracion (nombre, valor) VALUES ('") + aj.clave + "', " +
                   sql(e.texto) + ")");
      sw_.ajustes = tAjustes();
      // The frequency is set to 77 so that a reading of 0 shows the setting was actually read and
      // not left at its default.
      sw_.ajustes.salida.frecuencia = 77;  // a value that no case reads
      sys::forgetSettingNotices();
      testsupport::LogCapture log;
      // Two reads 60 s apart check that an out-of-range value is logged only once. Channel-info
      // rows go through leeConfigCanalInfo and the others through leeConfig.
      for (int pasada = 0; pasada < 2; ++pasada) {
        reloj_.advance(60);
        if (aj.canalInfo) leeConfigCanalInfo(sw_, "KRO-330");
        else leeConfig(sw_, "", "ERR", 0);
      }
      const long leido = e.lectura == Extremo::Valor ? e.valor : 0;  // every fallback is 0
      EXPECT_EQ(aj.leido(sw_.ajustes), aj.desde(leido));
      EXPECT_EQ(log.count(std::string("Value out of range for ") + aj.clave), e.lectura == Extremo::Fuera ? 1u : 0u)
          << log.dump();
    }
  }
}

// '30000000' and '99999999999' were multiplied by 100 in int.
TEST_F(ExtremosConfig, LevelSettingsThatOverflowedReadZero) {
  // 30000000 is above the level range of 1000000 and reads 0. 70 is in range and becomes 70 * 100
  // = 7000.
  config("siglevelctl_offsetrf", "30000000");
  config("siglevelctl_cagmin_dig", "99999999999");
  config("siglevelctl_cagmax_dig", "70");
  testsupport::LogCapture log;
  leeConfig(sw_, "", "ERR", 0);
  EXPECT_EQ(sw_.ajustes.offsetRF, 0);
  EXPECT_EQ(sw_.ajustes.cagMinDig, 0);
  EXPECT_EQ(sw_.ajustes.cagMaxDig, 7000);
  EXPECT_TRUE(log.has("leeConfig: Value out of range for siglevelctl_offsetrf: '30000000', 0 used")) << log.dump();
}

// Orders and attenuations of the gain and power control.
TEST_F(ExtremosConfig, OrdersAndAttenuationsOutOfRangeMoveNothing) {
  // Gain control is on with analog limits of 4000 to 6000, and each step is given level 1000.
  sw_.ajustes.cagActivo = true;
  sw_.ajustes.cagMinAna = 4000;
  sw_.ajustes.cagMaxAna = 6000;
  for (const Extremo& e : extremos(-1000000, 1000000)) {
    // Only the cases that read 0 or are out of range are run here.
    if (e.lectura == Extremo::Valor) continue;
    SCOPED_TRACE("atte = " + nombre(e.texto));
    tralun_.exec("DELETE FROM variableModulo");
    tralun_.exec("DELETE FROM variableModuloModif");
    tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES ('KOP_12', 3, " +
                 sql(e.texto) + ", 'atte')");
    // The per-module gain state is cleared so that every case starts from the first step.
    sw_.cag.clear();
    sys::forgetSettingNotices();
    testsupport::LogCapture log;
    for (int i = 0; i < 8; ++i) {
      doCAGmodulo(sw_, 3, 1000, 0, 1);
      reloj_.advance(20);
    }
    if (e.lectura == Extremo::Fuera) {
      EXPECT_TRUE(cambios().empty());
      EXPECT_EQ(log.count("Value out of range for atte of module 3"), 1u) << log.dump();
    } else {
      // Empty, non-numeric and NULL text read as attenuation 0, so the control still writes
      // changes.
      EXPECT_FALSE(cambios().empty()) << "read as attenuation 0";
    }
  }
  // Power orders: a target that does not fit ends the order at once; an
  // attenuation that does not fit takes no step.
  for (const Extremo& e : extremos(-100000000, 100000000)) {
    // Every out-of-range case has a text, so *e.texto below is defined.
    if (e.lectura != Extremo::Fuera) continue;
    SCOPED_TRACE("valor = " + nombre(e.texto));
    tralun_.exec("DELETE FROM variableModuloModif");
    atte(4, 20);
    sw_.potencia.clear();
    sys::forgetSettingNotices();
    testsupport::LogCapture log;
    // The order's target does not fit. One check removes the order without any change and logs
    // once.
    tralun_.exec("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (4, " + sql(e.texto) + ")");
    checkAttenuation(sw_, 4, 5000);
    EXPECT_TRUE(cambios().empty());
    EXPECT_TRUE(tralun_.query("SELECT 1 FROM ordenCambiarPotSalida").empty());
    EXPECT_EQ(log.count("Value out of range for ordenCambiarPotSalida.valor of module 4"), 1u) << log.dump();
  }
  for (const Extremo& e : extremos(-1000000, 1000000)) {
    if (e.lectura != Extremo::Fuera) continue;
    SCOPED_TRACE("atte = " + nombre(e.texto));
    tralun_.exec("DELETE FROM variableModuloModif");
    tralun_.exec("DELETE FROM ordenCambiarPotSalida");
    tralun_.exec("DELETE FROM variableModulo");
    variable(5, "KOP_12", *e.texto, "atte");
    sw_.potencia.clear();
    sys::forgetSettingNotices();
    testsupport::LogCapture log;
    // The target 9000 is in range, but the attenuation is not. Three checks 20 s apart take no
    // step and log only once.
    tralun_.exec("INSERT INTO ordenCambiarPotSalida (idTralun, valor) VALUES (5, '9000')");
    for (int i = 0; i < 3; ++i) {
      checkAttenuation(sw_, 5, 5000);
      reloj_.advance(20);
    }
    EXPECT_TRUE(cambios().empty());
    EXPECT_EQ(log.count("Value out of range for atte of module 5"), 1u) << log.dump();
  }
}

class ExtremosPasada : public banco::Detector {
 protected:
  // Each database is kept in the bench's temporary root, and its handle is given to the
  // controller.
  ExtremosPasada()
      : tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")),
        config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")) {
    sw_.tralunDb = tralun_.handle();
    sw_.configDb = config_.handle();
    sw_.statusDb = status_.handle();
    sys::forgetSettingNotices();
  }
  // The address is inserted as given, unquoted, so that a caller can pass a quoted text such as
  // the one used in the address test.
  void variable(const std::string& dir, const std::string& tipo, const std::optional<std::string>& valor,
                const std::string& alias) {
    tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES ('" + tipo +
                 "', " + dir + ", " + sql(valor) + ", '" + alias + "')");
  }
  std::vector<testsupport::DbRow> medidas() {
    // The rows are ordered by idSigLevel.
    return status_.query("SELECT dirTralun, freq, digital FROM siglevel ORDER BY idSigLevel");
  }

  testsupport::TestDb tralun_, config_, status_;
  tSigwatch sw_;
};

// fout '300000000' was multiplied by 10 in int; module columns that do not
// fit skip that module only, logged once over two passes.
TEST_F(ExtremosPasada, ModulesWhoseFrequencyOrAddressDoesNotFitAreNotMeasured) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  // Module 4, with fout 12550, is stored as 125500 in every case. Module 3 is skipped only when
  // out of range, and reads frequency 0 for the empty, non-numeric and NULL cases. The unreadable
  // address is logged once over the two passes.
  for (const Extremo& e : extremos(-214748364, 214748364)) {
    SCOPED_TRACE("fout = " + nombre(e.texto));
    tralun_.exec("DELETE FROM variableModulo");
    status_.exec("DELETE FROM siglevel");
    sys::forgetSettingNotices();
    variable("3", "KOP_10", e.texto, "fout");
    variable("4", "KOP_10", std::string("12550"), "fout");
    // Text, so that the column's integer affinity keeps it as written.
    variable("'99999999999999999999x'", "KOP_10", std::string("12550"), "fout");
    testsupport::LogCapture log;
    pasada(sw_, d, 1);
    pasada(sw_, d, 1);
    std::vector<testsupport::DbRow> esperadas;
    for (int i = 0; i < 2; ++i) {
      if (e.lectura != Extremo::Fuera)
        esperadas.push_back({"3", std::to_string(e.lectura == Extremo::Valor ? e.valor * 10 : 0), "0"});
      esperadas.push_back({"4", "125500", "0"});
    }
    EXPECT_EQ(medidas(), esperadas);
    EXPECT_EQ(log.count("Value out of range for fout of module 3"), e.lectura == Extremo::Fuera ? 1u : 0u)
        << log.dump();
    EXPECT_EQ(log.count("Value out of range for dirTralun of variableModulo row 3: '99999999999999999999x', ignored"), 1u);
  }
}

// A WUD_10 channel type that does not fit reads the default type 1.
TEST_F(ExtremosPasada, ChannelTypeOutOfRangeReadsOne) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  // The WUD_14 fout row still measures module 3 at 125500. The WUD_10 value that does not fit
  // gives digital 1 in the stored row.
  variable("3", "WUD_14", std::string("12550"), "fout");
  variable("3", "WUD_10", std::string("-99999999999999999999"), "");
  testsupport::LogCapture log;
  pasada(sw_, d, 1);
  EXPECT_EQ(medidas(), (std::vector<testsupport::DbRow>{{"3", "125500", "1"}}));
  EXPECT_EQ(log.count("Value out of range for WUD_10 of module 3"), 1u) << log.dump();
}

// The unit's own frequency '300000000' on a KRO-330 reads 0.
TEST_F(ExtremosPasada, UnitFrequencyOutOfRangeReadsZero) {
  detector_->setIdentification(2, 0x0102, "KRO-330");
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  // 300000000 is above 214748364, so the unit frequency reads 0 and is logged once.
  config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('canalinfo_frecuencia', '300000000')");
  testsupport::LogCapture log;
  pasada(sw_, d, 1);
  EXPECT_EQ(sw_.ajustes.salida.frecuencia, 0);
  EXPECT_EQ(log.count("Value out of range for canalinfo_frecuencia"), 1u) << log.dump();
}

}  // namespace
