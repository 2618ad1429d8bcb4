// The SNMP settings read from the configuration database, and the unit
// status texts with the unit's tools replaced by recording stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "banco.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/estado_unidad.h"

namespace {

using namespace norva;

TEST(ConfiguracionSnmp, FreshDatabaseReadsEveryTimeAndSendsNothing) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.arranca();
  b.config_.clearStatements();
  b.pasadas(2);
  int lecturas = 0;
  for (const std::string& s : b.config_.statements()) lecturas += s == "SELECT * FROM configuracion ";
  EXPECT_EQ(lecturas, 2);
  for (const tDescriptorTrap& d : b.traps().d) EXPECT_FALSE(d.tiene(kActivo));
  EXPECT_TRUE(trap.runs().empty());
}

TEST(ConfiguracionSnmp, UpdatedFlagIsAppliedOnce) {
  bancotrap::Banco b;
  b.confBasica("temperatura ACK\nnummodulos\n");
  b.conf("SNMP_threshold", "12");
  b.conf("SNMP_traps_continuamente", "1x");
  b.conf("SNMP_modulos_extendido_activados", "3\n7\n9");
  b.conf("identifica_LOCALIZACION", "Azotea");
  b.arranca();
  tTraps& t = b.traps();
  leeConfiguracionSNMP(t, b.config_.handle());
  EXPECT_EQ(t.valores[kManager], "127.0.0.1:162");
  EXPECT_EQ(t.conf.umbral, 12);
  EXPECT_TRUE(t.conf.continuo);
  EXPECT_EQ(t.conf.modulosExtendidos, (std::vector<int>{3, 7}));
  EXPECT_TRUE(t.d[kTemperatura].tiene(kModoAck));
  EXPECT_TRUE(t.d[kNummodulos].tiene(kActivo));

  // Changed without the flag: not read.
  b.conf("SNMP_traps", "svc\n");
  leeConfiguracionSNMP(t, b.config_.handle());
  EXPECT_TRUE(t.d[kNummodulos].tiene(kActivo));
  // With the flag: read once, and the flag goes back to "0".
  b.conf("SNMP_actualizado", "1");
  b.config_.clearStatements();
  leeConfiguracionSNMP(t, b.config_.handle());
  EXPECT_FALSE(t.d[kNummodulos].tiene(kActivo));
  EXPECT_TRUE(t.d[kSvc].tiene(kActivo));
  EXPECT_EQ(b.config_.query("SELECT valor FROM configuracion WHERE nombre = 'SNMP_actualizado'")[0][0], "0");
  // Only the value is written back, keyed by the name.
  ASSERT_GE(b.config_.statements().size(), 2u);
  EXPECT_EQ(b.config_.statements()[0], "SELECT * FROM configuracion WHERE nombre = 'SNMP_actualizado'");
  EXPECT_EQ(b.config_.statements()[1], "UPDATE configuracion SET  valor = '0'  WHERE nombre = 'SNMP_actualizado'");
  b.config_.clearStatements();
  leeConfiguracionSNMP(t, b.config_.handle());
  for (const std::string& s : b.config_.statements()) EXPECT_NE(s, "SELECT * FROM configuracion ");

  // Switched off: nothing active, the identity still refreshed.
  b.conf("SNMP_activar", "0");
  b.conf("SNMP_actualizado", "1");
  t.valores[kNumeroSerie] = "x";
  leeConfiguracionSNMP(t, b.config_.handle());
  for (const tDescriptorTrap& d : t.d) EXPECT_FALSE(d.tiene(kActivo));
  EXPECT_EQ(t.valores[kNumeroSerie], "SN0042");
}

// The settings cannot be read (held past the attempts) right after
// SNMP_actualizado was put back to "0": nothing changes in that call, not
// even a trap switched off, and the next call reads the announced change.
TEST(ConfiguracionSnmp, FailedReadChangesNothingAndIsMadeAgain) {
  bancotrap::Banco b;
  b.confBasica("temperatura\n");
  b.arranca();
  tTraps& t = b.traps();
  ASSERT_FALSE(leeConfiguracionSNMP(t, b.config_.handle()).fallida);
  ASSERT_TRUE(t.d[kTemperatura].tiene(kActivo));

  b.conf("SNMP_traps", "svc\n");
  b.conf("SNMP_actualizado", "1");
  bool retenida = false;
  b.config_.onStatement([&](const std::string& s) {
    if (s != "SELECT * FROM configuracion " || retenida) return;
    retenida = true;
    b.config_.lock();
  });
  const tLecturaSNMP fallida = leeConfiguracionSNMP(t, b.config_.handle());
  b.config_.onStatement(nullptr);
  b.config_.unlock();
  ASSERT_TRUE(retenida);
  EXPECT_TRUE(fallida.fallida);
  EXPECT_FALSE(fallida.listaAplicada);
  EXPECT_TRUE(t.d[kTemperatura].tiene(kActivo));
  EXPECT_FALSE(t.d[kSvc].tiene(kActivo));
  EXPECT_EQ(b.config_.query("SELECT valor FROM configuracion WHERE nombre = 'SNMP_actualizado'")[0][0], "0");

  const tLecturaSNMP despues = leeConfiguracionSNMP(t, b.config_.handle());
  EXPECT_FALSE(despues.fallida);
  EXPECT_TRUE(despues.listaAplicada);
  EXPECT_TRUE(despues.actualizado);
  EXPECT_FALSE(t.d[kTemperatura].tiene(kActivo));
  EXPECT_TRUE(t.d[kSvc].tiene(kActivo));
  // Read once: the call after it reads nothing.
  b.config_.clearStatements();
  EXPECT_FALSE(leeConfiguracionSNMP(t, b.config_.handle()).actualizado);
  for (const std::string& s : b.config_.statements()) EXPECT_NE(s, "SELECT * FROM configuracion ");
}

