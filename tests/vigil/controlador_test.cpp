// The alarm controller with scripted checkers, a fake clock and test
// databases: services by unit model, settings, alarm rows and SMS orders,
// renotification, flapping, purge, a busy status database and a restart.
#include "vigil/controlador_alarmas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "checker_falso.h"
#include "db/tAlarma.h"
#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "temp_root.h"
#include "trapsender/trap_sender_standin.h"

namespace {

using namespace norva;
using testsupport::DbRow;
using vigiltest::Guion;
using vigiltest::Resultado;

const Resultado kCritico{CHECK_CRITICAL, "Temperatura 61", "61"};
const Resultado kBien{CHECK_OK, "Temperatura 40", "40"};

class Controlador : public ::testing::Test {
 protected:
  Controlador()
      : config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        status_(testsupport::Schema::Status, root_.path("/db/status.db")),
        tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")) {}

  void ajuste(const std::string& nombre, const std::string& valor) {
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  // Empty settings, alarms and SMS orders, then the basic settings: each
  // case of a table starts from this.
  void deNuevo(const std::string& servicio = "temperatura") {
    config_.exec("DELETE FROM configuracion");
    status_.exec("DELETE FROM alarma");
    status_.exec("DELETE FROM ordenSms");
    ajustesBasicos(servicio);
  }
  // SMS on to a number, the service enabled.
  void ajustesBasicos(const std::string& servicio = "temperatura") {
    ajuste("vigil_enablesms", "1");
    ajuste("vigil_smsnumber", "600111222");
    ajuste("vigil_enable" + servicio, "1");
  }
  std::unique_ptr<tControladorAlarmas> arranca(const tTablaCheckers& tabla, int freqConf = 60) {
    std::unique_ptr<tControladorAlarmas> c(new tControladorAlarmas(tabla));
    c->creaCheckers(tralun_.handle(), status_.handle(), config_.handle(), freqConf);
    return c;
  }
  std::vector<std::string> sms() {
    std::vector<std::string> textos;
    for (const auto& f : status_.query("SELECT texto FROM ordenSms ORDER BY idOrdenSms")) textos.push_back(*f[0]);
    return textos;
  }
  // tipo, valor, timeRecover, valorRecover, flapping per alarm row.
  std::vector<DbRow> alarmas() {
    return status_.query("SELECT tipo, valor, timeRecover, valorRecover, flapping FROM alarma ORDER BY idAlarma");
  }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_{1700000000};
  testsupport::LogCapture log_;
  testsupport::TestDb config_, status_, tralun_;
};

TEST_F(Controlador, ServicesByUnitModel) {
  auto guion = std::make_shared<Guion>();
  const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion), vigiltest::entrada("cam", guion, true),
                                {"svc", true, nullptr}};
  struct Caso {
    const char* modelo;  // null: no row
    std::string esperado;
    size_t servicios;
  } casos[] = {{nullptr, "KRO-XXX", 1}, {"KRO-200", "KRO-200", 1}, {"KRO-310", "KRO-310", 3}, {"KRO-310 ", "KRO-310 ", 1}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.esperado);
    config_.exec("DELETE FROM configuracion");
    if (c.modelo != nullptr) ajuste("siglevelctl_modelolector", c.modelo);
    auto ctl = arranca(tabla);
    EXPECT_EQ(ctl->modeloUnidad(), c.esperado);
    EXPECT_EQ(ctl->servicios().size(), c.servicios);
    EXPECT_FALSE(ctl->servicioHabilitado("temperatura"));  // every service starts disabled
  }
}

// The configuration database is held by another program when the daemon
// starts: the unit model is read once it is free, and the checkers of that
// model are created.
TEST_F(Controlador, HeldConfigurationDatabaseAtStartStillGivesTheModelsCheckers) {
  auto guion = std::make_shared<Guion>();
  const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion), vigiltest::entrada("cam", guion, true),
                                {"svc", true, nullptr}};
  ajuste("siglevelctl_modelolector", "KRO-310");
  config_.handle();
  config_.lock();
  const time_t inicio = reloj_.now();
  bool bloqueada = true;
  reloj_.onSleep([&] {
    if (bloqueada && reloj_.now() - inicio >= 15) config_.unlock(), bloqueada = false;
  });
  auto ctl = arranca(tabla);
  reloj_.onSleep(nullptr);
  EXPECT_EQ(ctl->modeloUnidad(), "KRO-310");
  EXPECT_EQ(ctl->servicios().size(), 3u);
  EXPECT_GE(log_.count("leeModeloLector: Can not read the unit model; reading it again in 10 s"), 1u) << log_.dump();
  // Read once the database was let go: no model owed.
  EXPECT_FALSE(log_.has("leeModeloLector: Can not read the unit model; reading it again each cycle"));
}

// The configuration table cannot be read as the daemon starts on a KRO-310
// unit (renamed while another program rewrites the model row) and answers
// right after or three cycles later: the model is read in the first cycle
// after that, the KRO-310 checkers are made then, the settings are read
// again in that cycle (cam, switched on, is checked at once), and the cam
// row an earlier run left open is closed at cam's first OK, as at start.
TEST_F(Controlador, AConfigurationTableUnreadableAtStartStillGivesTheModelsCheckers) {
  for (int ciclos : {0, 3}) {
    SCOPED_TRACE("back after " + std::to_string(ciclos) + " cycles");
    auto temperatura = std::make_shared<Guion>();
    auto cam = std::make_shared<Guion>();
    const tTablaCheckers tabla = {vigiltest::entrada("temperatura", temperatura), vigiltest::entrada("cam", cam, true),
                                  {"svc", true, nullptr}};
    deNuevo();
    ajuste("vigil_enablecam", "1");
    ajuste("siglevelctl_modelolector", "KRO-310");
    status_.exec("INSERT INTO alarma VALUES (1, 1699990000, 'cam', ' 1', NULL, 0, '', 0, '1')");
    config_.exec("ALTER TABLE configuracion RENAME TO oculta");
    log_.clear();
    auto ctl = arranca(tabla);
    EXPECT_EQ(ctl->servicios().size(), 1u);
    EXPECT_TRUE(log_.has("leeModeloLector: Can not read the unit model; reading it again each cycle")) << log_.dump();
    for (int i = 0; i < ciclos; ++i) ctl->ciclo();
    config_.exec("ALTER TABLE oculta RENAME TO configuracion");
    ctl->ciclo();
    EXPECT_EQ(ctl->modeloUnidad(), "KRO-310");
    EXPECT_EQ(ctl->servicios().size(), 3u);
    EXPECT_EQ(cam->llamadas, 1);
    EXPECT_TRUE(ctl->servicioHabilitado("temperatura"));
    EXPECT_EQ(*status_.query("SELECT count(*) FROM alarma WHERE idAlarma = 1 AND timeRecover != 0")[0][0], "1");
    for (int i = 0; i < 10; ++i) ctl->ciclo();
    EXPECT_EQ(cam->llamadas, 11);
    EXPECT_EQ(ctl->servicios().size(), 3u);
    EXPECT_EQ(log_.count("leeModeloLector: Unit model read: KRO-310"), 1u);  // read once, then no longer owed
  }
}

