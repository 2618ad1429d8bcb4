// The descriptors' state machine, stepped second by second with the trap
// program's outcome simulated: debounce, series of plain traps, continuous
// repetition, no recovery for heartbeat and svc, informs within the retry
// window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trapcast/descriptores.h"
#include "trapcast/estado_traps.h"
#include "trapcast/persistencia.h"

namespace {

using namespace norva;

struct Banco {
  tTraps t;
  time_t ahora = 1000;
  int codigoSalida = 0;            // outcome of every simulated trap program
  std::vector<time_t> envios;      // when the watched descriptor was started
  std::vector<std::string> onOff;  // its first binding value at each start
  int indice;
  std::string lista;

  Banco(int i, const std::string& l, uint16_t umbral, uint16_t numero, uint16_t entre) : indice(i), lista(l) {
    inicializaTraps(t);
    t.conf.umbral = umbral;
    t.conf.numeroEnvios = numero;
    t.conf.tiempoEntreEnvios = entre;
    tipoTrapPorNombre(t, &lista);
  }
  // One pass cut by a kill once its state is saved with the watched trap
  // due and its program not started; the next run, with the same settings,
  // takes that state up for the pass after it.
  void pasoCortado(bool error) {
    tDescriptorTrap& d = t.d[size_t(indice)];
    if (error) d.pon(kCondicionError);
    actualizaEstadoTraps(t, ahora);
    ASSERT_TRUE(d.tiene(kEnviarYa));
    ASSERT_NO_FATAL_FAILURE(reinicia(ahora));
    ++ahora;
  }
  // A kill, and the next run, with the same settings, started with the
  // clock at `pared`: it takes the saved state up.
  void reinicia(time_t pared) {
    const std::string guardado = serializaEnviado(t);
    const tConfiguracionSNMP conf = t.conf;
    t = tTraps();
    inicializaTraps(t);
    t.conf = conf;
    tipoTrapPorNombre(t, &lista);
    ahora = pared;
    ASSERT_TRUE(restauraEnviado(t, guardado, ahora));
  }
  // One pass: condition, state machine, start, and the outcome collected.
  void paso(bool error) {
    tDescriptorTrap& d = t.d[size_t(indice)];
    if (error) d.pon(kCondicionError);
    actualizaEstadoTraps(t, ahora);
    if (d.tiene(kEnviarYa) && d.estadoLanzamiento != kEnMarcha) {
      d.ultimoEnvio = ahora;
      d.quita(kEnviarYa | kRecuperacionPorEnviar | kEncendidoPorEnviar);
      envios.push_back(ahora);
      onOff.push_back(d.argumentos.size() > 12 ? d.argumentos[12].texto : "");
      d.estadoLanzamiento = codigoSalida == 0 ? kLanzadoBien : kLanzadoMal;
    }
    ++ahora;
  }
  void pasos(int n, bool error) {
    for (int i = 0; i < n; ++i) paso(error);
  }
};

TEST(EstadoTraps, PlainSeriesOfSends) {
  Banco b(kTemperatura, "temperatura\n", 0, 3, 5);
  b.pasos(30, true);
  EXPECT_EQ(b.envios, (std::vector<time_t>{1000, 1005, 1010}));
  EXPECT_EQ(b.onOff, (std::vector<std::string>{"ON", "ON", "ON"}));
  b.envios.clear();
  b.onOff.clear();
  b.pasos(30, false);
  EXPECT_EQ(b.envios, (std::vector<time_t>{1030, 1035, 1040}));
  EXPECT_EQ(b.onOff, (std::vector<std::string>{"OFF", "OFF", "OFF"}));
}

// The number of sends is a 16-bit setting: at its largest, a series after
// an earlier launch (which counts one send more) still sends, its OFF and
// the next outage's ON included.
TEST(EstadoTraps, TheLargestNumberOfSendsStillSendsEverySeries) {
  Banco b(kTemperatura, "temperatura\n", 0, 65535, 5);
  b.pasos(12, true);
  EXPECT_EQ(b.onOff, (std::vector<std::string>{"ON", "ON", "ON"}));
  b.onOff.clear();
  b.pasos(12, false);
  EXPECT_EQ(b.onOff, (std::vector<std::string>{"OFF", "OFF", "OFF"}));
  b.onOff.clear();
  b.pasos(12, true);
  EXPECT_EQ(b.onOff, (std::vector<std::string>{"ON", "ON", "ON"}));
}

TEST(EstadoTraps, FailedSendsDoNotCount) {
  Banco b(kNummodulos, "nummodulos\n", 0, 1, 2);
  b.codigoSalida = 1;
  b.pasos(7, true);
  EXPECT_EQ(b.envios, (std::vector<time_t>{1000, 1002, 1004, 1006}));
  b.codigoSalida = 0;
  b.envios.clear();
  b.pasos(10, true);
  EXPECT_EQ(b.envios, (std::vector<time_t>{1008}));
}

TEST(EstadoTraps, ContinuousRepeatsUntilRecovery) {
  Banco b(kTralunstats, "tralunstats\n", 0, 2, 10);
  b.t.conf.continuo = true;
  b.pasos(60, true);
  EXPECT_EQ(b.envios.size(), 6u);
  b.envios.clear();
  b.pasos(60, false);
  EXPECT_EQ(b.envios.size(), 2u);  // the recovery: its two sends
}

TEST(EstadoTraps, DebounceAndShortErrors) {
  Banco b(kTemperatura, "temperatura\n", 10, 1, 0);
  b.pasos(20, true);  // reported once the threshold has passed
  b.pasos(20, false);
  EXPECT_EQ(b.envios, (std::vector<time_t>{1010, 1030}));
  EXPECT_EQ(b.onOff, (std::vector<std::string>{"ON", "OFF"}));
  b.pasos(5, true);  // an error that clears before the threshold
  b.pasos(30, false);
  EXPECT_EQ(b.envios.size(), 2u);
}

TEST(EstadoTraps, HeartbeatAndSvcSendNoRecovery) {
  for (int i : {kHeartbeat, kSvc}) {
    Banco b(i, std::string(nombreTrap(i)) + "\n", 0, 3, 1);
    b.pasos(10, true);
    EXPECT_EQ(b.envios.size(), 1u) << i;  // once per change
    b.pasos(10, false);
    EXPECT_EQ(b.envios.size(), 1u) << i;
  }
}

TEST(EstadoTraps, InformsRepeatedWithinTheRetryWindow) {
  Banco b(kTemperatura, "temperatura ACK\n", 0, 1, 5);
  b.t.conf.ventanaReintentos = 4;
  b.codigoSalida = 1;  // no manager answers
  b.pasos(20, true);
  EXPECT_EQ(b.envios, (std::vector<time_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                                           1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019}));
  // Each failed attempt renews the window; once a manager acknowledges, it stops.
  b.codigoSalida = 0;
  b.envios.clear();
  b.pasos(20, true);
  EXPECT_EQ(b.envios, (std::vector<time_t>{1020}));
}

