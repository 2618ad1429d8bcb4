// Extreme values in the settings, status columns and saved state the SNMP
// trap sender reads as numbers: no undefined arithmetic, '' / 'abc' read 0,
// a value outside the range it is used in reads its fallback, told once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "banco.h"
#include "log_capture.h"
#include "sys/setting_number.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/estado_unidad.h"
#include "trapcast/persistencia.h"

namespace {

using namespace norva;

// The 16-bit settings: out of 0..65535 the field keeps its last value, as
// when the key is absent.
TEST(ExtremosTrapcast, SixteenBitSettingsKeepTheirLastValueOutOfRange) {
  struct Ajuste {
    const char* nombre;
    uint16_t tConfiguracionSNMP::*campo;
  } ajustes[] = {{"SNMP_threshold", &tConfiguracionSNMP::umbral},
                 {"SNMP_numero_traps", &tConfiguracionSNMP::numeroEnvios},
                 {"SNMP_tiempo_entre_traps", &tConfiguracionSNMP::tiempoEntreEnvios},
                 {"SNMP_tiempo_intentos", &tConfiguracionSNMP::ventanaReintentos},
                 {"SNMP_intervalo_estado", &tConfiguracionSNMP::intervaloEstado}};
  struct Caso {
    const char* texto;
    bool fuera;
    uint16_t leido;
  } casos[] = {{"99999999999999999999", true, 0}, {"-99999999999999999999", true, 0}, {"", false, 0},
               {"abc", false, 0},                 {"65536", true, 0},                  {"-1", true, 0},
               {"65535", false, 65535},           {"0", false, 0}};
  for (const Ajuste& a : ajustes) {
    // One sender per setting (a start runs the unit's tools: costly on a
    // loaded machine); each case starts again from 7.
    bancotrap::Banco b;
    b.confBasica("temperatura\n");
    b.conf(a.nombre, "7");
    b.arranca();
    tTraps& t = b.traps();
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(a.nombre) + " = '" + c.texto + "'");
      b.conf(a.nombre, "7");
      b.conf("SNMP_actualizado", "1");
      leeConfiguracionSNMP(t, b.config_.handle());
      ASSERT_EQ(t.conf.*a.campo, 7);
      sys::forgetSettingNotices();
      testsupport::LogCapture log;
      b.conf(a.nombre, c.texto);
      for (int pasada = 0; pasada < 2; ++pasada) {
        b.conf("SNMP_actualizado", "1");
        leeConfiguracionSNMP(t, b.config_.handle());
      }
      EXPECT_EQ(t.conf.*a.campo, c.fuera ? 7 : c.leido);
      EXPECT_EQ(log.count(std::string("Value out of range for ") + a.nombre), c.fuera ? 1u : 0u) << log.dump();
    }
  }
}

TEST(ExtremosTrapcast, ExtendedModuleAddressOutOfRangeReadsZero) {
  sys::forgetSettingNotices();
  testsupport::LogCapture log;
  EXPECT_EQ(listaModulosExtendidos("99999999999999999999\n7\nabc\n\n-2147483649\n"),
            (std::vector<int>{0, 7, 0, 0, 0}));
  EXPECT_EQ(listaModulosExtendidos("99999999999999999999\n"), (std::vector<int>{0}));
  EXPECT_EQ(log.count("Value out of range in SNMP_modulos_extendido_activados"), 2u) << log.dump();
}

// Status columns are held at the board's 32-bit long, as its strtol reads
// them; the integer columns keep a text beyond 64 bits only with a suffix.
TEST(ExtremosTrapcast, StatusColumnsReadAsOnTheBoard) {
  struct Caso {
    const char* valor;
    const char* nivel;        // 100 - the value, held to +-1e9
    const char* temperatura;  // half degrees
  } casos[] = {{"99999999999999999999x", "-999999900", "1073741823.5C"},
               {"-99999999999999999999x", "1000000100", "-1073741824.0C"},
               {"2147483648x", "-999999900", "1073741823.5C"},
               {"abc", "100", "0.0C"},
               {"", "100", "0.0C"},
               {"61", "39", "30.5C"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.valor);
    bancotrap::Banco b;
    b.arranca();
    tTraps& t = b.traps();
    b.modulos_.exec(std::string("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES "
                                "('ZOX9_20', 5, '") + c.valor + "')");
    b.status_.exec(std::string("INSERT INTO siglevel (time, temperatura) VALUES (20, '") + c.valor + "')");
    leeEstadoUnidad(t, b.modulos_.handle(), b.status_.handle());
    EXPECT_EQ(t.valores[15], c.nivel);
    EXPECT_EQ(t.valores[kTemperaturaDetector], c.temperatura);
  }
}

// Saved times are subtracted from the present: a file holding one beyond
// any clock is not a state.
TEST(ExtremosTrapcast, SavedStateWithTimesBeyondAnyClockIsRefused) {
  bancotrap::Banco b;
  b.confBasica("temperatura\n");
  b.arranca();
  tTraps& t = b.traps();
  const std::string bueno = serializaEnviado(t);
  ASSERT_TRUE(restauraEnviado(t, bueno, 1700000000));
  const std::string primera = bueno.substr(bueno.find('\n') + 1, bueno.find('\n', bueno.find('\n') + 1) - bueno.find('\n') - 1);
  // "<index> <state> <reported> <left> <flags> <launch> <last send> <change>"
  const size_t ultimo = primera.rfind(' ', primera.rfind(' ') - 1);
  for (const char* tiempo : {"-9223372036854775808", "9223372036854775807", "1099511627777", "-1099511627777"}) {
    SCOPED_TRACE(tiempo);
    const std::string linea = primera.substr(0, ultimo + 1) + tiempo + primera.substr(primera.rfind(' '));
    std::string texto = bueno;
    texto.replace(texto.find(primera), primera.size(), linea);
    EXPECT_FALSE(restauraEnviado(t, texto, 1700000000));
    const std::string cambio = primera.substr(0, primera.rfind(' ') + 1) + tiempo;
    texto = bueno;
    texto.replace(texto.find(primera), primera.size(), cambio);
    EXPECT_FALSE(restauraEnviado(t, texto, 1700000000));
  }
  const std::string limite = primera.substr(0, primera.rfind(' ') + 1) + "1099511627776";
  std::string texto = bueno;
  texto.replace(texto.find(primera), primera.size(), limite);
  EXPECT_TRUE(restauraEnviado(t, texto, 1700000000));
}

}  // namespace