TEST_F(Controlador, SettingsAreReadEveryFreqConf) {
  auto guion = std::make_shared<Guion>();
  guion->aceptados = {"vigil_maxtemp"};
  const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion), vigiltest::entrada("modulealarm", guion)};
  ajuste("vigil_smsnumber", "600");
  ajuste("vigil_inittextsms", "Cabecera");
  ajuste("vigil_timerenotificacion", "3600");
  ajuste("vigil_enablesms", "2");  // anything but 1 is off
  ajuste("vigil_lastsmstime", "1699999000");
  ajuste("vigil_enablecam", "1");  // no such service here: taken, nothing happens
  ajuste("vigil_maxtemp", "70");
  ajuste("vigil_raro", "1");
  ajuste("vigil_enablemodulealarm_a", "0");
  ajuste("vigil_enablemodulealarm_b", "1");
  auto ctl = arranca(tabla, 30);
  ctl->leeConfig();
  EXPECT_EQ(ctl->numeroSms(), "600");
  EXPECT_EQ(ctl->textoInicialSms(), "Cabecera");
  EXPECT_EQ(ctl->periodoRenotificacion(), 3600);
  EXPECT_FALSE(ctl->smsHabilitado());
  EXPECT_EQ(ctl->ultimoSms(), 1699999000);
  EXPECT_TRUE(ctl->servicioHabilitado("modulealarm"));
  EXPECT_FALSE(ctl->servicioHabilitado("cam"));
  EXPECT_TRUE(log_.has("leeConfig: Parameter 'vigil_raro' not processed: vigil_raro")) << log_.dump();
  EXPECT_FALSE(log_.contains("'vigil_maxtemp' not processed"));
  EXPECT_FALSE(log_.contains("'vigil_enablecam' not processed"));
  // Every row is offered to the checkers, taken or not.
  EXPECT_EQ(guion->parametros.size(), 2 * 10u);

  // Not yet due: nothing is read; then the changes are seen, and a missing
  // vigil_lastsmstime sets the last SMS time back to 0.
  config_.exec("DELETE FROM configuracion WHERE nombre = 'vigil_lastsmstime'");
  config_.exec("UPDATE configuracion SET valor = '1' WHERE nombre = 'vigil_enablesms'");
  reloj_.advance(29);
  ctl->leeConfig();
  EXPECT_FALSE(ctl->smsHabilitado());
  reloj_.advance(1);
  ctl->leeConfig();
  EXPECT_TRUE(ctl->smsHabilitado());
  EXPECT_EQ(ctl->ultimoSms(), 0);

  // In the other order, the module-alarm keys still leave the service on.
  config_.exec("UPDATE configuracion SET valor = '1' WHERE nombre = 'vigil_enablemodulealarm_a'");
  config_.exec("UPDATE configuracion SET valor = '0' WHERE nombre = 'vigil_enablemodulealarm_b'");
  reloj_.advance(30);
  ctl->leeConfig();
  EXPECT_TRUE(ctl->servicioHabilitado("modulealarm"));

  config_.exec("DELETE FROM configuracion");
  reloj_.advance(30);
  ctl->leeConfig();
  EXPECT_TRUE(log_.has("leeConfig: Can not find \"vigil\" configurations in data base"));
  EXPECT_EQ(ctl->numeroSms(), "600");  // settings keep their values
}

// The system clock is set back or forward (the scheduler sets it from a
// module) right after a read of the settings and an alarm's first ERROR:
// the settings are read again freqConf seconds after the last read (a
// service switched on meanwhile is checked then), and the renotification
// comes its period after the first, whatever the step; both on the
// monotonic clock.
TEST_F(Controlador, SettingsAndRenotificationKeepTheirPeriodsWhenTheClockIsSet) {
  const auto segundos = [this] { return int64_t(reloj_.monotonicMicros() / 1000000u); };
  for (int64_t salto : {int64_t(0), int64_t(-3600), int64_t(3600), int64_t(-31536000), int64_t(31536000)}) {
    SCOPED_TRACE("clock set by " + std::to_string(salto) + " s");
    deNuevo();
    config_.exec("UPDATE configuracion SET valor = '0' WHERE nombre = 'vigil_enabletemperatura'");
    ajuste("vigil_timerenotificacion", "3600");
    auto guion = std::make_shared<Guion>();
    guion->resultados = {kCritico};
    guion->inmediato = 1;
    auto ctl = arranca({vigiltest::entrada("temperatura", guion)}, 60);
    const int64_t lectura = segundos();
    ctl->ciclo();
    config_.exec("UPDATE configuracion SET valor = '1' WHERE nombre = 'vigil_enabletemperatura'");
    reloj_.stepWall(salto);
    int64_t comprobado = 0;
    for (int i = 0; i < 20 && comprobado == 0; ++i) {
      const int64_t inicio = segundos();
      ctl->ciclo();
      if (guion->llamadas > 0) comprobado = inicio;
    }
    EXPECT_EQ(comprobado - lectura, 60);

    // The service went HARD at once: its ERROR now, the next one 3600 s on.
    ASSERT_EQ(sms().size(), 1u);
    const int64_t primero = segundos();
    reloj_.stepWall(salto);
    int64_t segundo = 0;
    for (int i = 0; i < 800 && segundo == 0; ++i) {
      ctl->ciclo();
      if (sms().size() > 1) segundo = segundos();
    }
    EXPECT_GT(segundo - primero, 3600);
    EXPECT_LE(segundo - primero, 3600 + 2 * int64_t(tControladorAlarmas::kPausaCiclo));
  }
}

