// Read steps: status, alarms, configuration, program information, the module
// clock and the unit model, against the simulated rack and a configuration
// database.
#include <gtest/gtest.h>

#include "bus_modulo.h"
#include "dbfixture/test_db.h"
#include "periodo_reloj.h"
#include "temp_root.h"

namespace modtest {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace norva_modules;

class Lecturas : public BusModulo {
 protected:
  // Deleting before inserting leaves at most one row for the unit model key, so the next
  // getModeloLector select finds exactly the model given here.
  void modeloUnidad(const std::string& modelo) {
    config_.exec("DELETE FROM configuracion WHERE nombre = 'siglevelctl_modelolector'");
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('siglevelctl_modelolector', '" + modelo + "')");
  }
  // A fault with silent set. Each test that installs it at kDireccion expects the reads to return
  // 0 and log NO ANSWER.
  rack::Fault silencio() {
    rack::Fault f;
    f.silent = true;
    return f;
  }
  // Raw handles for the reads under test: db() is the module database and cfg() is the
  // configuration database that holds the unit model and codtimezone rows.
  sqlite* db() { return db_.handle(); }
  sqlite* cfg() { return config_.handle(); }

  // Members are built in declaration order, so root_ exists before both databases are created
  // under its path. They are destroyed in reverse order, so the databases go before the temporary
  // root does.
  testsupport::TempRoot root_;
  testsupport::TestDb db_{testsupport::Schema::Tralun, root_.path("/db/tralun.db")};
  testsupport::TestDb config_{testsupport::Schema::Config, root_.path("/db/config.db")};
};

TEST_F(Lecturas, UnitModelComesFromTheConfigurationOrIsUnknown) {
  // With no row for the key the answer is KRO-XXX. A row whose value is NULL reads as an empty
  // string instead, so a missing key and a NULL value give different answers.
  EXPECT_EQ(tModuloCabecera::getModeloLector(cfg()), "KRO-XXX");
  modeloUnidad("KRO-310");
  EXPECT_EQ(tModuloCabecera::getModeloLector(cfg()), "KRO-310");
  config_.exec("UPDATE configuracion SET valor = NULL");
  EXPECT_EQ(tModuloCabecera::getModeloLector(cfg()), "");
}

// A read that fails answers the last value read, not the value of a missing
// key: a unit with channel mapping stays one while its configuration
// database is held past the select's attempts or not at its path (null).
TEST_F(Lecturas, AFailedUnitModelReadAnswersTheLastValueRead) {
  modeloUnidad("KRO-310");
  ASSERT_EQ(tModuloCabecera::getModeloLector(cfg()), "KRO-310");
  // A null handle runs no select and answers the value cached by the read just before.
  EXPECT_EQ(tModuloCabecera::getModeloLector(nullptr), "KRO-310");
  modeloUnidad("KRO-200");  // a commit: the next read runs its select
  // While the database is held, the select gives up after its attempts, and the answer is still
  // the cached KRO-310 rather than the committed KRO-200.
  config_.lock();
  EXPECT_EQ(tModuloCabecera::getModeloLector(cfg()), "KRO-310");
  config_.unlock();
  // Once released, the select succeeds and refreshes the cached value. The null-handle read that
  // follows therefore answers KRO-200.
  EXPECT_EQ(tModuloCabecera::getModeloLector(cfg()), "KRO-200");
  EXPECT_EQ(tModuloCabecera::getModeloLector(nullptr), "KRO-200");
}

TEST_F(Lecturas, StatusAndAlarmReadsHandTheAnswerToTheModel) {
  // Canned answers are keyed by frame type: 0 answers the status read and 2 answers the alarm
  // read, as the request types checked below show.
  modulo_->setAnswer(0, {0x11, 0x22});
  modulo_->setAnswer(2, {0x33});
  // Setting the clock before each read shows that the status read and the alarm read both stamp
  // the same field, horaUltimaRespuestaEstado.
  reloj_.set(1700001000);
  EXPECT_EQ(objeto_->procesarStatusPendienteEstado(nullptr, db(), cfg()), 1);
  EXPECT_EQ(objeto_->horaUltimaRespuestaEstado, 1700001000);
  reloj_.set(1700002000);
  EXPECT_EQ(objeto_->procesarStatusPendienteAlarma(nullptr), 1);
  EXPECT_EQ(objeto_->horaUltimaRespuestaEstado, 1700002000);
  EXPECT_EQ(objeto_->estados, (std::vector<Bytes>{{0x11, 0x22}}));
  EXPECT_EQ(objeto_->alarmasRecibidas, (std::vector<Bytes>{{0x33}}));
  // Requests are listed in the order they were sent, so the status frame comes before the alarm
  // frame.
  auto p = modulo_->requests();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].type, 0);
  EXPECT_EQ(p[1].type, 2);
  EXPECT_TRUE(log_.has("procesarStatusPendienteEstado: ********* Module 5 STATUS **********"));
  EXPECT_TRUE(log_.has("procesarStatusPendienteAlarma: ********* Module 5 ALARM **********"));
}

