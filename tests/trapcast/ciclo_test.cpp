// The trap sender's cycle in process with a recording stand-in of the trap
// tool: alarm rows to trap programs, the rows it closes, the module lists,
// informs repeated while nobody answers, a locked database and a restart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "banco.h"
#include "program_run.h"
#include "sys/clock.h"
#include "trapcast/alarmas_traps.h"
#include "trapcast/configuracion_snmp.h"
#include "trapcast/decodifica.h"
#include "trapcast/descriptores.h"
#include "trapcast/estado_traps.h"
#include "trapcast/lanzador.h"
#include "trapcast/persistencia.h"

namespace {

using V = std::vector<std::string>;
const std::string P = norva::kPrefijoOID;

// One inner pass; the saved state `fichero` as it stood when the pass's
// first write of alarma began (what a kill right there would leave).
std::string pasadaHastaElCierre(bancotrap::Banco& b, const std::string& fichero) {
  std::string alCierre;
  b.status_.onStatement([&](const std::string& s) {
    if (alCierre.empty() && s.rfind("UPDATE alarma", 0) == 0) alCierre = testsupport::readFile(fichero);
  });
  b.ciclo_->pasadaInterna();
  b.status_.onStatement(nullptr);
  return alCierre;
}

// The words of a recorded run.
V palabras(const std::string& linea) {
  V v;
  size_t a = 0;
  while (a < linea.size()) {
    size_t b = linea.find(' ', a);
    if (b == std::string::npos) b = linea.size();
    v.push_back(linea.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

// Runs whose trap identifier (word 8 of the recorded arguments) is `oid`.
std::vector<V> runsDe(const testsupport::RecordingStandin& s, const std::string& oid) {
  std::vector<V> r;
  for (const std::string& l : s.runs()) {
    V w = palabras(l);
    if (w.size() > 8 && w[8] == oid) r.push_back(w);
  }
  return r;
}

// An open temperatura alarm, its ON sent by a first run's two passes: the
// stand-in of the trap tool that recorded it.
testsupport::RecordingStandin& alarmaNotificada(bancotrap::Banco& b) {
  auto& trap = b.snmptrapStandin();
  b.confBasica("temperatura\n");
  b.alarma("temperatura", "55");
  b.arranca();
  b.pasadas(2);
  return trap;
}

// One inner pass up to its save of what was sent, with descriptor `indice`
// due to send: the state a kill at that moment leaves behind.
void pasadaHastaGuardar(bancotrap::Banco& b, norva::tTraps& t, int indice) {
  norva::GetTraps(t, b.bases(), sys::now());
  norva::actualizaEstadoTraps(t, sys::now());
  ASSERT_TRUE(t.d[size_t(indice)].tiene(norva::kEnviarYa));
  std::string guardado;
  norva::guardaEnviado(t, guardado);
  ASSERT_FALSE(guardado.empty());
}

// One outer pass whose read of the settings is held past its attempts
// (another program takes the database as the read begins).
void pasadaConAjustesRetenidos(bancotrap::Banco& b) {
  bool retenida = false;
  b.config_.onStatement([&](const std::string& s) {
    if (s != "SELECT * FROM configuracion " || retenida) return;
    retenida = true;
    b.config_.lock();
  });
  b.pasadas(1);
  b.config_.onStatement(nullptr);
  b.config_.unlock();
  ASSERT_TRUE(retenida);
}

// SNMP_actualizado set, and the write that puts it back to "0" refused (a
// full disk) until the trigger "lleno" is dropped.
void actualizadoConReseteoRechazado(bancotrap::Banco& b) {
  b.config_.exec("CREATE TRIGGER lleno BEFORE UPDATE ON configuracion WHEN old.nombre = 'SNMP_actualizado' "
                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  b.conf("SNMP_actualizado", "1");
}

TEST(CicloTrapcast, HeartbeatAndSvcRowsAreClosed) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("heartbeat\nsvc\n");
  b.conf("siglevelctl_modelolector", "KRO-200");
  b.conf("identifica_LOCALIZACION", "Azotea");
  const long hb = b.alarma("heartbeat", "x");
  const long svc = b.alarma("svc", "(2) 1:2:3:4 5:6:7:8 ");
  b.arranca();
  b.pasadas(2);
  auto filas = b.status_.query("SELECT idAlarma, timeRecover FROM alarma ORDER BY idAlarma");
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_NE(*filas[0][1], "0");
  EXPECT_NE(*filas[1][1], "0");
  ASSERT_EQ(runsDe(trap, P + ".3.8").size(), 1u);
  const auto s = runsDe(trap, P + ".3.9");
  ASSERT_EQ(s.size(), 1u);
  // Serial number, common block, count, then the two services.
  ASSERT_EQ(s[0].size(), 9u + 3 * (1 + 3 + 1 + 8));
  EXPECT_EQ(V(s[0].begin() + 21, s[0].begin() + 24), (V{P + ".2.3.21", "i", "2"}));
  EXPECT_EQ(s[0].back(), "8");
  (void)hb;
  (void)svc;

  // A malformed service row is closed without a notification.
  b.alarma("svc", "(5) 1:2:3:4 ");
  b.pasadas(2);
  EXPECT_EQ(b.status_.query("SELECT COUNT(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
  EXPECT_EQ(runsDe(trap, P + ".3.9").size(), 1u);
}

// Each bitmap alarm holds its own previous list: the others' lists, read in
// the same pass, change nothing of it.
TEST(CicloTrapcast, ChangedModuleListIsANewError) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("modulealarm\nsyncadquired\nnivelsalida\n");
  const long id = b.alarma("modulealarm", "(3) 21_4:1/5.0 ");
  b.alarma("syncadquired", "(4) 2 4 ");
  b.alarma("nivelsalida", "(2) 1 ");
  b.arranca();
  b.pasadas(2);
  auto m = runsDe(trap, P + ".3.5");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0][11], "100");
  auto s = runsDe(trap, P + ".3.3");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][11], "0101");

  b.status_.exec("UPDATE alarma SET valorSNMP = '(3) 21_4:1/5.0 21_9:3/1.0 ' WHERE idAlarma = " + std::to_string(id));
  b.pasadas(2);
  m = runsDe(trap, P + ".3.5");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1][11], "101");
  // A hostile count does not size anything.
  b.status_.exec("UPDATE alarma SET valorSNMP = '(999999999) 21_4:1/5.0 ' WHERE idAlarma = " + std::to_string(id));
  b.pasadas(2);
  m = runsDe(trap, P + ".3.5");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2][11], "not");  // "not available", split at the blank by the record
}

// Each listed module in alarm gets its detail, one per pass, in the order of
// the alarm text; a turn over the list uses one of the sends, and the next
// turn starts at the head of the list once the time between sends (2 s) has
// passed since the last detail went.
TEST(CicloTrapcast, ModuleDetailsOneByOne) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("modulealarm_detalle\n");
  b.conf("SNMP_numero_traps", "2");
  b.conf("SNMP_modulos_extendido_activados", "3\n7\n");
  b.alarma("modulealarm", "(9) 21_4:3/1.0 8_0:7/9.0 ");
  auto& ciclo = b.arranca();
  norva::leeConfiguracionSNMP(b.traps(), b.config_.handle());
  // One inner pass (a second of the clock, the trap programs awaited) at a
  // time: each detail's module and the time it went.
  std::vector<std::pair<std::string, time_t>> envios;
  for (int i = 0; i < 20; ++i) {
    ciclo.pasadaInterna();
    const auto d = runsDe(trap, P + ".3.6");
    if (d.size() > envios.size()) envios.emplace_back(d.back()[14], sys::now());
  }
  const auto d = runsDe(trap, P + ".3.6");
  ASSERT_EQ(d.size(), 4u) << "two sends: two turns";
  EXPECT_EQ(d[0][14], "3");
  EXPECT_EQ(d[0][17], norva::nombreModelo(21, 4));
  EXPECT_EQ(V(d[0].begin() + 20, d[0].end()), (V{"INPUT_DATA", ":"}));
  EXPECT_EQ(d[1][14], "7");
  // Type 8 has no model name: "not available", two words in the record.
  EXPECT_EQ(V(d[1].begin() + 17, d[1].end()), (V{"not", "available", P + ".2.2.4.1.5", "s", "TSA6057", "EEPROM"}));
  ASSERT_EQ(envios.size(), 4u);
  EXPECT_EQ(envios[2].first, "3") << "the second turn, from the head of the list";
  EXPECT_EQ(envios[3].first, "7");
  EXPECT_EQ(envios[1].second - envios[0].second, 1);
  EXPECT_EQ(envios[2].second - envios[1].second, 3) << "the pass that ends the turn, then 2 s";
  EXPECT_EQ(envios[3].second - envios[2].second, 1);
}