// One service scripted cycle by cycle, with the alarm rows and SMS orders
// it leaves.
struct CasoAlarma {
  const char* nombre;
  std::map<std::string, std::string> ajustes;  // besides SMS on and the service enabled
  std::vector<Resultado> resultados;
  int inmediato;
  int ciclos;
  std::vector<DbRow> filas;  // tipo, valor, timeRecover ("0" or "set"), valorRecover, flapping
  std::vector<std::string> sms;
};

std::vector<Resultado> operator+(std::vector<Resultado> a, const std::vector<Resultado>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Controlador, AlarmRowsAndSmsOrders) {
  using vigiltest::repite;
  const auto once = repite(11, kCritico);
  const Resultado fallo{CHECK_CRITICAL, "caida", "0"};
  const Resultado vuelta{CHECK_OK, "vuelta", "1"};
  const CasoAlarma casos[] = {
      {"soft errors leave nothing", {}, repite(10, kCritico), 0, 10, {}, {}},
      {"hard error: row and SMS", {}, once, 0, 15,
       {{"temperatura", "Temperatura 61", "0", "", "0"}}, {"ERROR. temperatura: Temperatura 61"}},
      {"prefix", {{"vigil_inittextsms", "Cabecera 1"}}, once, 0, 12,
       {{"temperatura", "Temperatura 61", "0", "", "0"}}, {"Cabecera 1 ERROR. temperatura: Temperatura 61"}},
      {"recovery", {}, once + std::vector<Resultado>{kBien}, 0, 14,
       {{"temperatura", "Temperatura 61", "set", "Temperatura 40", "0"}},
       {"ERROR. temperatura: Temperatura 61", "RECOVER. temperatura: Temperatura 40"}},
      {"SMS off: rows only", {{"vigil_enablesms", "0"}}, once + std::vector<Resultado>{kBien}, 0, 14,
       {{"temperatura", "Temperatura 61", "set", "Temperatura 40", "0"}}, {}},
      {"no number: no order", {{"vigil_smsnumber", ""}}, once, 0, 12,
       {{"temperatura", "Temperatura 61", "0", "", "0"}}, {}},
      {"renotification every 3600 s", {{"vigil_timerenotificacion", "3600"}}, once, 0, 400,
       {{"temperatura", "Temperatura 61", "0", "", "0"}},
       {"ERROR. temperatura: Temperatura 61", "ERROR. temperatura: Temperatura 61"}},
      // A new reading while open: its SNMP text is refreshed, its text waits
      // for the next save (a renotification or the recovery).
      {"new reading while open", {}, once + std::vector<Resultado>{{CHECK_CRITICAL, "Temperatura 65", "65"}}, 0, 14,
       {{"temperatura", "Temperatura 61", "0", "", "0"}}, {"ERROR. temperatura: Temperatura 61"}},
      {"no renotification: one SMS", {{"vigil_timerenotificacion", "0"}}, once, 0, 400,
       {{"temperatura", "Temperatura 61", "0", "", "0"}}, {"ERROR. temperatura: Temperatura 61"}},
      // A period shorter than a cycle: again at every cycle.
      {"renotification every 1 s", {{"vigil_timerenotificacion", "1"}}, once, 0, 13,
       {{"temperatura", "Temperatura 61", "0", "", "0"}},
       {"ERROR. temperatura: Temperatura 61", "ERROR. temperatura: Temperatura 61",
        "ERROR. temperatura: Temperatura 61"}},
      // Immediate HARD errors alternating with recoveries: the fourth change
      // makes the service flap; the third error then queues no SMS.
      {"flapping", {}, {fallo, vuelta, fallo, vuelta, fallo}, 1, 5,
       {{"temperatura", "caida", "set", "vuelta", "0"},
        {"temperatura", "caida", "set", "vuelta", "1"},
        {"temperatura", "caida", "0", "", "1"}},
       {"ERROR. temperatura: caida", "RECOVER. temperatura: vuelta", "ERROR. temperatura: caida",
        "RECOVER. temperatura: vuelta (flapping)"}},
  };
  for (const CasoAlarma& c : casos) {
    SCOPED_TRACE(c.nombre);
    deNuevo();
    for (const auto& a : c.ajustes)
      config_.exec("DELETE FROM configuracion WHERE nombre = '" + a.first + "'"), ajuste(a.first, a.second);
    auto guion = std::make_shared<Guion>();
    guion->resultados = c.resultados;
    guion->inmediato = c.inmediato;
    const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion)};
    auto ctl = arranca(tabla);
    for (int i = 0; i < c.ciclos; ++i) ctl->ciclo();
    std::vector<DbRow> filas = alarmas();
    for (auto& f : filas)
      if (f[2] && *f[2] != "0") f[2] = "set";
    EXPECT_EQ(filas, c.filas);
    EXPECT_EQ(sms(), c.sms);
  }
}