// A kill with the watched trap due, the state saved and the trap program
// not started: the next run sends that trap and goes on as a run that is
// never killed, that series a second late: no send more or fewer, each
// with its ON or OFF. An outage of 30 s, then its recovery.
TEST(EstadoTraps, ASeriesDueAtAKillGoesOnAsWithoutTheKill) {
  const struct {
    const char* que;
    int indice;
    uint16_t numero, entre;
    bool continuo;
    time_t corte;  // the pass the kill cuts
  } casos[] = {
      {"a plain series, its second send", kTemperatura, 3, 5, false, 1005},
      {"a plain series, the recovery's first send", kTemperatura, 2, 5, false, 1030},
      {"continuous repeats, the third", kTralunstats, 2, 10, true, 1020},
      {"continuous repeats, as many sends as the setting takes", kTralunstats, 65535, 10, true, 1020},
      {"continuous repeats, one send fewer than the setting takes", kTralunstats, 65534, 10, true, 1020},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    const std::string lista = std::string(nombreTrap(c.indice)) + "\n";
    Banco sinCorte(c.indice, lista, 0, c.numero, c.entre), cortado(c.indice, lista, 0, c.numero, c.entre);
    for (Banco* b : {&sinCorte, &cortado}) {
      b->t.conf.continuo = c.continuo;
      while (b->ahora < 1060) {
        const bool error = b->ahora < 1030;
        if (b == &cortado && b->ahora == c.corte) {
          ASSERT_NO_FATAL_FAILURE(b->pasoCortado(error));
        } else {
          b->paso(error);
        }
      }
    }
    ASSERT_FALSE(sinCorte.envios.empty());
    EXPECT_EQ(cortado.onOff, sinCorte.onOff);
    ASSERT_EQ(cortado.envios.size(), sinCorte.envios.size()) << ::testing::PrintToString(cortado.envios);
    // The cut series' sends from the kill on come a second late; the next
    // change's series starts at once, as ever.
    for (size_t k = 0; k < cortado.envios.size(); ++k) {
      const time_t e = sinCorte.envios[k];
      const bool tarde = e >= c.corte && (e < 1030) == (c.corte < 1030);
      EXPECT_EQ(cortado.envios[k], e + (tarde ? 1 : 0)) << k;
    }
  }
}

