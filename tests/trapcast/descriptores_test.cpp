// The command lines of the trap program and the trap list of the settings.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "program_run.h"
#include "temp_root.h"
#include "trapcast/descriptores.h"
#include "trapcast/lanzador.h"

namespace {

using namespace norva;
using V = std::vector<std::string>;

// Expected OIDs are built by appending a suffix to this prefix, so the test does not depend on the
// prefix's value.
const std::string P = kPrefijoOID;

// Fills the values the command lines read (community, manager, model, identifier, location), then
// activates traps from a newline-separated list in the same way the settings list is read.
struct Traps {
  tTraps t;
  explicit Traps(const std::string& lista) {
    inicializaTraps(t);
    t.valores[kComunidad] = "public";
    t.valores[kManager] = "10.0.0.9";
    t.valores[kModeloUnidad] = "KRO-310";
    t.valores[kIdentificador] = "SN123";
    t.valores[kLocalizacion] = "Roof";
    tipoTrapPorNombre(t, &lista);
  }
};

TEST(Descriptores, CommandLines) {
  Traps x("temperatura\nColdStart\nmodulealarm_detalle\nsvc\n");
  x.t.valores[kTemperaturaAlarma] = "41C";
  // The layout is: the program, the version options, "-m ./", the community, the manager, an empty
  // word, the trap OID, then OID/type/value triplets. The first binding is OFF because no error
  // condition was set.
  EXPECT_EQ(vectorArgumentos(x.t, kTemperatura),
            (V{"/usr/bin/snmptrap", "-v", "2c", "-m", "./", "-c", "public", "10.0.0.9", "", P + ".3.7", P + ".2.3.6",
               "s", "OFF", P + ".2.3.7", "s", "41C", P + ".2.1.1", "s", "KRO-310", P + ".2.2.1.1", "s", "SN123",
               P + ".2.2.1.2", "s", "Roof"}));
  // coldStart has only its standard OID and no bindings after it.
  EXPECT_EQ(vectorArgumentos(x.t, kColdStart),
            (V{"/usr/bin/snmptrap", "-v", "2c", "-m", "./", "-c", "public", "10.0.0.9", "", ".1.3.6.1.6.3.1.1.5.1"}));
  x.t.rotacion.direccion = "7";
  x.t.valores[kModeloDetalle] = "KEL";
  x.t.valores[kAlarmasDetalle] = "HARDWARE ";
  // rotacion.direccion goes out as an integer ("i") binding, while the other values here go out as
  // strings.
  EXPECT_EQ(vectorArgumentos(x.t, kModulealarmDetalle),
            (V{"/usr/bin/snmptrap", "-v", "2c", "-m", "./", "-c", "public", "10.0.0.9", "", P + ".3.6", P + ".2.2.2.1.1",
               "s", "SN123", P + ".2.2.4.1.1", "i", "7", P + ".2.2.4.1.2", "s", "KEL", P + ".2.2.4.1.5", "s",
               "HARDWARE "}));
  // A value slot shows its entry's text at the moment of the start.
  x.t.valores[kComunidad] = "otra";
  // Word 6 is the community that follows "-c". Changing the value after setup shows up here, so
  // each build reads the current text.
  EXPECT_EQ(vectorArgumentos(x.t, kColdStart)[6], "otra");

  // The service list grows the svc line: count, then four bindings per service.
  rellenaServicios(x.t, {{"1", "2", "3", "4"}}, 1);
  const V svc = vectorArgumentos(x.t, kSvc);
  // 25 words take the svc line up to and including its count triplet, plus 12 for one service
  // (four triplets of three words).
  ASSERT_EQ(svc.size(), 25u + 12u);
  EXPECT_EQ(V(svc.begin() + 22, svc.begin() + 25), (V{P + ".2.3.21", "i", "1"}));
  EXPECT_EQ(V(svc.begin() + 25, svc.end()),
            (V{P + ".2.3.15", "s", "1", P + ".2.3.16", "s", "2", P + ".2.3.19", "s", "3", P + ".2.3.20", "s", "4"}));
}

TEST(Descriptores, HeartbeatBindingsInOrder) {
  Traps x("heartbeat\n");
  // Each slot from 11 to 26 holds "e" plus its own index, so the value order below shows which
  // slot each binding reads.
  for (int e = 11; e <= 26; ++e) x.t.valores[size_t(e)] = "e" + std::to_string(e);
  const V v = vectorArgumentos(x.t, kHeartbeat);
  V objetos, valores;
  // Words 0 to 9 are the fixed prefix up to the trap OID, so bindings start at word 10 and step by
  // 3.
  for (size_t i = 10; i + 2 < v.size(); i += 3) {
    objetos.push_back(v[i].substr(P.size()));
    valores.push_back(v[i + 2]);
  }
  EXPECT_EQ(objetos, (V{".2.3.8", ".2.3.9", ".2.3.10", ".2.3.11", ".2.3.12", ".2.3.13", ".2.3.14", ".2.1.2", ".2.1.5",
                        ".2.1.4", ".2.1.3", ".2.1.6", ".2.3.7", ".2.3.18", ".2.1.1", ".2.2.1.1", ".2.2.1.2"}));
  EXPECT_EQ(valores, (V{"e11", "e12", "e13", "e14", "e15", "e16", "e17", "e21", "e20", "e22", "e18", "e24", "e25",
                        "e26", "KRO-310", "SN123", "Roof"}));
}

TEST(Descriptores, TrapList) {
  struct Caso {
    const char* lista;
    bool activo, ack;
  } casos[] = {
      {"temperatura\n", true, false},
      {"temperatura ACK\n", true, true},
      {"temperatura ack\n", false, false},
      {"temperatura ACK \n", false, false},
      {"temperatura", false, false},  // no final line feed
      {"nummodulos\ntemperatura", false, false},
      {"Temperatura\n", false, false},
  };
  // Only the exact lowercase name ending in a line feed activates a trap. A trailing " ACK"
  // (uppercase, with nothing after it) turns on ack mode, which swaps "-v" "2c" for "-v2c" "-Ci".
  for (const Caso& c : casos) {
    Traps x(c.lista);
    const tDescriptorTrap& d = x.t.d[kTemperatura];
    EXPECT_EQ(d.tiene(kActivo), c.activo) << c.lista;
    if (!c.activo) continue;
    EXPECT_EQ(d.tiene(kModoAck), c.ack) << c.lista;
    const V v = vectorArgumentos(x.t, kTemperatura);
    EXPECT_EQ(v[1], c.ack ? "-v2c" : "-v");
    EXPECT_EQ(v[2], c.ack ? "-Ci" : "2c");
  }
  Traps x("nummodulos\n");
  EXPECT_TRUE(x.t.d[kNummodulos].tiene(kActivo));
  // A null list deactivates every descriptor.
  tipoTrapPorNombre(x.t, nullptr);
  for (const tDescriptorTrap& d : x.t.d) EXPECT_FALSE(d.tiene(kActivo));
}

// A descriptor reset while its trap program runs: the program is reaped on
// its own, its exit code never reaches the descriptor, and no zombie stays.
TEST(Descriptores, ResetWhileTheTrapProgramRuns) {
  testsupport::TempRoot root;
  testsupport::writeFile(root.path("/usr/bin/snmptrap"), "#!/bin/sh\nsleep 0.3\nexit 3\n");
  ASSERT_EQ(::chmod(root.path("/usr/bin/snmptrap").c_str(), 0755), 0);
  Traps x("temperatura\n");
  tDescriptorTrap& d = x.t.d[kTemperatura];
  d.pon(kEnviarYa);
  lanzaTrapsPendientes(x.t, 100);
  ASSERT_EQ(d.estadoLanzamiento, kEnMarcha);
  const int viejo = d.pid;
  const std::string lista = "temperatura\n";
  // Re-reading the list resets the descriptor while it is running. Its pid moves to huerfanos so
  // that recogeHijos can still reap it.
  tipoTrapPorNombre(x.t, &lista);  // a new reading resets it
  EXPECT_EQ(d.estadoLanzamiento, kSinLanzar);
  ASSERT_EQ(x.t.huerfanos, std::vector<int>{viejo});
  // It may start again at once.
  d.pon(kEnviarYa);
  lanzaTrapsPendientes(x.t, 101);
  EXPECT_NE(d.pid, viejo);
  // recogeHijos is polled until the orphan is gone and the new run has ended.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        recogeHijos(x.t);
        return x.t.huerfanos.empty() && d.estadoLanzamiento != kEnMarcha;
      },
      10));
  EXPECT_EQ(d.estadoLanzamiento, kLanzadoMal);  // its own exit code 3
  // Both children are reaped: none is left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Descriptores, ProgramThatCannotRun) {
  testsupport::TempRoot root;
  // Output buffered before the start is written once, by this process only.
  const std::string salida = root.dir() + "/salida.txt";
  // Forking keeps the redirect of stdout and the unflushed "antes " out of the test process.
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    if (!std::freopen(salida.c_str(), "w", stdout)) ::_exit(2);
    std::printf("antes ");
    const int pid = lanzaPrograma({"/usr/bin/no-existe", "x"});
    int codigo = kHijoEnMarcha;
    while ((codigo = esperaHijo(pid)) == kHijoEnMarcha) ::usleep(10000);
    std::printf("%d\n", codigo);
    std::fflush(stdout);
    ::_exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(hijo, &st, 0), hijo);
  // "antes " appears once, so the failed launch did not flush the inherited buffer a second time.
  // The code that esperaHijo returns comes after it.
  EXPECT_EQ(testsupport::readFile(salida), "antes 58\n");
  // Pids that are not children of this process give kSinHijo.
  EXPECT_EQ(esperaHijo(0), kSinHijo);
  EXPECT_EQ(esperaHijo(1), kSinHijo);  // not a child
}

}  // namespace