// SMS switched on (or its number set) only after the alarm was notified:
// its recovery sends no RECOVER, unless a renotification queued its ERROR
// meanwhile (that ERROR makes the RECOVER due).
TEST_F(Controlador, ARecoverIsDueOnceAnErrorOfItsOutageWentOut) {
  struct Caso {
    const char* nombre;
    const char* ajuste;  // the setting that kept the ERROR from going out, and its value then
    const char* antes;
    const char* despues;
    const char* renotificacion;
    std::vector<std::string> sms;
  } casos[] = {
      {"SMS off, no renotification", "vigil_enablesms", "0", "1", "0", {}},
      {"SMS off, a renotification after SMS was switched on", "vigil_enablesms", "0", "1", "25",
       {"ERROR. temperatura: Temperatura 61", "RECOVER. temperatura: Temperatura 40"}},
      {"no number, no renotification", "vigil_smsnumber", "", "600111222", "0", {}},
      {"no number, a renotification after the number was set", "vigil_smsnumber", "", "600111222", "25",
       {"ERROR. temperatura: Temperatura 61", "RECOVER. temperatura: Temperatura 40"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    deNuevo();
    auto ajusta = [&](const char* v) {
      config_.exec("UPDATE configuracion SET valor = '" + std::string(v) + "' WHERE nombre = '" + c.ajuste + "'");
    };
    ajusta(c.antes);
    ajuste("vigil_timerenotificacion", c.renotificacion);
    auto guion = std::make_shared<Guion>();
    guion->resultados = {kCritico, kCritico, kCritico, kCritico, kCritico, kBien};
    guion->inmediato = 1;
    auto ctl = arranca({vigiltest::entrada("temperatura", guion)}, 10);
    ctl->ciclo();
    ASSERT_EQ(ctl->alarmasHard().size(), 1u);
    ASSERT_TRUE(sms().empty());
    ajusta(c.despues);
    for (int i = 0; i < 6; ++i) ctl->ciclo();
    EXPECT_TRUE(ctl->alarmasHard().empty());
    EXPECT_EQ(sms(), c.sms);
  }
}

TEST_F(Controlador, SmsOrderRowAndLastSmsTime) {
  ajustesBasicos();
  ajuste("vigil_lastsmstime", "5");
  ajuste("vigil_lastsmstime", "6");
  auto guion = std::make_shared<Guion>();
  guion->resultados = {{CHECK_CRITICAL, "O'Brien 100%", "x"}};
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  ctl->ciclo();
  const auto orden = status_.query("SELECT * FROM ordenSms");
  ASSERT_EQ(orden.size(), 1u);
  EXPECT_EQ(orden[0], (DbRow{"1", "600111222", "ERROR. temperatura: O'Brien 100%", "1700000000", "1700000000", "0", "0"}));
  EXPECT_EQ(config_.query("SELECT valor FROM configuracion WHERE nombre = 'vigil_lastsmstime'"),
            (std::vector<DbRow>{{"1700000000"}}));
  EXPECT_EQ(ctl->ultimoSms(), 1700000000);
  EXPECT_TRUE(log_.has("procesaNotificacionEvento: HARD_ERROR: idServicio: temperatura")) << log_.dump();
}

TEST_F(Controlador, NoNumberLogsAtEveryNotification) {
  ajuste("vigil_enablesms", "1");
  ajuste("vigil_enabletemperatura", "1");
  ajuste("vigil_timerenotificacion", "15");
  auto guion = std::make_shared<Guion>();
  guion->resultados = {kCritico};
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  EXPECT_EQ(log_.count("enviaSMS: Imposible enviar alerta SMS. No se ha configurado numero de telefono movil"), 2u);
  EXPECT_TRUE(sms().empty());
}

// Disabling a service deletes its open rows at once; recovered rows wait
// for the purge, which takes a recovery only a day after it happened.
TEST_F(Controlador, DisableAndPurge) {
  ajuste("vigil_enabletemperatura", "1");
  status_.exec("INSERT INTO alarma VALUES (1, 1690000000, 'temperatura', 'abierta', NULL, 0, '', 0, '')");
  status_.exec("INSERT INTO alarma VALUES (2, 1600000000, 'temperatura', 'vieja', NULL, 1600000100, '', 0, '')");
  // Open for three days, recovered an hour ago: the trap sender must still see it.
  status_.exec("INSERT INTO alarma VALUES (3, 1699740000, 'cam', 'larga', NULL, 1699996400, '', 0, '')");
  status_.exec("INSERT INTO alarma VALUES (4, 1500000000, 'cam', 'abierta vieja', NULL, 0, '', 0, '')");
  auto ctl = arranca({{"temperatura", false, nullptr}}, 10);
  ctl->ciclo();
  EXPECT_EQ(status_.query("SELECT idAlarma FROM alarma ORDER BY idAlarma"),
            (std::vector<DbRow>{{"1"}, {"3"}, {"4"}}));
  EXPECT_EQ(status_.statements().back(), "DELETE FROM alarma WHERE timeRecover > 0 AND timeRecover < '1699913600'");

  config_.exec("UPDATE configuracion SET valor = '0'");
  reloj_.advance(86400);
  ctl->ciclo();
  EXPECT_FALSE(ctl->servicioHabilitado("temperatura"));
  EXPECT_EQ(status_.query("SELECT idAlarma FROM alarma ORDER BY idAlarma"), (std::vector<DbRow>{{"4"}}));
}

// temperatura's open row is deleted when its service is switched off, and
// cam's next row takes its idAlarma. The pending temperatura alarm goes on:
// while its service is off its row stays deleted, and its recovery once the
// service is back on writes into no row (never cam's, which stays open).
TEST_F(Controlador, ASwitchedOffKindsRecoveryNeverWritesAnotherKindsRow) {
  ajustesBasicos();
  ajuste("vigil_enablecam", "1");
  auto temperatura = std::make_shared<Guion>();
  temperatura->resultados = {kCritico};
  temperatura->inmediato = 1;
  auto cam = std::make_shared<Guion>();
  cam->resultados = {kBien, {CHECK_CRITICAL, "CAM 3", "3"}};
  cam->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("cam", cam), vigiltest::entrada("temperatura", temperatura)}, 10);
  ctl->ciclo();
  ASSERT_EQ(status_.query("SELECT idAlarma, tipo FROM alarma"), (std::vector<DbRow>{{"1", "temperatura"}}));
  config_.exec("UPDATE configuracion SET valor = '0' WHERE nombre = 'vigil_enabletemperatura'");
  ctl->ciclo();
  ASSERT_EQ(status_.query("SELECT idAlarma, tipo, timeRecover FROM alarma"), (std::vector<DbRow>{{"1", "cam", "0"}}));
  ctl->ciclo();  // temperatura's alarm refreshed while its service is off
  EXPECT_EQ(status_.query("SELECT idAlarma, tipo FROM alarma"), (std::vector<DbRow>{{"1", "cam"}}));
  temperatura->resultados.push_back(kBien);
  config_.exec("UPDATE configuracion SET valor = '1' WHERE nombre = 'vigil_enabletemperatura'");
  ctl->ciclo();
  EXPECT_TRUE(ctl->alarmasHard().count("temperatura") == 0);
  EXPECT_EQ(status_.query("SELECT idAlarma, tipo, valor, timeRecover, valorRecover FROM alarma"),
            (std::vector<DbRow>{{"1", "cam", "CAM 3", "0", ""}}));
  EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61", "ERROR. cam: CAM 3",
                                             "RECOVER. temperatura: Temperatura 40"}));
}