TEST(CicloTrapcast, InformRepeatedWhileNoManagerAnswers) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin(1);  // the inform times out
  b.confBasica("tralunstats ACK\n");
  b.alarma("tralunstats", "x");
  b.arranca();
  // Passes until the condition holds (each pause of a pass waits for the
  // trap programs it started to end).
  auto pasadasHasta = [&](auto condicion) {
    for (int i = 0; i < 400 && !condicion(); ++i) b.pasadas(1);
    return condicion();
  };
  ASSERT_TRUE(pasadasHasta([&] { return runsDe(trap, P + ".3.2").size() >= 5; }));
  auto r = runsDe(trap, P + ".3.2");
  EXPECT_EQ(V(r[0].begin(), r[0].begin() + 2), (V{"-v2c", "-Ci"}));
  trap.setExitStatus(0);
  const size_t antes = runsDe(trap, P + ".3.2").size();
  ASSERT_TRUE(pasadasHasta([&] {
    return runsDe(trap, P + ".3.2").size() > antes &&
           b.traps().d[norva::kTralunstats].estadoLanzamiento == norva::kLanzadoBien;
  }));
  const size_t hechos = runsDe(trap, P + ".3.2").size();
  b.pasadas(4);
  EXPECT_EQ(runsDe(trap, P + ".3.2").size(), hechos) << "an answered inform is not repeated";
}

// A status database locked longer than the attempts last is no recovery.
// A table that cannot be read (a lock) is no recovery: the open alarm sends
// nothing more and its value stays as last read.
TEST(CicloTrapcast, LockedStatusDatabase) {
  const struct {
    const char* tipo;
    const char* valorSNMP;
    const char* oid;
    int entrada;  // -1: the alarm has no value of its own
    const char* valor;
    const char* primerValor;  // the trap's first binding value
  } casos[] = {
      {"temperatura", "55", ".3.7", norva::kTemperaturaAlarma, "55C", "ON"},
      {"modulealarm", "(3) 21_4:1/5.0 ", ".3.5", norva::kMapaModulos, "100", "100"},
      {"tralunstats", "x", ".3.2", -1, "", "ON"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tipo);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica(std::string(c.tipo) + "\n");
    b.alarma(c.tipo, c.valorSNMP);
    b.arranca();
    b.pasadas(2);
    ASSERT_EQ(runsDe(trap, P + c.oid).size(), 1u);
    b.status_.lock();
    b.pasadas(2);
    if (c.entrada >= 0) {
      EXPECT_EQ(b.traps().valores[size_t(c.entrada)], c.valor);
    }
    b.status_.unlock();
    b.pasadas(2);
    const auto r = runsDe(trap, P + c.oid);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][11], c.primerValor);
  }
}

// A restart in the same boot: an unchanged alarm is not sent again, a
// series cut short goes on, and a change while it was down is sent.
TEST(CicloTrapcast, RestartKeepsWhatWasSent) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("temperatura\nnummodulos\nColdStart\n");
  b.conf("SNMP_numero_traps", "3");
  b.conf("SNMP_tiempo_entre_traps", "6");
  const long t = b.alarma("temperatura", "60");
  b.alarma("nummodulos", "2");
  b.arranca();
  b.pasadas(1);  // 4 s: the first of three sends
  ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
  ASSERT_EQ(runsDe(trap, ".1.3.6.1.6.3.1.1.5.1").size(), 1u);

  b.arranca();  // restart
  b.pasadas(6);
  EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 3u);
  EXPECT_EQ(runsDe(trap, P + ".3.1").size(), 3u);
  EXPECT_EQ(runsDe(trap, ".1.3.6.1.6.3.1.1.5.1").size(), 3u);

  b.arranca();
  b.pasadas(6);
  EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 3u);

  b.recupera(t);
  b.arranca();
  b.pasadas(6);
  const auto r = runsDe(trap, P + ".3.7");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[3][11], "OFF");
}

// Restarted while the configuration table cannot be read (renamed away, or
// held past the attempts), perhaps killed again before it can, and the
// alarm ended meanwhile: once the table reads again the earlier run's state
// is applied, so the ended alarm is notified OFF and the ON is not sent a
// second time.
TEST(CicloTrapcast, RestartWhileTheSettingsCannotBeReadKeepsWhatWasSent) {
  struct Caso {
    const char* nombre;
    bool retenida;  // held by another connection; otherwise renamed away
    int arranques;  // runs started while it cannot be read
  } casos[] = {
      {"renamed away, one run", false, 1},
      {"renamed away, killed again", false, 2},
      {"held, one run", true, 1},
      {"held, killed again", true, 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\n");
    const long id = b.alarma("temperatura", "55");
    b.arranca();
    b.pasadas(2);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);

    if (c.retenida) b.config_.lock();
    else b.config_.exec("ALTER TABLE configuracion RENAME TO configuracion_fuera");
    for (int k = 0; k < c.arranques; ++k) {
      b.arranca();
      b.pasadas(2);
      if (k == 0) b.recupera(id);
    }
    EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 1u) << "nothing is sent while no settings are read";
    if (c.retenida) b.config_.unlock();
    else b.config_.exec("ALTER TABLE configuracion_fuera RENAME TO configuracion");
    b.pasadas(3);

    const auto r = runsDe(trap, P + ".3.7");
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.back()[11], "OFF");
  }
}

// SNMP_actualizado set while an alarm stands reported: the sender puts it
// back to "0", its re-read of the settings fails (the table held past the
// attempts) and it is killed before the re-read went through; perhaps it was
// itself a run still waiting to read the settings after a restart. The run
// after the kill makes the re-read that was asked, so the open alarm is
// notified again as the re-read does, not taken for reported.
TEST(CicloTrapcast, KillBeforeAnAskedReReadWentThroughStillReReads) {
  for (const bool esperandoAjustes : {true, false}) {
    SCOPED_TRACE(esperandoAjustes ? "a run waiting for its first read" : "a run with its settings read");
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
    if (esperandoAjustes) b.arranca();  // restarted; the table is held at its first read below

    b.conf("SNMP_actualizado", "1");
    pasadaConAjustesRetenidos(b);
    ASSERT_EQ(b.config_.query("SELECT valor FROM configuracion WHERE nombre = 'SNMP_actualizado'")[0][0], "0");

    b.arranca();  // killed before the re-read
    b.pasadas(2);
    const auto r = runsDe(trap, P + ".3.7");
    ASSERT_EQ(r.size(), 2u) << "the open alarm is notified again by the re-read";
    EXPECT_EQ(r[1][11], "ON");
    // Once, not at every start after it.
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 2u);
  }
}

// SNMP_actualizado set while an alarm stands reported, and the write that
// puts it back to "0" refused for ten passes (a full disk): the first pass
// re-reads the settings and notifies the open alarm again, as an asked
// re-read does; the passes after it still read the settings, but with
// nothing changed they send nothing more and leave the saved state as it
// is. A setting really changed during the refusal is applied: one more
// trap, to the new community.
TEST(CicloTrapcast, AnUpdatedFlagWhoseResetIsRefusedNotifiesTheOpenAlarmOnce) {
  for (const bool cambio : {false, true}) {
    SCOPED_TRACE(cambio ? "the community changed at the fifth pass" : "nothing changed");
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);

    actualizadoConReseteoRechazado(b);
    b.pasadas(1);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 2u) << "the asked re-read notifies the open alarm again";
    // Any write of the saved state from here gives it the present time.
    const std::string fichero = b.root_.path(norva::kFicheroEstado);
    const std::string estado = testsupport::readFile(fichero);
    const struct timespec antiguo[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, fichero.c_str(), antiguo, 0), 0);
    b.config_.clearStatements();
    for (int pasada = 2; pasada <= 10; ++pasada) {
      if (cambio && pasada == 5) b.conf("SNMP_community", "privada");
      b.pasadas(1);
    }
    int lecturas = 0;
    for (const std::string& st : b.config_.statements()) lecturas += st == "SELECT * FROM configuracion ";
    EXPECT_EQ(lecturas, 9) << "the settings are read at every pass";
    EXPECT_EQ(b.config_.query("SELECT valor FROM configuracion WHERE nombre = 'SNMP_actualizado'")[0][0], "1");
    const auto r = runsDe(trap, P + ".3.7");
    ASSERT_EQ(r.size(), cambio ? 3u : 2u);
    EXPECT_EQ(r.back()[5], cambio ? "privada" : "public");
    struct stat st {};
    ASSERT_EQ(::stat(fichero.c_str(), &st), 0);
    if (!cambio) {
      EXPECT_EQ(st.st_mtime, 1000) << "the saved state is neither stripped nor written again";
      EXPECT_EQ(testsupport::readFile(fichero), estado);
    }
  }
}