TEST_F(Lecturas, NoAnswerIsLoggedAndKeepsTheTimeStamps) {
  rack_->setFault(kDireccion, silencio());
  // All three reads fail with 0 and leave no stamp. The status read's stamp stays 0 and the
  // configuration stamp is never marked.
  EXPECT_EQ(objeto_->procesarStatusPendienteEstado(nullptr, db(), cfg()), 0);
  EXPECT_EQ(objeto_->procesarStatusPendienteAlarma(nullptr), 0);
  EXPECT_EQ(objeto_->procesarStatusPendienteConfiguracion(nullptr, db(), cfg()), 0);
  EXPECT_EQ(objeto_->horaUltimaRespuestaEstado, 0);
  EXPECT_FALSE(objeto_->horaUltimaRespuestaConfiguracion.marcado());
  EXPECT_TRUE(log_.has("procesarStatusPendienteEstado: Error asking module 5 status, NO ANSWER"));
  EXPECT_TRUE(log_.has("procesarStatusPendienteAlarma: Error asking module 5 status, NO ANSWER"));
  EXPECT_TRUE(log_.has("procesarStatusPendienteConfiguracion: Error asking module 5 configuration, NO ANSWER"));
  EXPECT_EQ(objeto_->llamadasNIT, 1) << "the NIT hook runs after an unanswered configuration read too";
  EXPECT_TRUE(objeto_->estados.empty());
}

TEST_F(Lecturas, AConfigurationChangedBehindTheControllerIsQueuedAgainOnlyOnKro310) {
  // With the flag set and no unit model row, the model reads as KRO-XXX. The status read succeeds
  // but queues nothing; only under KRO-310 does the same read call the variable generation once
  // and log the resend.
  objeto_->cambioConfiguracion = true;
  EXPECT_EQ(objeto_->procesarStatusPendienteEstado(nullptr, db(), cfg()), 1);
  EXPECT_EQ(objeto_->llamadasGeneraVariables, 0);
  modeloUnidad("KRO-310");
  EXPECT_EQ(objeto_->procesarStatusPendienteEstado(nullptr, db(), cfg()), 1);
  EXPECT_EQ(objeto_->llamadasGeneraVariables, 1);
  EXPECT_TRUE(log_.has("procesarStatusPendienteEstado: ZOX Configuration changed. Sending old configuration again."));
}

TEST_F(Lecturas, ConfigurationReadByUnitModel) {
  struct Caso {
    const char* nombre;
    const char* modelo;      // null: no row
    const char* codtimezone; // null: no row
    int estado;
    std::vector<std::string> paises;
  } casos[] = {
      {"KRO-310 moves to the channel mapping", "KRO-310", "ESP", kEstadoMapeoCanales, {}},
      {"other unit checks the country", "KRO-200", "POR", kEstadoLeeConfiguracion, {"POR"}},
      {"unknown unit without a country row", nullptr, nullptr, kEstadoLeeConfiguracion, {}},
  };
  // Each case clears the whole configuration table and starts from a new model object. Otherwise
  // the model, country, status and lists of one case would carry into the next.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    config_.exec("DELETE FROM configuracion");
    if (c.modelo != nullptr) modeloUnidad(c.modelo);
    if (c.codtimezone != nullptr)
      config_.exec(std::string("INSERT INTO configuracion (nombre, valor) VALUES ('codtimezone', '") + c.codtimezone +
                   "')");
    objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion);
    // The read under test acts only on an object that is already in the configuration-reading
    // state.
    objeto_->setStatus(kEstadoLeeConfiguracion);
    // Frame type 1 carries the configuration answer, which is handed to the model unchanged.
    modulo_->setAnswer(1, {0xC0, 0xC1});
    reloj_.set(1700003000);
    EXPECT_EQ(objeto_->procesarStatusPendienteConfiguracion(nullptr, db(), cfg()), 1);
    EXPECT_EQ(objeto_->configuraciones, (std::vector<Bytes>{{0xC0, 0xC1}}));
    // The stamp reads 0 seconds even though the wall clock was just set to 1700003000, so this
    // stamp is not taken from that wall clock value.
    EXPECT_EQ(objeto_->horaUltimaRespuestaConfiguracion.segundos(), 0u);
    // KRO-310 moves to the channel-mapping state and records no country. Any other model stays in
    // the configuration read and records the codtimezone value, or nothing when there is no
    // codtimezone row.
    EXPECT_EQ(objeto_->getStatus(), c.estado);
    EXPECT_EQ(objeto_->paises, c.paises);
    EXPECT_EQ(objeto_->llamadasNIT, 1);
  }
}