// The status database stays locked while a service turns HARD and again
// while it recovers: 5 s (the attempts of one statement get through) and
// 40 s (longer than every attempt: later cycles store what is left). The
// rows and orders arrive, each once.
TEST_F(Controlador, LockedStatusDatabaseLosesNothing) {
  for (int segundos : {5, 40}) {
    SCOPED_TRACE(segundos);
    deNuevo();
    auto guion = std::make_shared<Guion>();
    guion->resultados = {kCritico};
    guion->inmediato = 1;
    auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
    time_t libre = 0;
    reloj_.onSleep([&] {
      if (libre != 0 && reloj_.now() >= libre) {
        status_.unlock();
        libre = 0;
      }
    });
    // Locks the status database for `segundos` and runs cycles until three
    // have passed after the lock went.
    auto cicloBloqueado = [&] {
      status_.lock();
      libre = reloj_.now() + segundos;
      ctl->ciclo();
      while (libre != 0) ctl->ciclo();
      for (int i = 0; i < 3; ++i) ctl->ciclo();
    };

    cicloBloqueado();
    ASSERT_EQ(alarmas().size(), 1u);
    EXPECT_EQ(alarmas()[0][2], "0");
    EXPECT_EQ(sms(), std::vector<std::string>{"ERROR. temperatura: Temperatura 61"});

    guion->resultados = {kBien};
    guion->siguiente = 0;
    cicloBloqueado();
    EXPECT_EQ(ctl->smsEnEspera(), 0u);
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
    std::vector<DbRow> filas = alarmas();
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_NE(filas[0][2], "0");
    EXPECT_EQ(filas[0][3], "Temperatura 40");
    EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61",
                                               "RECOVER. temperatura: Temperatura 40"}));
    reloj_.onSleep(nullptr);
  }
}

// An order that cannot be inserted waits and goes out in a later cycle, even
// without renotification; a recovery order waits behind it.
TEST_F(Controlador, FailedSmsInsertIsRetried) {
  ajustesBasicos();
  auto guion = std::make_shared<Guion>();
  guion->resultados = {kCritico, kBien};
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  status_.exec("CREATE TRIGGER sin_sms BEFORE INSERT ON ordenSms BEGIN SELECT RAISE(FAIL, 'no'); END");
  ctl->ciclo();
  ctl->ciclo();
  EXPECT_TRUE(log_.has("enviaSMS: Error while recording SMS send order in DB"));
  EXPECT_EQ(ctl->smsEnEspera(), 2u);
  EXPECT_TRUE(sms().empty());
  status_.exec("DROP TRIGGER sin_sms");
  ctl->ciclo();
  EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61",
                                             "RECOVER. temperatura: Temperatura 40"}));
  ctl->ciclo();
  EXPECT_EQ(sms().size(), 2u);
}

// A run ends (killed) with its alarm open and its SMS queued; the next run
// continues the row and queues no second SMS, but announces the recovery.
// Killed between the save and the SMS, the next run sends the SMS.
TEST_F(Controlador, RestartContinuesTheOpenAlarm) {
  ajustesBasicos();
  ajuste("vigil_enablecam", "1");
  auto guion = std::make_shared<Guion>();
  guion->resultados = {kCritico};
  guion->inmediato = 1;
  auto cam = std::make_shared<Guion>();
  cam->resultados = {{CHECK_CRITICAL, "CAM 3", "3"}};
  cam->inmediato = 1;
  const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion), vigiltest::entrada("cam", cam)};
  {
    auto ctl = arranca(tabla);
    ctl->ciclo();
    ctl->ciclo();
  }
  EXPECT_EQ(sms().size(), 2u);
  // The cam order never made it (killed right after the row was saved).
  status_.exec("DELETE FROM ordenSms WHERE texto LIKE 'ERROR. cam%'");

  reloj_.advance(600);
  guion->resultados = {kCritico, kCritico, kBien};
  guion->siguiente = 0;
  cam->siguiente = 0;
  auto ctl = arranca(tabla);
  for (int i = 0; i < 4; ++i) ctl->ciclo();
  const auto filas = status_.query("SELECT idAlarma, tipo, timeCreacion, timeRecover FROM alarma ORDER BY idAlarma");
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[0][1], "cam");
  EXPECT_EQ(filas[0][2], "1700000000");  // continued: the outage's start stays
  EXPECT_EQ(filas[1][1], "temperatura");
  EXPECT_NE(filas[1][3], "0");
  EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61", "ERROR. cam: CAM 3",
                                             "RECOVER. temperatura: Temperatura 40"}));
}

// One alarm stays open across many runs (each continued run renews the
// row's creation time): one ERROR and one RECOVER order in all, beside
// those of an earlier alarm of the same kind, whether its row is still
// there or purged. Killed between the row and its order, a later run
// queues the order once; the earlier alarm's order does not stand for it.
TEST_F(Controlador, ManyRestartsOneErrorAndOneRecoverOrder) {
  struct Caso {
    bool perdida;
    long anterior;  // the earlier alarm's creation; recovered 100 s later
  };
  for (const Caso c : {Caso{false, 1699990000}, Caso{true, 1699990000}, Caso{false, 1690000000},
                       Caso{true, 1690000000}}) {
    SCOPED_TRACE(std::string(c.perdida ? "order lost at the first kill" : "order queued before the first kill") +
                 (c.anterior < 1699000000 ? ", earlier row purged" : ""));
    deNuevo();
    const std::string a = std::to_string(c.anterior), r = std::to_string(c.anterior + 100);
    status_.exec("INSERT INTO alarma VALUES (1, " + a + ", 'temperatura', 'vieja', NULL, " + r + ", 'ok', 0, '')");
    status_.exec("INSERT INTO ordenSms VALUES (1, '600111222', 'ERROR. temperatura: vieja', " + a + ", " + a + ", 1, 1)");
    status_.exec("INSERT INTO ordenSms VALUES (2, '600111222', 'RECOVER. temperatura: ok', " + r + ", " + r + ", 1, 1)");
    auto guion = std::make_shared<Guion>();
    guion->resultados = {kCritico};
    guion->inmediato = 1;
    const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion)};
    for (int run = 0; run < 6; ++run) {
      reloj_.advance(600);
      guion->siguiente = 0;
      auto ctl = arranca(tabla);
      ctl->ciclo();
      ctl->ciclo();
      if (run == 0 && c.perdida) status_.exec("DELETE FROM ordenSms WHERE idOrdenSms > 2");
    }
    reloj_.advance(600);
    guion->resultados = {kCritico, kBien};
    guion->siguiente = 0;
    auto ctl = arranca(tabla);
    for (int i = 0; i < 3; ++i) ctl->ciclo();
    EXPECT_EQ(status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
    EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: vieja", "RECOVER. temperatura: ok",
                                               "ERROR. temperatura: Temperatura 61",
                                               "RECOVER. temperatura: Temperatura 40"}));
  }
}