// The same refusal, with one pass's read of the settings held past its
// attempts once the first re-read went through: that read was made only for
// the refusal, so the read after it compares as well, and the open alarm is
// not notified again. When the refusal ends in that very pass (the flag
// reads "0" from then on) a setting changed meanwhile is still applied.
TEST(CicloTrapcast, ASettingsReadHeldDuringARefusedResetAsksNoNewReRead) {
  for (const bool finRechazo : {false, true}) {
    SCOPED_TRACE(finRechazo ? "the refusal ends in the held pass, the community changed" : "the refusal goes on");
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    actualizadoConReseteoRechazado(b);
    b.pasadas(2);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 2u) << "the asked re-read notifies the open alarm again";

    if (finRechazo) {
      b.config_.exec("DROP TRIGGER lleno");
      b.conf("SNMP_community", "privada");
    }
    pasadaConAjustesRetenidos(b);
    ASSERT_EQ(b.config_.query("SELECT valor FROM configuracion WHERE nombre = 'SNMP_actualizado'")[0][0],
              finRechazo ? "0" : "1");
    b.pasadas(3);
    const auto r = runsDe(trap, P + ".3.7");
    ASSERT_EQ(r.size(), finRechazo ? 3u : 2u);
    EXPECT_EQ(r.back()[5], finRechazo ? "privada" : "public");
  }
}

// The same refusal, and the sender killed once the re-read it asked went
// through: the next run, finding the flag still set and the settings those
// that run applied, takes the ask for applied and the open alarm for
// reported, whether the reset still fails or passes now, and so does a run
// after it when that one is killed right after its settings read. With a
// setting changed while it was down (not only where the traps go) it
// re-reads as asked.
TEST(CicloTrapcast, AKillWhileTheResetOfTheUpdatedFlagIsRefusedSendsNothingAgain) {
  enum class Caso { SinCambio, CambioCaido, ReseteoAceptado, DosMuertes };
  for (const Caso caso : {Caso::SinCambio, Caso::CambioCaido, Caso::ReseteoAceptado, Caso::DosMuertes}) {
    SCOPED_TRACE(caso == Caso::SinCambio         ? "nothing changed"
                 : caso == Caso::CambioCaido     ? "the location changed while it was down"
                 : caso == Caso::ReseteoAceptado ? "the reset passes in the next run"
                                                 : "the next run killed after its settings read");
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    actualizadoConReseteoRechazado(b);
    b.pasadas(2);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 2u) << "the asked re-read notifies the open alarm again";

    if (caso == Caso::CambioCaido) b.conf("identifica_LOCALIZACION", "Azotea");
    if (caso == Caso::ReseteoAceptado) b.config_.exec("DROP TRIGGER lleno");
    b.arranca();  // killed
    if (caso == Caso::DosMuertes) {
      norva::leeConfiguracionSNMP(b.traps(), b.config_.handle());
      b.arranca();  // killed before it saved anything
    }
    b.pasadas(3);
    const auto r = runsDe(trap, P + ".3.7");
    EXPECT_EQ(r.size(), caso == Caso::CambioCaido ? 3u : 2u);
    EXPECT_EQ(b.config_.query("SELECT valor FROM configuracion WHERE nombre = 'SNMP_actualizado'")[0][0],
              caso == Caso::ReseteoAceptado ? "0" : "1");
  }
}