// The same read with the configuration database not at its path (null): the
// unit model and the country are the values last read, and no select is
// tried (each would spend its attempts and pauses).
TEST_F(Lecturas, AConfigurationReadWithoutTheDatabaseGoesOnWithTheValuesLastRead) {
  struct Caso {
    const char* modelo;
    const char* codtimezone;
    int estado;
    std::vector<std::string> paises;
  } casos[] = {
      {"KRO-310", "ESP", kEstadoMapeoCanales, {}},
      {"KRO-200", "POR", kEstadoLeeConfiguracion, {"POR"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modelo);
    config_.exec("DELETE FROM configuracion");
    modeloUnidad(c.modelo);
    config_.exec(std::string("INSERT INTO configuracion (nombre, valor) VALUES ('codtimezone', '") + c.codtimezone +
                 "')");
    modulo_->setAnswer(1, {0xC0, 0xC1});
    objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion);
    objeto_->setStatus(kEstadoLeeConfiguracion);
    // The first read, made with the database handle, leaves the unit model and country as the
    // values last read.
    ASSERT_EQ(objeto_->procesarStatusPendienteConfiguracion(nullptr, db(), cfg()), 1);  // read with the file
    // A new object ensures that the status and countries checked below come only from the read
    // without the database.
    objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion);
    objeto_->setStatus(kEstadoLeeConfiguracion);
    // Sleeps are cleared so that the empty list expected at the end covers only the null-handle
    // read, proving that no select spent its pauses.
    reloj_.clearSleeps();
    EXPECT_EQ(objeto_->procesarStatusPendienteConfiguracion(nullptr, db(), nullptr), 1);
    EXPECT_EQ(objeto_->getStatus(), c.estado);
    EXPECT_EQ(objeto_->paises, c.paises);
    EXPECT_EQ(tModuloCabecera::getModeloLector(nullptr), c.modelo);
    EXPECT_EQ(reloj_.sleepSeconds(), std::vector<uint64_t>{});
  }
}

TEST_F(Lecturas, AConfigurationNotDueSendsNothing) {
  objeto_->configuracionPendiente = false;
  // A configuration that is not due still counts as a successful step. Unlike the unanswered read,
  // it sends no frame and does not run the NIT hook.
  EXPECT_EQ(objeto_->procesarStatusPendienteConfiguracion(nullptr, db(), cfg()), 1);
  EXPECT_TRUE(modulo_->requests().empty());
  EXPECT_EQ(objeto_->llamadasNIT, 0);
}

// The wanted lists are asked as frame types 1 for the program, 4 for audio and 2 for subtitles,
// always in that order. The automatic language step sends no frame here; the step fails only when
// that step is wanted and listaIdiomas is false, as in the "languages fail" case.
TEST_F(Lecturas, ProgramInformationReadsTheWantedTypesInOrder) {
  struct Caso {
    const char* nombre;
    bool programa, audios, subtitulos, idioma, listaIdiomas;
    std::vector<int> tipos;
    int resultado;
  } casos[] = {
      {"nothing wanted", false, false, false, false, true, {}, 1},
      {"all three lists", true, true, true, false, true, {1, 4, 2}, 1},
      {"languages fail", true, false, false, true, false, {1}, 0},
      {"languages alone", false, false, false, true, true, {}, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new object and a new canned module each case, so that the request count and tiposInfo hold
    // only this case's frames.
    objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion);
    objeto_->infoProgramaPendiente = c.programa;
    objeto_->infoAudiosPendiente = c.audios;
    objeto_->infoSubtitulosPendiente = c.subtitulos;
    objeto_->infoAutoIdiomaPendiente = c.idioma;
    objeto_->listaIdiomas = c.listaIdiomas;
    modulo_ = std::make_shared<rack::CannedModule>(kDireccion, 99);
    rack_->addModule(modulo_);
    reloj_.set(1700004000);
    EXPECT_EQ(objeto_->procesarStatusPendienteInfoProg(nullptr), c.resultado);
    EXPECT_EQ(objeto_->tiposInfo, c.tipos);
    EXPECT_EQ(modulo_->requests().size(), c.tipos.size());
    // The program stamp is marked only when the program list was wanted and answered.
    EXPECT_EQ(objeto_->horaUltimaInfoPrograma.marcado(), c.programa);
    EXPECT_EQ(objeto_->llamadasIdiomas, c.idioma ? 1 : 0);
  }
}