// Run 1 raises an alarm and is killed; the service is back before run 2
// starts. Run 2 closes the row at the service's first OK result (its
// recovery columns only), with the RECOVER SMS when the outage's ERROR SMS
// was queued; the next failure is an outage of its own, with its own ERROR
// and RECOVER. Heartbeat and svc rows are left to the trap sender.
TEST_F(Controlador, ARowLeftOpenIsClosedAtTheServicesFirstOkResult) {
  const Resultado blando{CHECK_CRITICAL, "Temperatura 58", "58"};
  struct Caso {
    const char* nombre;
    const char* servicio;
    const char* prefijo;
    bool errorEnCola;              // run 1's ERROR order was queued before the kill
    std::vector<Resultado> run2;   // what run 2 sees first (immediate HARD off)
    std::vector<std::string> sms;  // of the first outage
    bool cerrada;
  } casos[] = {
      {"ERROR queued", "temperatura", "", true, {kBien}, {"ERROR. temperatura: Temperatura 61",
                                                          "RECOVER. temperatura: Temperatura 40"}, true},
      {"with a prefix", "temperatura", "Cabecera", true, {kBien},
       {"Cabecera ERROR. temperatura: Temperatura 61", "Cabecera RECOVER. temperatura: Temperatura 40"}, true},
      {"ERROR never queued", "temperatura", "", false, {kBien}, {}, true},
      {"a soft failure first", "temperatura", "", true, {blando, kBien},
       {"ERROR. temperatura: Temperatura 61", "RECOVER. temperatura: Temperatura 40"}, true},
      {"heartbeat", "heartbeat", "", true, {kBien}, {"ERROR. heartbeat: Temperatura 61"}, false},
      {"svc", "svc", "", true, {kBien}, {"ERROR. svc: Temperatura 61"}, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    deNuevo(c.servicio);
    if (*c.prefijo != '\0') ajuste("vigil_inittextsms", c.prefijo);
    const std::string p = *c.prefijo != '\0' ? std::string(c.prefijo) + " " : "";
    auto guion = std::make_shared<Guion>();
    guion->resultados = {kCritico};
    guion->inmediato = 1;
    const tTablaCheckers tabla = {vigiltest::entrada(c.servicio, guion)};
    const std::string creacion = std::to_string(long(reloj_.now()));
    arranca(tabla)->ciclo();  // run 1, killed after its first cycle
    if (!c.errorEnCola) status_.exec("DELETE FROM ordenSms");

    reloj_.advance(600);
    guion->resultados = c.run2;
    guion->siguiente = 0;
    guion->inmediato = 0;
    auto ctl = arranca(tabla);
    status_.clearStatements();
    for (size_t i = 0; i < c.run2.size(); ++i) ctl->ciclo();
    const std::string cierre = std::to_string(long(reloj_.now()) - long(tControladorAlarmas::kPausaCiclo));
    auto filas = status_.query("SELECT timeCreacion, valor, timeRecover, valorRecover, valorSNMP FROM alarma");
    ASSERT_EQ(filas.size(), 1u);
    if (c.cerrada) {
      EXPECT_EQ(filas[0], (DbRow{creacion, "Temperatura 61", cierre, "Temperatura 40", "40"}));
      size_t actualizaciones = 0;
      for (const std::string& st : status_.statements())
        if (st.rfind("UPDATE alarma", 0) == 0) {
          ++actualizaciones;
          EXPECT_EQ(st.find("timeCreacion"), std::string::npos) << st;
          EXPECT_EQ(st.find(" valor ="), std::string::npos) << st;
        }
      EXPECT_EQ(actualizaciones, 1u);
    } else {
      EXPECT_EQ(filas[0][2], "0");
    }
    EXPECT_EQ(sms(), c.sms);
    if (!c.cerrada) continue;

    // A day later the service fails again and recovers: a new outage.
    reloj_.advance(86400);
    guion->resultados = {kCritico, kCritico, kBien};
    guion->siguiente = 0;
    guion->inmediato = 1;
    for (int i = 0; i < 4; ++i) ctl->ciclo();
    std::vector<std::string> todos = c.sms;
    todos.push_back(p + "ERROR. temperatura: Temperatura 61");
    todos.push_back(p + "RECOVER. temperatura: Temperatura 40");
    EXPECT_EQ(sms(), todos);
    EXPECT_EQ(status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
  }
}

// An ERROR order of an earlier outage that got no RECOVER (SMS off when it
// ended) and whose rows are purged never stands in for the ERROR order of
// a later outage that a killed run could not queue.
TEST_F(Controlador, AnOlderOutagesErrorOrderNeverStandsInForANewOne) {
  ajustesBasicos();
  status_.exec("INSERT INTO ordenSms VALUES (1, '600111222', 'ERROR. temperatura: vieja', 1690000000, 1690000000, 1, 1)");
  auto guion = std::make_shared<Guion>();
  guion->resultados = {kCritico};
  guion->inmediato = 1;
  const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion)};
  arranca(tabla)->ciclo();
  status_.exec("DELETE FROM ordenSms WHERE idOrdenSms > 1");  // killed between the row and its order

  reloj_.advance(600);
  guion->resultados = {kCritico, kBien};
  guion->siguiente = 0;
  auto ctl = arranca(tabla);
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: vieja", "ERROR. temperatura: Temperatura 61",
                                             "RECOVER. temperatura: Temperatura 40"}));
}

// One notification, one ERROR order, across restarts: an outage that began
// in the second the kind's previous one ended, and a closing killed after
// its RECOVER order was queued (the next run does not queue it again).
TEST_F(Controlador, NoOrderTwiceForOneNotificationAcrossARestart) {
  auto guion = std::make_shared<Guion>();
  guion->inmediato = 1;
  const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion)};
  ajustesBasicos();
  // The previous outage ends and the next one begins in the same second (the
  // clock was set back between the two).
  guion->resultados = {kCritico, kBien, kCritico};
  {
    auto ctl = arranca(tabla);
    ctl->ciclo();
    ctl->ciclo();
    reloj_.set(reloj_.now() - long(tControladorAlarmas::kPausaCiclo));
    ctl->ciclo();
  }
  const std::vector<std::string> tres = {"ERROR. temperatura: Temperatura 61", "RECOVER. temperatura: Temperatura 40",
                                         "ERROR. temperatura: Temperatura 61"};
  ASSERT_EQ(sms(), tres);
  reloj_.advance(600);
  guion->resultados = {kCritico};
  guion->siguiente = 0;
  {
    auto ctl = arranca(tabla);
    for (int i = 0; i < 3; ++i) ctl->ciclo();
  }
  EXPECT_EQ(sms(), tres);

  // The service is back; the run that closes the row queues its RECOVER and
  // is killed before the row is written.
  reloj_.advance(600);
  guion->resultados = {kBien};
  guion->siguiente = 0;
  arranca(tabla)->ciclo();
  std::vector<std::string> cuatro = tres;
  cuatro.push_back("RECOVER. temperatura: Temperatura 40");
  ASSERT_EQ(sms(), cuatro);
  status_.exec("UPDATE alarma SET timeRecover = 0, valorRecover = '' WHERE idAlarma = 2");
  reloj_.advance(600);
  arranca(tabla)->ciclo();
  EXPECT_EQ(sms(), cuatro);
  EXPECT_EQ(status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
}