// The first start of a boot, with the settings unreadable (held past the
// attempts, or renamed away), killed once or twice before they read: the
// start notification queued by the first run is sent once they read, of the
// kind that run queued, and no later run sends it again, whether it applies
// the saved state or not.
TEST(CicloTrapcast, StartNotificationOutlivesKillsBeforeTheSettingsRead) {
  const std::string coldStart = ".1.3.6.1.6.3.1.1.5.1", warmStart = ".1.3.6.1.6.3.1.1.5.2";
  struct Caso {
    const char* nombre;
    bool retenida;  // held by another connection; otherwise renamed away
    int arranques;  // runs started while they cannot be read
    bool web;       // the web's marker asks for a warm start
    // One more run, killed after it put SNMP_actualizado back to "0" and
    // before its re-read went through (held).
    bool relecturaPedida;
  } casos[] = {
      {"held, killed once", true, 1, false, false},
      {"held, killed twice, warm start", true, 2, true, false},
      {"renamed away, killed once", false, 1, false, false},
      {"renamed away, killed twice, warm start", false, 2, true, false},
      {"held, killed once, then killed while an asked re-read waits", true, 1, false, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("ColdStart\nWarmStart\n");
    if (c.web) testsupport::writeFile(b.root_.path("/etc/reinicio_web"), "");
    if (c.retenida) b.config_.lock();
    else b.config_.exec("ALTER TABLE configuracion RENAME TO configuracion_fuera");
    for (int k = 0; k < c.arranques; ++k) {
      b.arranca();
      b.pasadas(2);
    }
    if (c.retenida) b.config_.unlock();
    else b.config_.exec("ALTER TABLE configuracion_fuera RENAME TO configuracion");
    if (c.relecturaPedida) {
      b.conf("SNMP_actualizado", "1");
      bool retenida = false;
      b.config_.onStatement([&](const std::string& s) {
        if (s != "SELECT * FROM configuracion " || retenida) return;
        retenida = true;
        b.config_.lock();
      });
      b.arranca();
      b.pasadas(1);
      b.config_.onStatement(nullptr);
      b.config_.unlock();
      ASSERT_TRUE(retenida);
    }
    EXPECT_TRUE(trap.runs().empty());

    b.arranca();  // the kill
    b.pasadas(2);
    EXPECT_EQ(runsDe(trap, c.web ? warmStart : coldStart).size(), 1u);
    EXPECT_EQ(runsDe(trap, c.web ? coldStart : warmStart).size(), 0u);
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(trap.runs().size(), 1u);
    // Nor one whose saved state is not applied (a re-read asked meanwhile).
    b.conf("SNMP_actualizado", "1");
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(trap.runs().size(), 1u);
  }
}

// The marker of the start notification and the saved state count only when
// they are regular files of the sender's own user: another user's file left
// first in the shared /tmp, or a link there, neither silences the start
// notification of a new boot nor passes for what was sent in this boot (the
// alarm is sent again).
TEST(CicloTrapcast, FilesInTmpCountOnlyWhenTheSendersOwn) {
  const std::string coldStart = ".1.3.6.1.6.3.1.1.5.1";
  struct Caso {
    const char* fichero;
    bool ajeno;  // given to another user; otherwise moved away and linked
  } casos[] = {
      {"/tmp/.trap_enviado", true},
      {"/tmp/.trap_enviado", false},
      {"/tmp/.trap_estado", true},
      {"/tmp/.trap_estado", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.fichero) + (c.ajeno ? " of another user" : " as a link to the sender's own file"));
    if (c.ajeno && ::geteuid() != 0) {
      std::cout << "[ INFO ] giving a file to another user needs root: not tried\n";
      continue;
    }
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\nColdStart\n");
    b.alarma("temperatura", "60");
    b.arranca();
    b.pasadas(2);
    ASSERT_EQ(runsDe(trap, coldStart).size(), 1u);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
    // With its own files a restart sends neither again.
    b.arranca();
    b.pasadas(2);
    ASSERT_EQ(runsDe(trap, coldStart).size(), 1u);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);

    const bool marcador = std::string(c.fichero) == "/tmp/.trap_enviado";
    // The marker is met at the first start of a boot: /tmp holds no state.
    if (marcador) {
      ASSERT_EQ(::unlink(b.root_.path("/tmp/.trap_estado").c_str()), 0);
    }
    const std::string fichero = b.root_.path(c.fichero);
    if (c.ajeno) {
      ASSERT_EQ(::chown(fichero.c_str(), 12345, 12345), 0);
    } else {
      const std::string propio = b.root_.dir() + "/propio";
      ASSERT_EQ(::rename(fichero.c_str(), propio.c_str()), 0);
      ASSERT_EQ(::symlink(propio.c_str(), fichero.c_str()), 0);
    }
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(runsDe(trap, coldStart).size(), marcador ? 2u : 1u);
    EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 2u);
    // The sender's own file is back at the name.
    struct stat st {};
    ASSERT_EQ(::lstat(fichero.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

}  // namespace

namespace {

// The alarm controller closes the row, its list rewritten in the same update
// or kept as it was: one recovery notification, carrying the row's list.
TEST(CicloTrapcast, RecoveryWithANewList) {
  struct Caso {
    const char* nombre;
    const char* valorSNMP;
    const char* cierre;  // the update that closes the row
    const char* mapas[2];
  };
  const Caso casos[] = {
      {"a new list", "(0) ", "timeRecover = 1700000000, valorSNMP = '(9) '", {"not", "000000000"}},
      {"the same list", "(4) 2 4 ", "timeRecover = 1700000000", {"0101", "0101"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("nivelsalida\n");
    b.conf("SNMP_tiempo_entre_traps", "5");
    const long id = b.alarma("nivelsalida", c.valorSNMP);
    b.arranca();
    b.pasadas(3);
    b.status_.exec("UPDATE alarma SET " + std::string(c.cierre) + " WHERE idAlarma = " + std::to_string(id));
    b.pasadas(4);
    const auto r = runsDe(trap, P + ".3.4");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][11], c.mapas[0]);
    EXPECT_EQ(r[1][11], c.mapas[1]);
    EXPECT_EQ(b.traps().d[norva::kNivelsalida].estadoInformado, norva::kRecuperacionInformada);
  }
}

}  // namespace

namespace {

// A trap program still running after the pause is looked at again in the
// next pass and not started a second time.
TEST(CicloTrapcast, RunningTrapProgramIsNotStartedAgain) {
  bancotrap::Banco b;
  const std::string runs = b.root_.dir() + "/runs";
  // The trap program runs until the test lets it end (removes the hold
  // file), however slowly the passes go.
  const std::string hold = b.root_.dir() + "/hold";
  testsupport::writeFile(hold, "");
  testsupport::writeFile(b.root_.path("/usr/bin/snmptrap"), "#!/bin/sh\necho x >> '" + runs + "'\nwhile [ -e '" +
                                                                hold + "' ]; do sleep 0.05; done\n");
  ::chmod(b.root_.path("/usr/bin/snmptrap").c_str(), 0755);
  b.confBasica("tralunstats\n");
  b.conf("SNMP_traps_continuamente", "1");
  b.conf("SNMP_tiempo_entre_traps", "0");
  b.alarma("tralunstats", "x");
  b.esperaHijos_ = false;
  b.arranca();
  b.pasadas(2);  // eight passes, all within the program's run
  // Started once: its one line comes when the machine lets it run.
  EXPECT_TRUE(testsupport::waitUntil([&] { return !testsupport::readFile(runs).empty(); }, 60));
  EXPECT_EQ(testsupport::readFile(runs), "x\n");
  EXPECT_EQ(b.traps().d[norva::kTralunstats].estadoLanzamiento, norva::kEnMarcha);
  ::unlink(hold.c_str());
}

// cam and ber carry the unit's readings.
TEST(CicloTrapcast, CamAndBerCarryTheUnitReadings) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("cam\nber\n");
  b.modulos_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES "
                  "('ZOX9_71', 1, '77'), ('ZOX9_25', 1, '0A1F03')");
  b.alarma("cam", "x");
  b.alarma("ber", "y");
  b.arranca();
  b.pasadas(1);
  const auto cam = runsDe(trap, P + ".3.10");
  ASSERT_EQ(cam.size(), 1u);
  EXPECT_EQ(V(cam[0].begin() + 9, cam[0].begin() + 15), (V{P + ".2.3.11", "s", "77", P + ".2.1.3", "s", "SN0042"}));
  const auto ber = runsDe(trap, P + ".3.11");
  ASSERT_EQ(ber.size(), 1u);
  EXPECT_EQ(V(ber[0].begin() + 9, ber[0].begin() + 18),
            (V{P + ".2.3.17", "s", "ON", P + ".2.3.10", "s", "0A.31E-03", P + ".2.1.3", "s", "SN0042"}));
}

}  // namespace

namespace {

// SNMP switched off with an alarm open and on again: the re-read notifies
// the open alarm again, whether or not the sender was restarted while it
// was off (the saved state serves the start's own configuration only).
TEST(CicloTrapcast, ReReadAfterARestartNotifiesTheOpenAlarmAgain) {
  for (const bool reinicio : {false, true}) {
    SCOPED_TRACE(reinicio ? "restarted while SNMP was off" : "no restart");
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
    b.conf("SNMP_activar", "0");
    b.conf("SNMP_actualizado", "1");
    b.pasadas(2);
    if (reinicio) {
      b.arranca();
      b.pasadas(2);
    }
    b.conf("SNMP_activar", "1");
    b.conf("SNMP_actualizado", "1");
    b.pasadas(3);
    const auto r = runsDe(trap, P + ".3.7");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1][11], "ON");
  }
}

// Killed after the state was saved and before a due trap program started:
// the next run sends it (the first notification, and a recovery after an
// error that went well). With a second start in the same run nothing is
// doubled.
TEST(CicloTrapcast, KillBeforeTheDueTrapStartsLosesIt) {
  for (const bool recuperacion : {false, true}) {
    SCOPED_TRACE(recuperacion ? "recovery due" : "first notification due");
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\n");
    const long id = b.alarma("temperatura", "55");
    b.arranca();
    if (recuperacion) {
      b.pasadas(3);
      ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
      b.recupera(id);
    }
    // One inner pass up to its save, then the kill.
    norva::tTraps& t = b.traps();
    norva::leeConfiguracionSNMP(t, b.config_.handle());
    ASSERT_NO_FATAL_FAILURE(pasadaHastaGuardar(b, t, norva::kTemperatura));
    b.arranca();
    b.pasadas(4);
    const auto r = runsDe(trap, P + ".3.7");
    ASSERT_EQ(r.size(), recuperacion ? 2u : 1u);
    EXPECT_EQ(r.back()[11], recuperacion ? "OFF" : "ON");
  }
}

// Times read back from the saved state lie between 0 and now: a clock set
// back or a damaged file never holds a series or a debounce for ever.
TEST(CicloTrapcast, SavedTimesAreBounded) {
  norva::tTraps t;
  norva::inicializaTraps(t);
  t.d[norva::kTemperatura].pon(norva::kActivo);
  t.d[norva::kNummodulos].pon(norva::kActivo);
  std::string texto = "trapcast-estado 1\n";
  for (int i = 0; i < norva::kNumTraps; ++i) {
    const std::string tiempos = i == norva::kTemperatura ? "99999999999 -5"
                                : i == norva::kNummodulos ? "1600000000 1600000001"
                                                          : "0 0";
    texto += std::to_string(i) + " 1 1 1 16 2 " + tiempos + "\n";
  }
  texto += "mapas x x x\nrotacion 1 0 x x\n";
  ASSERT_TRUE(norva::restauraEnviado(t, texto, 1700000000));
  EXPECT_EQ(t.d[norva::kTemperatura].ultimoEnvio, 1700000000);
  EXPECT_EQ(t.d[norva::kTemperatura].cambioEstado, 0);
  EXPECT_EQ(t.d[norva::kNummodulos].ultimoEnvio, 1600000000);
  EXPECT_EQ(t.d[norva::kNummodulos].cambioEstado, 1600000001);
}

}  // namespace