TEST(ConfiguracionSnmp, UnitModelDecidesIdentifierAndTrapProgram) {
  for (const char* modelo : {"KRO-310", "KRO-200"}) {
    bancotrap::Banco b;
    b.confBasica("ColdStart\n");
    b.conf("siglevelctl_modelolector", modelo);
    b.conf("identifica_IDENTIFICADOR", "Cabecera-7");
    b.conf("phonehome_active", "1");
    b.arranca();
    leeConfiguracionSNMP(b.traps(), b.config_.handle());
    const bool k310 = std::string(modelo) == "KRO-310";
    EXPECT_EQ(b.traps().valores[kIdentificador], k310 ? "SN0042" : "Cabecera-7") << modelo;
    EXPECT_EQ(b.traps().valores[kProgramaTrap], k310 ? "/usr/bin/xmltrap" : "/usr/bin/snmptrap") << modelo;
  }
}

// The model's read at start failed past its attempts, the table held by
// another program or renamed away (while another program rewrites the
// model row), and perhaps at the passes after it: the model is read once the
// table answers, before the settings, so a KRO-310 unit sends its start
// notification from its own trap program, under its serial number. Only a
// table that reads without the model's row gives "KRO-XXX" for the run.
TEST(ConfiguracionSnmp, UnitModelIsReadOnceTheTableAnswers) {
  enum class Falla { Retenida, Renombrada, SinFila };
  struct Caso {
    const char* nombre;
    Falla falla;
    int pasadasSinTabla;   // passes after the start it stays held or away
    bool sueltaEnAjustes;  // let go once the model's read after the start failed
  } casos[] = {
      {"held at start", Falla::Retenida, 0, false},
      {"held at start and two passes", Falla::Retenida, 2, false},
      {"let go between the model's and the settings' reads", Falla::Retenida, 1, true},
      {"renamed away at start", Falla::Renombrada, 0, false},
      {"renamed away at start and two passes", Falla::Renombrada, 2, false},
      {"no model row", Falla::SinFila, 0, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& snmptrap = b.snmptrapStandin();
    testsupport::RecordingStandin xmltrap(b.root_, "/usr/bin/xmltrap");
    b.confBasica("ColdStart\n");
    if (c.falla != Falla::SinFila) b.conf("siglevelctl_modelolector", "KRO-310");
    b.conf("identifica_IDENTIFICADOR", "Cabecera-7");
    b.conf("phonehome_active", "1");
    if (c.falla == Falla::Retenida) b.config_.lock();
    if (c.falla == Falla::Renombrada) b.config_.exec("ALTER TABLE configuracion RENAME TO configuracion_fuera");
    b.arranca();
    bool retenida = c.falla == Falla::Retenida;
    int pausas = 0;
    if (c.sueltaEnAjustes) {
      // Let go during the last pause of the model's attempts, before the
      // settings' read would begin.
      b.reloj_.onSleep([&] {
        if (retenida && ++pausas == 3) {
          retenida = false;
          b.config_.unlock();
        }
        for (int i = 0; i < 6000 && b.trapEnMarcha(); ++i) ::usleep(10000);
      });
    }
    b.pasadas(c.pasadasSinTabla);
    EXPECT_TRUE(snmptrap.runs().empty() && xmltrap.runs().empty()) << "nothing sent before the model is known";
    if (retenida) b.config_.unlock();
    if (c.falla == Falla::Renombrada) b.config_.exec("ALTER TABLE configuracion_fuera RENAME TO configuracion");
    b.config_.clearStatements();
    b.pasadas(2);
    const tTraps& t = b.traps();
    const bool modeloLeido = c.falla != Falla::SinFila;
    EXPECT_EQ(t.modeloUnidad, modeloLeido ? "KRO-310" : "KRO-XXX");
    EXPECT_EQ(t.valores[kModeloUnidad], modeloLeido ? "KRO-310" : "not available");
    EXPECT_EQ(t.valores[kProgramaTrap], modeloLeido ? "/usr/bin/xmltrap" : "/usr/bin/snmptrap");
    EXPECT_EQ(xmltrap.runs().size(), modeloLeido ? 1u : 0u);
    EXPECT_EQ(snmptrap.runs().size(), modeloLeido ? 0u : 1u);
    // Read again once, and never once it is known (or known to be missing).
    int lecturasModelo = 0;
    for (const std::string& s : b.config_.statements())
      lecturasModelo += s == "SELECT * FROM configuracion WHERE nombre = 'siglevelctl_modelolector'";
    EXPECT_EQ(lecturasModelo, modeloLeido ? 1 : 0);
  }
}

// The unit's tools write nothing through a shell: the program writes the
// files under /tmp itself, and a planted link is replaced, never followed.
TEST(EstadoUnidad, TextsFromTheUnitsTools) {
  bancotrap::Banco b;
  const std::string victima = b.root_.dir() + "/victima";
  testsupport::writeFile(victima, "intacto\n");
  for (const char* f : {"/tmp/versKRO", "/tmp/versKernel", "/tmp/upt"})
    ASSERT_EQ(::symlink(victima.c_str(), b.root_.path(f).c_str()), 0);
  b.arranca();
  tTraps& t = b.traps();
  refrescaIdentidad(t);
  b.modulos_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES "
                  "('ZOX9_77', 5, '0102'), ('ZOX9_25', 5, '0A1F03'), ('ZOX9_20', 5, '35'), ('ZOX9_24', 5, '41'), "
                  "('ZOX9_79', 5, '12345678901234567890123'), ('ZOX9_20', 6, '30'), ('KEL_1', 5, 'x')");
  // The reading inserted last, though the clock was set back before it.
  b.status_.exec("INSERT INTO siglevel (time, temperatura) VALUES (20, 50), (10, 61)");
  b.modulos_.clearStatements();
  b.status_.clearStatements();
  leeEstadoUnidad(t, b.modulos_.handle(), b.status_.handle());
  EXPECT_EQ(b.modulos_.statements(), std::vector<std::string>{"SELECT * FROM variableModulo "});
  EXPECT_EQ(b.status_.statements(), std::vector<std::string>{"SELECT * FROM siglevel  ORDER BY idSigLevel DESC LIMIT 1"});

  EXPECT_EQ(testsupport::readFile(victima), "intacto\n");
  struct stat st;
  ASSERT_EQ(::lstat(b.root_.path("/tmp/versKRO").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testsupport::readFile(b.root_.path("/tmp/versKRO")), "Version: 2.4.1-r3\n");
  EXPECT_EQ(testsupport::readFile(b.root_.path("/tmp/versKernel")), "6.1.0 #1 SMP\n");
  EXPECT_EQ(b.ipkg_.runs(), (std::vector<std::string>{"info norva-qzt"}));
  EXPECT_EQ(b.uname_.runs(), (std::vector<std::string>{"-rv"}));
  EXPECT_EQ(b.uptime_.runs().size(), 1u);

  EXPECT_EQ(t.valores[kNumeroSerie], "SN0042");
  EXPECT_EQ(t.valores[kVersionSoftware], "2.4.1-r3");
  EXPECT_EQ(t.valores[kVersionKernel], "6.1.0 #1 SMP");
  EXPECT_EQ(t.valores[kUptime].substr(0, 13), " 10:00:00 up ");
  EXPECT_EQ(t.valores[17], "01.02");
  EXPECT_EQ(t.valores[13], "0A.31E-03");
  EXPECT_EQ(t.valores[15], "70");  // the last row of the type wins
  EXPECT_EQ(t.valores[26], "41C");
  EXPECT_EQ(t.valores[11], "1234567890123456789");
  EXPECT_EQ(t.valores[kTemperaturaDetector], "30.5C");
  EXPECT_EQ(t.valores[12], "not available");

  // Short readings keep "not available"; a tool that says nothing keeps the text.
  b.modulos_.exec("UPDATE variableModulo SET valor = '01' WHERE idTipoVariableModulo IN ('ZOX9_77', 'ZOX9_25')");
  b.uname_.setOutput("");
  ::unlink(b.root_.path("/etc/norva_serial").c_str());
  leeEstadoUnidad(t, b.modulos_.handle(), b.status_.handle());
  refrescaIdentidad(t);
  EXPECT_EQ(t.valores[17], "not available");
  EXPECT_EQ(t.valores[13], "not available");
  EXPECT_EQ(t.valores[kVersionKernel], "6.1.0 #1 SMP");
  EXPECT_EQ(t.valores[kNumeroSerie], "SN0042");

  // A read of the readings that fails keeps the temperature last read; an
  // empty table has none.
  b.status_.exec("ALTER TABLE siglevel RENAME TO fuera");
  leeEstadoUnidad(t, b.modulos_.handle(), b.status_.handle());
  EXPECT_EQ(t.valores[kTemperaturaDetector], "30.5C");
  b.status_.exec("ALTER TABLE fuera RENAME TO siglevel");
  b.status_.exec("DELETE FROM siglevel");
  leeEstadoUnidad(t, b.modulos_.handle(), b.status_.handle());
  EXPECT_EQ(t.valores[kTemperaturaDetector], "not available");
}

}  // namespace