// The status database is held for 5 s (longer than the three attempts of a
// statement) and for 40 s: while a run closes a row an earlier run left
// open, and while an alarm turns HARD and recovers before its row could be
// stored. What failed is stored in later cycles: every row closed, every
// order queued once.
TEST_F(Controlador, HeldStatusDatabaseLosesNoRestartSms) {
  for (int segundos : {5, 40}) {
    SCOPED_TRACE(segundos);
    deNuevo();
    auto guion = std::make_shared<Guion>();
    guion->resultados = {kCritico};
    guion->inmediato = 1;
    const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion)};
    arranca(tabla)->ciclo();

    reloj_.advance(600);
    guion->resultados = {kBien};
    guion->siguiente = 0;
    auto ctl = arranca(tabla);
    time_t libre = 0;
    reloj_.onSleep([&] {
      if (libre != 0 && reloj_.now() >= libre) {
        status_.unlock();
        libre = 0;
      }
    });
    auto cicloBloqueado = [&](int ciclos) {
      status_.lock();
      libre = reloj_.now() + segundos;
      for (int i = 0; i < ciclos; ++i) ctl->ciclo();
      while (libre != 0) ctl->ciclo();
      for (int i = 0; i < 3; ++i) ctl->ciclo();
    };
    cicloBloqueado(1);
    EXPECT_EQ(status_.query("SELECT count(*) FROM alarma WHERE timeRecover = 0")[0][0], "0");
    EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61",
                                               "RECOVER. temperatura: Temperatura 40"}));

    // HARD and back within the hold.
    guion->resultados = {kCritico, kBien};
    guion->siguiente = 0;
    cicloBloqueado(2);
    EXPECT_EQ(ctl->smsEnEspera(), 0u);
    EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
    const auto filas = alarmas();
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_NE(filas[1][2], "0");
    EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61", "RECOVER. temperatura: Temperatura 40",
                                               "ERROR. temperatura: Temperatura 61",
                                               "RECOVER. temperatura: Temperatura 40"}));
    reloj_.onSleep(nullptr);
  }
}

// A recovery that could not be stored is still waiting when the service
// fails again and the database is free: the new alarm does not take up the
// row that recovery closes; it gets its own.
TEST_F(Controlador, ANewAlarmWaitsForTheRecoveryOfItsKindToBeStored) {
  ajustesBasicos();
  auto guion = std::make_shared<Guion>();
  guion->resultados = {kCritico, kBien, kCritico};
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)});
  ctl->ciclo();
  // Held from the recovery on; free again at the last pause of the next
  // cycle's first retry of the recovery (its third attempt has failed).
  status_.lock();
  int pausas = 0;
  reloj_.onSleep([&] {
    if (++pausas == 10) status_.unlock();
  });
  ctl->ciclo();  // the recovery: its order and its row wait (3 + 3 pauses, then the cycle's)
  ctl->ciclo();  // the retry fails, the lock goes, the service fails again
  reloj_.onSleep(nullptr);
  ASSERT_EQ(pausas, 11);
  ctl->ciclo();
  EXPECT_EQ(ctl->recuperacionesEnEspera(), 0u);
  const auto filas = alarmas();
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_NE(filas[0][2], "0");
  EXPECT_EQ(filas[1][2], "0");  // the new alarm is open in a row of its own
  EXPECT_EQ(sms(), (std::vector<std::string>{"ERROR. temperatura: Temperatura 61", "RECOVER. temperatura: Temperatura 40",
                                             "ERROR. temperatura: Temperatura 61"}));
}

// What the trap sender does to a heartbeat alarm ends it in the table, and
// the controller's refreshes do not undo it: one that writes a new reading
// writes it into that row, closed, and raises no new one.
TEST_F(Controlador, TrapSenderEndsHeartbeatRows) {
  ajuste("vigil_enableheartbeat", "1");
  auto guion = std::make_shared<Guion>();
  guion->resultados = {{CHECK_CRITICAL, "heartbeat", "hb"}};
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("heartbeat", guion)});
  ctl->ciclo();
  const norvadb::tSqlite2parent tipo("heartbeat");
  EXPECT_EQ(norvadb::tAlarma::ultimaAlarmaPorTipo(status_.handle(), tipo), 0);
  EXPECT_EQ(testsupport::atiendeAlarmasTrapSender(status_, reloj_.now()), 1);
  EXPECT_EQ(testsupport::atiendeAlarmasTrapSender(status_, reloj_.now()), 0);  // handled once
  ctl->ciclo();
  EXPECT_EQ(norvadb::tAlarma::ultimaAlarmaPorTipo(status_.handle(), tipo), 1);
  guion->resultados.push_back({CHECK_CRITICAL, "heartbeat", "hb2"});
  ctl->ciclo();
  EXPECT_EQ(status_.query("SELECT valorSNMP, timeRecover != 0 FROM alarma"), (std::vector<DbRow>{{"hb2", "1"}}));
}