namespace {

// Settings changed while the sender was down, with an alarm open: the start
// sends the open alarm again, to the manager and community now set,
// whenever a re-read was asked or the manager or community the earlier run
// sent to changed; with nothing changed it is not sent again. A saved state
// that does not name where it went counts as sent elsewhere.
TEST(CicloTrapcast, SettingsChangedWhileDownNotifyTheOpenAlarmAgain) {
  struct Caso {
    const char* nombre;
    const char* manager;
    const char* comunidad;
    bool actualizado;
    bool estadoSinDestino;
    size_t envios;  // of the open alarm, both runs together
  } casos[] = {
      {"new manager, re-read asked", "127.0.0.2:162", "public", true, false, 2},
      {"new manager, no re-read asked", "127.0.0.2:162", "public", false, false, 2},
      {"new community", "127.0.0.1:162", "privada", false, false, 2},
      {"re-read asked, same settings", "127.0.0.1:162", "public", true, false, 2},
      {"nothing changed", "127.0.0.1:162", "public", false, false, 1},
      {"state saved without its manager and community", "127.0.0.1:162", "public", false, true, 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);

    // Down: the settings change, then the restart.
    b.conf("SNMP_IP_manager", c.manager);
    b.conf("SNMP_community", c.comunidad);
    if (c.actualizado) b.conf("SNMP_actualizado", "1");
    if (c.estadoSinDestino) {
      const std::string fichero = b.root_.path(norva::kFicheroEstado);
      std::string estado = testsupport::readFile(fichero);
      const size_t destino = estado.find("destino ");
      ASSERT_NE(destino, std::string::npos) << estado;
      testsupport::writeFile(fichero, estado.substr(0, destino));
    }
    b.arranca();
    b.pasadas(3);
    const auto r = runsDe(trap, P + ".3.7");
    EXPECT_EQ(r.size(), c.envios);
    // "-v 2c -m ./ -c <community> <manager> ..."
    EXPECT_EQ(r.back()[5], c.comunidad);
    EXPECT_EQ(r.back()[6], c.manager);
    EXPECT_EQ(r.back()[11], "ON");
    EXPECT_EQ(b.config_.query("SELECT COUNT(*) FROM configuracion WHERE nombre = 'SNMP_actualizado' AND valor = '1'")
                  [0][0],
              "0");
  }
}

// A module detail due when the sender is killed (saved, its program not
// started yet) is sent after the restart, and the details sent before it
// are not sent again.
TEST(CicloTrapcast, ModuleDetailDueAtAKillGoesOnWhereTheRotationStood) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("modulealarm_detalle\n");
  b.conf("SNMP_modulos_extendido_activados", "3\n7\n9\n");
  b.alarma("modulealarm", "(9) 21_4:3/1.0 21_4:7/2.0 21_4:9/4.0 ");
  auto& ciclo = b.arranca();
  norva::tTraps& t = b.traps();
  norva::leeConfiguracionSNMP(t, b.config_.handle());
  // One detail per inner pass: modules 3 and 7.
  ciclo.pasadaInterna();
  ciclo.pasadaInterna();
  auto direcciones = [&] {
    std::string s;
    for (const V& w : runsDe(trap, P + ".3.6")) s += w[14] + " ";
    return s;
  };
  ASSERT_EQ(direcciones(), "3 7 ");
  // The next inner pass up to its save: module 9 due; then the kill.
  ASSERT_NO_FATAL_FAILURE(pasadaHastaGuardar(b, t, norva::kModulealarmDetalle));
  b.arranca();
  b.pasadas(3);
  EXPECT_EQ(direcciones(), "3 7 9 ");
}

}  // namespace

// The wall clock stepped back an hour or forward a day while an alarm's ON
// series is under way, the sender perhaps restarted after it: its sends keep
// their period, and the OFF of its recovery goes out at once, with its
// three sends a period apart, as without the step.
TEST(CicloTrapcast, AStepOfTheWallClockKeepsThePeriodsBetweenSends) {
  struct Caso {
    const char* nombre;
    int64_t paso;
    bool reinicio;
  };
  for (const Caso& c : {Caso{"back an hour", -3600, false}, Caso{"forward a day", 86400, false},
                        Caso{"back an hour, then a restart", -3600, true},
                        Caso{"forward a day, then a restart", 86400, true}}) {
    SCOPED_TRACE(c.nombre);
    [&] {  // a failed ASSERT ends this case only
      bancotrap::Banco b;
      auto& trap = b.snmptrapStandin();
      b.confBasica("temperatura\n");
      b.conf("SNMP_numero_traps", "3");
      b.conf("SNMP_tiempo_entre_traps", "6");
      const long id = b.alarma("temperatura", "55");
      b.arranca();
      b.pasadas(1);  // 4 s: the first ON
      ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 1u);
      b.reloj_.stepWall(c.paso);
      b.pasadas(1);  // 8 s: the second ON, a period after the first
      EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 2u);
      // A restart takes up the saved state, whose times are wall-clock times.
      if (c.reinicio) b.arranca();
      b.pasadas(1);  // 12 s: too early for the third
      EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 2u);
      b.pasadas(1);  // 16 s: the third
      ASSERT_EQ(runsDe(trap, P + ".3.7").size(), 3u);
      b.recupera(id);
      b.pasadas(1);  // the OFF at once
      auto r = runsDe(trap, P + ".3.7");
      ASSERT_EQ(r.size(), 4u);
      EXPECT_EQ(r[3][11], "OFF");
      b.pasadas(1);  // the second, 6 s after the first
      EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 5u);
      b.pasadas(1);
      EXPECT_EQ(runsDe(trap, P + ".3.7").size(), 5u);
      b.pasadas(3);  // the third, and no fourth
      r = runsDe(trap, P + ".3.7");
      ASSERT_EQ(r.size(), 6u);
      EXPECT_EQ(r[5][11], "OFF");
    }();
  }
}

// A heartbeat or svc row is closed by its id; between the pass's read of it
// and its close another program may take the row away (its service switched
// off, the file put back from an older copy) and raise another row, which
// the database gives the freed id: an alarm of another kind, or a new row of
// the same kind (raised once the service is switched on again). The close
// must leave that row open: another kind's alarm is still on, and the new
// row has had no notification of its own yet.
namespace {
struct CierreCedido {
  const char* tipo;
  const char* valorSNMP;
  const char* otroTipo;
  const char* otroValorSNMP;
  const char* oid;
  bool mismaCreacion;  // the new row raised in the same second as the one deleted
};

void cierraFilaCedida(const CierreCedido& c) {
  SCOPED_TRACE(std::string(c.tipo) + " row given to " + c.otroTipo + (c.mismaCreacion ? ", same second" : ""));
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica(std::string(c.tipo) + "\nmodulealarm\n");
  const long id = b.alarma(c.tipo, c.valorSNMP);
  long otra = 0;
  b.status_.onStatement([&](const std::string& s) {
    if (otra != 0 || s.rfind("UPDATE alarma", 0) != 0) return;
    const std::string creacion =
        *b.status_.query("SELECT timeCreacion FROM alarma WHERE idAlarma = " + std::to_string(id))[0][0];
    b.status_.exec("DELETE FROM alarma WHERE idAlarma = " + std::to_string(id));
    otra = b.alarma(c.otroTipo, c.otroValorSNMP, "0", c.mismaCreacion ? std::stol(creacion) : 0);
  });
  b.arranca();
  b.pasadas(1);
  b.status_.onStatement(nullptr);
  ASSERT_EQ(otra, id) << "the freed id went to the new row";
  if (std::string(c.otroTipo) != c.tipo) {
    EXPECT_EQ(b.status_.query("SELECT timeRecover FROM alarma WHERE idAlarma = " + std::to_string(id))[0][0], "0");
  } else {
    b.pasadas(3);
    EXPECT_EQ(runsDe(trap, P + c.oid).size(), 2u) << "one notification per row";
  }
}
}  // namespace

TEST(CicloTrapcast, TheCloseOfAHeartbeatOrSvcRowNeverReachesAnotherKindsRowGivenItsId) {
  for (const CierreCedido& c : {CierreCedido{"heartbeat", "x", "modulealarm", "1:3:0:0:0 ", ".3.8", false},
                                CierreCedido{"svc", "(1) 3:1:101:1 ", "modulealarm", "1:3:0:0:0 ", ".3.9", false}})
    cierraFilaCedida(c);
}