TEST_F(Lecturas, AProgramListWithoutAnswerFailsTheStep) {
  objeto_->infoProgramaPendiente = true;
  rack_->setFault(kDireccion, silencio());
  // With the program list due and no answer, the whole step fails and the program stamp stays
  // unmarked.
  EXPECT_EQ(objeto_->procesarStatusPendienteInfoProg(nullptr), 0);
  EXPECT_TRUE(log_.has("procesarStatusPendienteInfoProg: Error asking module 5 channel configuration, NO ANSWER"));
  EXPECT_FALSE(objeto_->horaUltimaInfoPrograma.marcado());
}

TEST_F(Lecturas, TheModuleClockIsReadWhenDueAndStored) {
  reloj_.set(1700005000);
  // A module clock of 0 counts as no clock. It is logged, but the read time stays 0, so the next
  // call asks again instead of waiting for the period.
  objeto_->horaModuloLeida = 0;
  EXPECT_EQ(objeto_->getFechaHoraModulo(nullptr, db(), "ESP", 1, false), 1);
  EXPECT_TRUE(log_.has("getFechaHoraModulo: Module (5) hour is 0"));
  EXPECT_EQ(objeto_->horaLecturaHoraModulo, 0) << "no clock: asked again next time";

  objeto_->horaModuloLeida = 1699999999;
  EXPECT_EQ(objeto_->getFechaHoraModulo(nullptr, db(), "ESP", 1, false), 1);
  EXPECT_EQ(objeto_->getHoraModulo(), 1699999999);
  EXPECT_EQ(objeto_->horaLecturaHoraModulo, 1700005000);
  EXPECT_TRUE(log_.has("getFechaHoraModulo: Module (5) hour is :1699999999"));
  // The row keeps both the module clock and the wall clock time of the read.
  auto filas = db_.query("SELECT horaModulo, horaLecturaHoraModulo FROM modulo WHERE idModulo = 5");
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0], (testsupport::DbRow{"1699999999", "1700005000"}));

  // Each call that reads the clock appends its zone to zonasPedidas, which holds 2 entries after
  // the two reads above. Tracing the steps: 599 s later the read is not due and the count stays 2;
  // a forced read makes it 3; 600 s after that forced read the read is due again and the count
  // becomes 4.
  struct Paso {
    uint64_t avance;
    bool forzar;
    size_t lecturas;
  } pasos[] = {{599, false, 2}, {0, true, 3}, {600, false, 4}};
  for (const Paso& p : pasos) {
    reloj_.advance(p.avance);
    objeto_->getFechaHoraModulo(nullptr, db(), "ESP", 1, p.forzar);
    EXPECT_EQ(objeto_->zonasPedidas.size(), p.lecturas);
  }
  EXPECT_EQ(objeto_->zonasPedidas.front(), "ESP");
}

// The next read of the module clock is due 600 s after the last on the
// monotonic clock, whatever the wall clock did meanwhile; the row keeps the
// wall clock of the read, which the scheduler's clock step works from.
TEST_F(Lecturas, TheClockReadPeriodSurvivesAWallClockStepAndTheRowKeepsTheWallClock) {
  objeto_->horaModuloLeida = 1699999999;
  const testsupport::PeriodoConPasos releida = {
      "module clock read again after 599 s", 599, nullptr,
      [this] { objeto_->getFechaHoraModulo(nullptr, db(), "ESP", 1, true); },
      [this] {
        // The probe reports a read only when the unforced call appended a zone. A call that was
        // not due leaves the count unchanged.
        const size_t antes = objeto_->zonasPedidas.size();
        objeto_->getFechaHoraModulo(nullptr, db(), "ESP", 1, false);
        return objeto_->zonasPedidas.size() > antes;
      }};
  // The first lambda forces a read and the second tests whether the next read has fallen due. The
  // helper checks the given period of 599 s against reloj_ with the probe.
  compruebaPeriodoConPasos(reloj_, releida);
  auto filas = db_.query("SELECT horaLecturaHoraModulo FROM modulo WHERE idModulo = 5");
  ASSERT_EQ(filas.size(), 1u);
  // The stored read time is the fake wall clock at the last read, truncated to whole seconds.
  EXPECT_EQ(filas[0], (testsupport::DbRow{std::to_string(long(reloj_.now()))}));
}

}  // namespace
}  // namespace modtest