// The status database put back from an older copy while an alarm is open:
// its row is gone, and the id it had holds there an earlier outage of the
// same kind, recovered (the copy was made before that row was purged and
// its id given to the open alarm's row). The open alarm must not take that
// closed row for its own: the newest row of its kind stays open while the
// alarm is on, so the trap sender never reads it as recovered. As for a
// row gone, the alarm finds out at its next write (here the reading moves);
// a row that has nothing new to store is not written.
TEST_F(Controlador, AnOlderCopyOfTheFileNeverLeavesTheOpenAlarmsNewestRowClosed) {
  ajustesBasicos();
  auto guion = std::make_shared<Guion>();
  guion->resultados = {kCritico};
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)}, 10);
  ctl->ciclo();
  const auto abierta = status_.query("SELECT idAlarma, timeRecover FROM alarma WHERE tipo = 'temperatura'");
  ASSERT_EQ(abierta.size(), 1u);
  ASSERT_EQ(abierta[0][1], "0");
  const std::string id = *abierta[0][0];
  // The older copy: the same id, an earlier outage of the kind, recovered
  // within the day (not purged yet).
  status_.exec("DELETE FROM alarma");
  status_.exec("INSERT INTO alarma VALUES (" + id +
               ", 1699990000, 'temperatura', 'Temperatura 70', NULL, 1699996400, 'Temperatura 40', 0, '70')");
  guion->resultados.push_back({CHECK_CRITICAL, "Temperatura 62", "62"});
  for (int i = 0; i < 3; ++i) {
    reloj_.advance(10);
    ctl->ciclo();
  }
  ASSERT_EQ(ctl->alarmasHard().count("temperatura"), 1u);
  bool leido = false;
  auto ultima = norvadb::tAlarma::ultimaPorTipo(status_.handle(), "temperatura", leido);
  ASSERT_TRUE(leido);
  ASSERT_NE(ultima, nullptr);
  EXPECT_TRUE(ultima->abierta()) << "the alarm is on, its newest row reads recovered: "
                                 << testing::PrintToString(status_.query("SELECT * FROM alarma"));
  EXPECT_EQ(ultima->valorSNMP->getString(), "62");
  // The earlier outage's row is left as it was, and the alarm's ERROR is
  // not sent again for its new row.
  EXPECT_EQ(status_.query("SELECT valorSNMP FROM alarma WHERE idAlarma = " + id)[0][0], "70");
  EXPECT_EQ(sms().size(), 1u);
}

// An open alarm's renotification across a kill: the run that continues its
// row knows its ERROR went out (the order is there) and when. The
// renotification is due a period after that ERROR, not a period after the
// restart: a run killed and started again more often than the period must
// not keep it from ever going out, nor send it early. The order's time is
// the system clock's: set back across the kill, it delays the
// renotification by at most a period from the restart; set forward, it
// brings it to the restart, once: the next comes a whole period later.
TEST_F(Controlador, ARenotificationDueAcrossAKillGoesOutAPeriodAfterTheLastNotification) {
  const auto segundos = [this] { return int64_t(reloj_.monotonicMicros() / 1000000u); };
  struct Caso {
    const char* nombre;
    int64_t salto;   // the system clock set by this across the kill
    int64_t debida;  // the renotification is due this long after the first ERROR's cycle
  } casos[] = {
      {"clock untouched", 0, 3600},
      {"clock set back less than the time since the ERROR", -1000, 4600},
      {"clock set back past the ERROR: a whole period from the restart", -100000, 3010 + 3600},
      {"clock set forward past the period: at the restart", 100000, 3010},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    deNuevo();
    ajuste("vigil_timerenotificacion", "3600");
    auto guion = std::make_shared<Guion>();
    guion->resultados = {kCritico};
    guion->inmediato = 1;
    const tTablaCheckers tabla = {vigiltest::entrada("temperatura", guion)};
    int64_t primero = 0;
    {
      auto ctl = arranca(tabla);
      ctl->ciclo();
      ASSERT_EQ(sms().size(), 1u);
      primero = segundos();
      while (segundos() - primero < 3000) ctl->ciclo();
      ASSERT_EQ(sms().size(), 1u);
    }
    reloj_.stepWall(c.salto);
    guion->siguiente = 0;
    auto ctl = arranca(tabla);
    int64_t segundo = 0;
    for (int i = 0; i < 800 && segundo == 0; ++i) {
      ctl->ciclo();
      if (sms().size() > 1) segundo = segundos();
    }
    ASSERT_NE(segundo, 0) << "no renotification";
    EXPECT_GT(segundo - primero, c.debida);
    EXPECT_LE(segundo - primero, c.debida + 2 * int64_t(tControladorAlarmas::kPausaCiclo))
        << testing::PrintToString(sms());
    // Never repeated: the next one a whole period after it.
    int64_t tercero = 0;
    for (int i = 0; i < 800 && tercero == 0; ++i) {
      ctl->ciclo();
      if (sms().size() > 2) tercero = segundos();
    }
    EXPECT_GT(tercero - segundo, 3600);
    EXPECT_LE(tercero - segundo, 3600 + 2 * int64_t(tControladorAlarmas::kPausaCiclo));
    EXPECT_EQ(sms().size(), 3u);
  }
}

// The status database put back from an older copy taken during an earlier
// outage, while the service is fine: the copy holds that outage's open row
// and its ERROR order. No alarm of the kind is on, so the row must not stay
// open (the trap sender would report the alarm on for as long), and the
// kind's next outage is a new one that gets its own ERROR.
TEST_F(Controlador, AnOlderCopyWithAnOpenRowOfAnEndedOutageNeitherStaysOpenNorHidesTheNextError) {
  ajustesBasicos();
  auto guion = std::make_shared<Guion>();
  guion->resultados = {kBien};
  guion->inmediato = 1;
  auto ctl = arranca({vigiltest::entrada("temperatura", guion)}, 10);
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  ASSERT_TRUE(sms().empty());
  status_.exec("INSERT INTO alarma VALUES (1, 1699990000, 'temperatura', 'Temperatura 70', NULL, 0, '', 0, '70')");
  status_.exec("INSERT INTO ordenSms VALUES (1, '600111222', 'ERROR. temperatura: Temperatura 70', 1699990000, "
               "1699990000, 1, 1)");
  for (int i = 0; i < 6; ++i) ctl->ciclo();
  EXPECT_NE(status_.query("SELECT timeRecover FROM alarma WHERE idAlarma = 1")[0][0], "0")
      << "the row stays open while the service is fine";
  // Closed once: a closed row is left alone in the cycles after.
  EXPECT_EQ(log_.count("procesaNotificacionEvento: The row 1 of temperatura is open while no alarm of its kind is on; "
                       "it is closed"),
            1u)
      << log_.dump();
  guion->resultados.push_back(kCritico);
  for (int i = 0; i < 3; ++i) ctl->ciclo();
  ASSERT_EQ(ctl->alarmasHard().count("temperatura"), 1u);
  const std::vector<std::string> ordenes = sms();
  EXPECT_EQ(std::count(ordenes.begin(), ordenes.end(), std::string("ERROR. temperatura: Temperatura 61")), 1)
      << testing::PrintToString(ordenes);
}

}  // namespace