// The same kind's new row given the freed id between the read and the close
// is left open (the close matches the creation time and texts read as well)
// and gets its own notification.
TEST(CicloTrapcast, TheCloseOfAHeartbeatOrSvcRowNeverReachesANewRowOfItsKindGivenItsId) {
  for (const CierreCedido& c : {CierreCedido{"heartbeat", "x", "heartbeat", "y", ".3.8", false},
                                CierreCedido{"svc", "(1) 3:1:101:1 ", "svc", "(1) 3:1:102:1 ", ".3.9", false},
                                CierreCedido{"svc", "(1) 3:1:101:1 ", "svc", "(1) 3:1:102:1 ", ".3.9", true}})
    cierraFilaCedida(c);
}

// A kill right after a heartbeat or svc row's close, before its trap
// program started: the saved state holds the notification due, and the
// next run sends it, whether it takes that state up or not (the settings
// asked again, or another manager, while it was down): nothing would raise
// it again, its row being closed. A kill once the pass is over, its trap
// program started, leaves nothing due: the next run sends it no second time.
TEST(CicloTrapcast, ANotificationDueAtAKillAfterItsRowsCloseIsSentByTheNextRun) {
  const struct {
    const char* que;
    const char* nombre;
    const char* valor;
  } abajo[] = {{"the state taken up", nullptr, nullptr},
               {"the settings asked again", "SNMP_actualizado", "1"},
               {"another manager", "SNMP_IP_manager", "127.0.0.2:162"}};
  const struct {
    const char* tipo;
    const char* valorSNMP;
    const char* oid;
  } tipos[] = {{"heartbeat", "", ".3.8"}, {"svc", "(1) 3:1:101:1 ", ".3.9"}};
  for (const bool muerteAlCierre : {true, false}) {
    for (const auto& k : tipos) {
      for (const auto& c : abajo) {
        SCOPED_TRACE(std::string(k.tipo) + ", " + c.que +
                     (muerteAlCierre ? ", killed at the close" : ", killed after the pass"));
        bancotrap::Banco b;
        auto& trap = b.snmptrapStandin();
        b.confBasica(std::string(k.tipo) + "\n");
        b.arranca();
        b.pasadas(1);
        b.alarma(k.tipo, k.valorSNMP);
        const std::string fichero = b.root_.path(norva::kFicheroEstado);
        const std::string alCierre = pasadaHastaElCierre(b, fichero);
        ASSERT_FALSE(alCierre.empty());
        ASSERT_EQ(bancotrap::envios(trap, P + k.oid), 1u);
        // Killed at the close: the file as the close found it, no trap started.
        if (muerteAlCierre) testsupport::writeFile(fichero, alCierre);
        if (c.nombre != nullptr) b.conf(c.nombre, c.valor);
        b.arranca();
        b.pasadas(2);
        EXPECT_EQ(bancotrap::envios(trap, P + k.oid), muerteAlCierre ? 2u : 1u)
            << "the due notification sent once by the next run";
      }
    }
  }
}

// A heartbeat or svc row raised while the sender was down, after a kill
// that came before a pass read the row it had notified closed: the
// restarted run knows which row its state stands for, and notifies the new
// one.
TEST(CicloTrapcast, ARowRaisedWhileDownAfterTheLastOnesCloseIsNotified) {
  const struct {
    const char* tipo;
    const char* valorSNMP;
    const char* oid;
  } tipos[] = {{"heartbeat", "", ".3.8"}, {"svc", "(1) 3:1:101:1 ", ".3.9"}};
  for (const auto& k : tipos) {
    SCOPED_TRACE(k.tipo);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica(std::string(k.tipo) + "\n");
    b.arranca();
    b.pasadas(1);
    b.alarma(k.tipo, k.valorSNMP);
    b.ciclo_->pasadaInterna();
    ASSERT_EQ(bancotrap::envios(trap, P + k.oid), 1u);
    ASSERT_EQ(*b.status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
    b.alarma(k.tipo, k.valorSNMP);
    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(bancotrap::envios(trap, P + k.oid), 2u);
    EXPECT_EQ(*b.status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
  }
}

// An svc notification restored due (a kill right after its row's close)
// goes out with its row's services: while the next run cannot read alarma
// it waits, rather than go out with none.
TEST(CicloTrapcast, AnSvcNotificationRestoredDueWaitsForItsServices) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("svc\n");
  b.arranca();
  b.pasadas(1);
  b.alarma("svc", "(1) 3:1:101:7 ");
  const std::string fichero = b.root_.path(norva::kFicheroEstado);
  const std::string alCierre = pasadaHastaElCierre(b, fichero);
  ASSERT_EQ(bancotrap::envios(trap, P + ".3.9"), 1u);
  testsupport::writeFile(fichero, alCierre);
  b.status_.exec("ALTER TABLE alarma RENAME TO fuera");
  b.arranca();
  b.pasadas(1);
  EXPECT_EQ(bancotrap::envios(trap, P + ".3.9"), 1u) << "sent before its row could be read";
  b.status_.exec("ALTER TABLE fuera RENAME TO alarma");
  b.pasadas(1);
  const auto svc = runsDe(trap, P + ".3.9");
  ASSERT_EQ(svc.size(), 2u);
  EXPECT_NE(std::find(svc[1].begin(), svc[1].end(), "101"), svc[1].end()) << "its services";
}

// A heartbeat or svc notification restored due (a kill right after its
// row's close), and a newer row of its kind raised while the sender was
// down: the restored notification goes out first, an svc one with the
// services of the row it was saved for, and the newer row is notified on
// its own, never taken into the same trap; whether the state is taken up
// (while the flag's reset is refused too) or not.
TEST(CicloTrapcast, ANotificationRestoredDueIsSentApartFromANewerRowOfItsKind) {
  const struct {
    const char* tipo;
    const char* primera;
    const char* segunda;
    const char* oid;
  } tipos[] = {{"svc", "(1) 1:1:129:30 ", "(1) 1:1:131:32 ", ".3.9"}, {"heartbeat", "", "", ".3.8"}};
  enum class Abajo { Tomado, Rechazado, Pedido };
  for (const auto& k : tipos) {
    for (const Abajo abajo : {Abajo::Tomado, Abajo::Rechazado, Abajo::Pedido}) {
      SCOPED_TRACE(std::string(k.tipo) + (abajo == Abajo::Tomado      ? ", the state taken up"
                                          : abajo == Abajo::Rechazado ? ", the state taken up, the flag's reset refused"
                                                                      : ", the settings asked again"));
      bancotrap::Banco b;
      auto& trap = b.snmptrapStandin();
      b.confBasica(std::string(k.tipo) + "\n");
      b.arranca();
      if (abajo == Abajo::Rechazado) actualizadoConReseteoRechazado(b);
      b.pasadas(1);
      b.alarma(k.tipo, k.primera);
      const std::string fichero = b.root_.path(norva::kFicheroEstado);
      const std::string alCierre = pasadaHastaElCierre(b, fichero);
      ASSERT_FALSE(alCierre.empty());
      ASSERT_EQ(bancotrap::envios(trap, P + k.oid), 1u);
      // Killed at the close: the file as the close found it, no trap started.
      testsupport::writeFile(fichero, alCierre);
      b.alarma(k.tipo, k.segunda);
      if (abajo == Abajo::Pedido) b.conf("SNMP_actualizado", "1");
      b.arranca();
      b.pasadas(2);
      const auto r = runsDe(trap, P + k.oid);
      ASSERT_EQ(r.size(), 3u) << "the restored notification and the newer row's";
      if (std::string(k.tipo) == "svc") {
        EXPECT_NE(std::find(r[1].begin(), r[1].end(), "129"), r[1].end()) << "the restored one: its row's services";
        EXPECT_NE(std::find(r[2].begin(), r[2].end(), "131"), r[2].end()) << "the newer row's services";
      }
      EXPECT_EQ(*b.status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
    }
  }
}

// A kill right after the state was saved in the pass that read a new
// heartbeat or svc row open (before its close): the next run reads that row
// open, closes it, and a newer row of its kind is raised before its next
// pass. The killed run's row gets its notification (an svc one with its
// services), then the newer row its own; with an earlier row of the kind
// notified before or none, and with the clock set back at the restart.
TEST(CicloTrapcast, ARowReadOpenAtAKillIsNotifiedBeforeANewerRowRaisedAfterTheRestart) {
  const struct {
    const char* tipo;
    const char* antes;
    const char* debida;
    const char* nueva;
    const char* oid;
  } tipos[] = {{"svc", "(1) 1:1:127:28 ", "(1) 1:1:129:30 ", "(1) 1:1:131:32 ", ".3.9"},
               {"heartbeat", "", "", "", ".3.8"}};
  for (const auto& k : tipos) {
    for (const bool previa : {false, true}) {
      for (const int64_t atras : {int64_t(0), int64_t(365) * 86400}) {
        SCOPED_TRACE(std::string(k.tipo) + (previa ? ", an earlier row notified" : ", its first row") +
                     ", the clock set back " + std::to_string(atras) + " s");
        bancotrap::Banco b;
        auto& trap = b.snmptrapStandin();
        b.confBasica(std::string(k.tipo) + "\n");
        b.arranca();
        b.pasadas(1);
        if (previa) {
          b.alarma(k.tipo, k.antes);
          b.pasadas(1);
        }
        const long id = b.alarma(k.tipo, k.debida);
        const std::string fichero = b.root_.path(norva::kFicheroEstado);
        const std::string alCierre = pasadaHastaElCierre(b, fichero);
        ASSERT_FALSE(alCierre.empty());
        // Killed before the close: the file as the close found it, the row open.
        testsupport::writeFile(fichero, alCierre);
        b.status_.exec("UPDATE alarma SET timeRecover = 0 WHERE idAlarma = " + std::to_string(id));
        // (A trap the pass started after that save counts as not started.)
        const size_t antes = bancotrap::envios(trap, P + k.oid);
        b.reloj_.stepWall(-atras);
        b.arranca();
        // The newer row raised at the first pause of the new run: after its
        // first pass read the row open and closed it.
        bool nueva = false;
        b.reloj_.onSleep([&] {
          if (!nueva) b.alarma(k.tipo, k.nueva);
          nueva = true;
          for (int i = 0; i < 6000 && b.trapEnMarcha(); ++i) ::usleep(10000);
        });
        b.pasadas(2);
        const auto r = runsDe(trap, P + k.oid);
        ASSERT_EQ(r.size(), antes + 2);
        if (std::string(k.tipo) == "svc") {
          EXPECT_NE(std::find(r[antes].begin(), r[antes].end(), "129"), r[antes].end()) << "the killed run's row";
          EXPECT_NE(std::find(r[antes + 1].begin(), r[antes + 1].end(), "131"), r[antes + 1].end()) << "the newer row";
        }
        EXPECT_EQ(*b.status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
      }
    }
  }
}

// The saved state cannot be written while the file written before stays in
// place (a full /tmp; here the file size limit fails the write): an ON sent
// then, a kill, and the alarm ended while the sender was down. The next run
// must not take up the state from before that ON (which shows the alarm
// never reported, and would send nothing for its closed row): its OFF goes
// out.
TEST(CicloTrapcast, AStateThatCouldNotBeWrittenLeavesNoOlderOneForTheNextRun) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("temperatura\n");
  b.arranca();
  b.pasadas(1);
  const std::string fichero = b.root_.path(norva::kFicheroEstado);
  const std::string antes = testsupport::readFile(fichero);
  ASSERT_FALSE(antes.empty());
  const long id = b.alarma("temperatura", "55");
  {
    // Room for the trap tool's record (a line), not for the state.
    struct rlimit plano {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &plano), 0);
    const auto previa = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit corto = plano;
    corto.rlim_cur = 320;
    ASSERT_GT(antes.size(), corto.rlim_cur);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &corto), 0);
    b.ciclo_->pasadaInterna();
    ::setrlimit(RLIMIT_FSIZE, &plano);
    ::signal(SIGXFSZ, previa);
  }
  ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), V{"ON"});
  EXPECT_NE(testsupport::readFile(fichero), antes) << "the state from before the ON left in place";
  // Killed; the alarm ends while the sender is down.
  b.recupera(id);
  b.arranca();
  b.pasadas(2);
  EXPECT_EQ(bancotrap::valores(trap, P + ".3.7"), (V{"ON", "OFF"}));
}