// A kill with an outage's repeat due (its first ON out), and the outage
// over by the restart: the recovery's series takes the repeat over, with
// its own number of sends, never one more.
TEST(EstadoTraps, ARepeatDueAtAKillNeverLengthensTheRecoverysSeries) {
  for (const uint16_t numero : {2, 3}) {
    SCOPED_TRACE(numero);
    Banco b(kTemperatura, "temperatura\n", 0, numero, 5);
    b.pasos(5, true);
    ASSERT_EQ(b.onOff, std::vector<std::string>{"ON"});
    ASSERT_NO_FATAL_FAILURE(b.pasoCortado(true));
    b.pasos(30, false);
    std::vector<std::string> esperado(numero + 1u, "OFF");
    esperado[0] = "ON";
    EXPECT_EQ(b.onOff, esperado);
  }
}

// A restart, the clock perhaps set while the sender was down (the times
// saved then lie ahead of the new run's clock, or less than the threshold
// behind it, or far behind it), and an
// outage that begins right after it, within the threshold: once it has
// lasted the threshold it is notified, as in a run that is never killed.
TEST(EstadoTraps, AnOutageRightAfterARestartIsNotifiedWhateverTheClockDid) {
  for (const time_t paso : {0, -9, -100, 100}) {
    SCOPED_TRACE(paso);
    Banco b(kTemperatura, "temperatura\n", 3, 1, 0);
    b.pasos(10, true);
    b.pasos(10, false);
    ASSERT_EQ(b.onOff, (std::vector<std::string>{"ON", "OFF"}));
    ASSERT_NO_FATAL_FAILURE(b.reinicia(b.ahora + paso));
    b.pasos(1, false);
    b.pasos(10, true);
    EXPECT_EQ(b.onOff, (std::vector<std::string>{"ON", "OFF", "ON"}));
  }
}

// A kill while an outage's threshold runs (its ON not decided yet): the
// next run goes on counting the threshold from the outage's start, as a
// run that is never killed: an outage shorter than the threshold is never
// notified, a longer one is once the threshold has passed, not before. An
// earlier outage notified first; the new one from 1040, the kill at 1045.
TEST(EstadoTraps, AThresholdRunningAtAKillCountsOnFromTheOutagesStart) {
  const struct {
    const char* que;
    time_t fin;  // the new outage ends
    std::vector<std::string> onOff;
  } casos[] = {
      {"shorter than the threshold", 1048, {"ON", "OFF"}},
      {"longer than the threshold", 1055, {"ON", "OFF", "ON", "OFF"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    Banco sinCorte(kTemperatura, "temperatura\n", 10, 1, 0), cortado(kTemperatura, "temperatura\n", 10, 1, 0);
    for (Banco* b : {&sinCorte, &cortado}) {
      while (b->ahora < 1090) {
        if (b == &cortado && b->ahora == 1045) {
          ASSERT_NO_FATAL_FAILURE(b->reinicia(b->ahora));
        }
        b->paso(b->ahora < 1020 || (b->ahora >= 1040 && b->ahora < c.fin));
      }
    }
    ASSERT_EQ(sinCorte.onOff, c.onOff);
    EXPECT_EQ(cortado.envios, sinCorte.envios);
  }
}

TEST(EstadoTraps, InformWindowRunsOut) {
  Banco b(kTemperatura, "temperatura ACK\n", 0, 1, 5);
  b.t.conf.ventanaReintentos = 3;
  b.codigoSalida = 1;
  // A trap program that takes longer than the window (its start is the last send).
  tDescriptorTrap& d = b.t.d[kTemperatura];
  d.pon(kCondicionError);
  actualizaEstadoTraps(b.t, 1000);
  ASSERT_TRUE(d.tiene(kEnviarYa));
  d.quita(kEnviarYa);
  d.ultimoEnvio = 1000;
  d.estadoLanzamiento = kLanzadoMal;  // it failed, seen at 1010
  d.pon(kCondicionError);
  actualizaEstadoTraps(b.t, 1010);
  EXPECT_FALSE(d.tiene(kEnviarYa));
}

}  // namespace