// A heartbeat or svc row notified at its closed read (an earlier row of its
// kind notified at its open read) and a newer row raised before that read:
// the pass that stands for the row's closed read makes its notification
// due, and a kill comes after that state was saved, before its trap
// started. The restarted run sends that row's notification (an svc one with
// its services) and then the newer row's, never one trap for both.
TEST(CicloTrapcast, ANotificationDueForTheRowBeforeANewerOneIsNotTakenIntoTheNewersAfterAKill) {
  const struct {
    const char* tipo;
    const char* filas[3];
    const char* oid;
  } tipos[] = {{"svc", {"(1) 1:1:127:28 ", "(1) 1:1:129:30 ", "(1) 1:1:131:32 "}, ".3.9"},
               {"heartbeat", {"", "", ""}, ".3.8"}};
  for (const auto& k : tipos) {
    SCOPED_TRACE(k.tipo);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica(std::string(k.tipo) + "\n");
    b.arranca();
    b.pasadas(1);
    b.alarma(k.tipo, k.filas[0]);
    b.pasadas(1);
    ASSERT_EQ(bancotrap::envios(trap, P + k.oid), 1u);
    b.alarma(k.tipo, k.filas[1]);
    b.ciclo_->pasadaInterna();  // read open and closed: its trap goes with its closed read
    ASSERT_EQ(bancotrap::envios(trap, P + k.oid), 1u);
    b.alarma(k.tipo, k.filas[2]);
    // The pass that stands for that closed read, its state as saved before
    // the trap programs start; killed there.
    norva::tTraps& t = b.traps();
    norva::GetTraps(t, b.bases(), sys::now());
    norva::actualizaEstadoTraps(t, t.reloj.ahora());
    testsupport::writeFile(b.root_.path(norva::kFicheroEstado), norva::serializaEnviado(t));
    b.arranca();
    b.pasadas(2);
    const auto r = runsDe(trap, P + k.oid);
    ASSERT_EQ(r.size(), 3u) << "the owed notification and the newer row's, apart";
    if (std::string(k.tipo) == "svc") {
      EXPECT_NE(std::find(r[1].begin(), r[1].end(), "129"), r[1].end()) << "the owed one: its row's services";
      EXPECT_NE(std::find(r[2].begin(), r[2].end(), "131"), r[2].end()) << "the newer row's services";
    }
    EXPECT_EQ(*b.status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
  }
}

// An outage of a kind ends and the kind's next one begins (a new row) before
// the sender reads the first row closed: while it is stopped or its reads
// are held for a few seconds, or while it is down between a kill and its
// restart. Each outage is an alarm of its own: the first one's OFF and the
// second one's ON, with its own value, go out.
TEST(CicloTrapcast, AnOutageThatEndsAndTheNextThatBeginsUnseenEachGetTheirTraps) {
  for (const bool reinicio : {false, true}) {
    SCOPED_TRACE(reinicio ? "across a restart" : "within one run");
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    const auto filas = b.status_.query("SELECT idAlarma FROM alarma");
    ASSERT_EQ(filas.size(), 1u);
    b.recupera(std::stol(*filas[0][0]));
    b.alarma("temperatura", "58");
    if (reinicio) b.arranca();
    b.pasadas(3);
    EXPECT_EQ(bancotrap::valores(trap, P + ".3.7"), (std::vector<std::string>{"ON", "OFF", "ON"}));
  }
}

// An alarm's OFF due at a kill (its state saved with the trap not started;
// perhaps its program started right before the kill), and the next outage
// of its kind raised while the sender is down, its saved state perhaps made
// unwritable too. The restarted run sends the OFF (again, when its program
// had started) and then the new outage's ON, once, as any run does with one
// send per change: the OFF left due is neither lost to the newer row nor
// makes that row's series one send longer.
TEST(CicloTrapcast, AnOffDueAtAKillGoesOutOnceBeforeTheNextOutagesOn) {
  const struct {
    const char* nombre;
    bool offArrancado;
    bool estadoCarpeta;
  } casos[] = {
      {"the OFF's program started before the kill", true, false},
      {"the OFF's program started before the kill, the state then a folder", true, true},
      {"the OFF not started", false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = alarmaNotificada(b);
    b.pasadas(1);
    ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), V{"ON"});
    b.recupera(std::stol(*b.status_.query("SELECT idAlarma FROM alarma")[0][0]));
    norva::tTraps& t = b.traps();
    ASSERT_NO_FATAL_FAILURE(pasadaHastaGuardar(b, t, norva::kTemperatura));
    if (c.offArrancado) {
      norva::lanzaTrapsPendientes(t, t.reloj.ahora());
      ASSERT_GT(t.d[norva::kTemperatura].pid, 0);
      ASSERT_EQ(::waitpid(t.d[norva::kTemperatura].pid, nullptr, 0), t.d[norva::kTemperatura].pid);
    }
    // Killed there; the next outage begins while the sender is down.
    b.alarma("temperatura", "60");
    b.arranca();
    if (c.estadoCarpeta) {
      const std::string fichero = b.root_.path(norva::kFicheroEstado);
      ASSERT_EQ(::unlink(fichero.c_str()), 0);
      ASSERT_EQ(::mkdir(fichero.c_str(), 0755), 0);
    }
    b.pasadas(3);
    const V v = bancotrap::valores(trap, P + ".3.7");
    ASSERT_GE(v.size(), 3u) << ::testing::PrintToString(v);
    EXPECT_EQ(std::count(v.begin(), v.end(), "ON"), 2) << "the new outage's ON once: " << ::testing::PrintToString(v);
    EXPECT_EQ(v.back(), "ON");
    EXPECT_EQ(v[v.size() - 2], "OFF") << "the OFF before the new outage's ON";
    // Sent again only when its program started before the kill.
    EXPECT_LE(std::count(v.begin(), v.end(), "OFF"), c.offArrancado ? 2 : 1);
  }
}

// An alarm's ON due at a kill (its state saved with the trap not started),
// and the outage over while the sender is down, its saved state perhaps
// made unwritable too. The restarted run sends the ON, then the OFF, once
// each, as a run that is never killed does: the ON left due is not taken
// over by the OFF of the same outage.
TEST(CicloTrapcast, AnOnDueAtAKillGoesOutOnceBeforeTheOffOfItsOutage) {
  const struct {
    const char* nombre;
    const char* umbral;
    bool previa;  // an earlier outage of its kind notified ON and OFF first
    bool estadoCarpeta;
  } casos[] = {
      {"its first outage", "0", false, false},
      {"its first outage, the state then a folder", "0", false, true},
      {"after an earlier outage", "0", true, false},
      {"after an earlier outage, the state then a folder", "0", true, true},
      {"with a debounce threshold", "3", false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.confBasica("temperatura\n");
    b.conf("SNMP_threshold", c.umbral);
    b.arranca();
    b.pasadas(1);
    V antes;
    if (c.previa) {
      const long primera = b.alarma("temperatura", "50");
      b.pasadas(1);
      b.recupera(primera);
      b.pasadas(1);
      antes = {"ON", "OFF"};
      ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), antes);
    }
    const long id = b.alarma("temperatura", "55");
    norva::tTraps& t = b.traps();
    // Reads until the ON is due (past the threshold), then the save a kill
    // right there leaves behind.
    for (int i = 0; i < 10; ++i) {
      norva::GetTraps(t, b.bases(), sys::now());
      norva::actualizaEstadoTraps(t, sys::now());
      if (t.d[norva::kTemperatura].tiene(norva::kEnviarYa)) break;
      sys::sleepSeconds(1);
    }
    ASSERT_TRUE(t.d[norva::kTemperatura].tiene(norva::kEnviarYa));
    std::string guardado;
    ASSERT_TRUE(norva::guardaEnviado(t, guardado));
    ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), antes);
    // Killed there; the outage ends while the sender is down.
    b.recupera(id);
    b.arranca();
    if (c.estadoCarpeta) {
      const std::string fichero = b.root_.path(norva::kFicheroEstado);
      ASSERT_EQ(::unlink(fichero.c_str()), 0);
      ASSERT_EQ(::mkdir(fichero.c_str(), 0755), 0);
    }
    b.pasadas(4);
    V esperado = antes;
    esperado.insert(esperado.end(), {"ON", "OFF"});
    EXPECT_EQ(bancotrap::valores(trap, P + ".3.7"), esperado);
  }
}

// A plain trap due at a kill after an earlier one of its descriptor went
// well (an outage's ON, its first outage notified ON and OFF before), and
// the outage over while the sender is down: the restarted run sends the ON
// left due, then the OFF, each once, as one send per change asks; the ON
// left due never makes the OFF's series one send longer.
TEST(CicloTrapcast, ATrapDueAtAKillNeverLengthensTheNextChangesSeries) {
  bancotrap::Banco b;
  auto& trap = alarmaNotificada(b);
  b.pasadas(1);
  const long primera = std::stol(*b.status_.query("SELECT idAlarma FROM alarma")[0][0]);
  b.recupera(primera);
  b.pasadas(2);
  ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), (V{"ON", "OFF"}));
  const long segunda = b.alarma("temperatura", "60");
  norva::tTraps& t = b.traps();
  ASSERT_NO_FATAL_FAILURE(pasadaHastaGuardar(b, t, norva::kTemperatura));
  // Killed there; the outage ends while the sender is down.
  b.recupera(segunda);
  b.arranca();
  b.pasadas(3);
  EXPECT_EQ(bancotrap::valores(trap, P + ".3.7"), (V{"ON", "OFF", "ON", "OFF"}));
}

// Within one run: an outage's OFF waits for the time between sends after
// its ON (a status interval set: a new series does not start at once), and
// the next outage of its kind begins meanwhile. The OFF goes
// out when that time has passed, then the new outage's ON: the newer row
// never takes the OFF's series over.
TEST(CicloTrapcast, AnOffWaitingForTheTimeBetweenSendsGoesOutBeforeTheNextOutagesOn) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("temperatura\n");
  b.conf("SNMP_tiempo_entre_traps", "10");
  b.conf("SNMP_intervalo_estado", "1");
  const long id = b.alarma("temperatura", "55");
  b.arranca();
  b.pasadas(1);
  ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), V{"ON"});
  b.recupera(id);
  b.ciclo_->pasadaInterna();
  ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), V{"ON"}) << "the OFF waits for the time between sends";
  b.alarma("temperatura", "60");
  b.pasadas(6);
  EXPECT_EQ(bancotrap::valores(trap, P + ".3.7"), (V{"ON", "OFF", "ON"}));
}

// Within one run: an outage's OFF series of several sends has begun (its
// first OFF out) when the next outage of its kind begins. The new outage
// takes the series over as any change does: its ON goes out at once, and
// the OFF's remaining repeats never come after it.
TEST(CicloTrapcast, TheNextOutageTakesOverAnOffSeriesAlreadyStarted) {
  bancotrap::Banco b;
  auto& trap = b.snmptrapStandin();
  b.confBasica("temperatura\n");
  b.conf("SNMP_numero_traps", "3");
  b.conf("SNMP_tiempo_entre_traps", "10");
  const long id = b.alarma("temperatura", "55");
  b.arranca();
  b.pasadas(8);
  V esperado = {"ON", "ON", "ON"};
  ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), esperado);
  b.recupera(id);
  b.ciclo_->pasadaInterna();
  esperado.push_back("OFF");
  ASSERT_EQ(bancotrap::valores(trap, P + ".3.7"), esperado);
  b.alarma("temperatura", "60");
  b.ciclo_->pasadaInterna();
  esperado.push_back("ON");
  EXPECT_EQ(bancotrap::valores(trap, P + ".3.7"), esperado) << "the new outage's ON at once";
  b.pasadas(8);
  const V v = bancotrap::valores(trap, P + ".3.7");
  EXPECT_EQ(std::count(v.begin(), v.end(), "OFF"), 1) << ::testing::PrintToString(v);
  EXPECT_EQ(v.back(), "ON");
}
