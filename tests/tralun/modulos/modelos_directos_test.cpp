// The three direct-drive models on the simulated rack: what they read, what
// they send for a queued change and how the change leaves the queue.
#include <gtest/gtest.h>

#include <functional>

#include "banco_modulos.h"
#include "periodo_reloj.h"
#include "db/tVariableModuloModif.h"
#include "rack/codes.h"
#include "rack/models/job_module.h"
#include "rack/models/kop_module.h"
#include "rack/models/wud_module.h"
#include "tralun/modulos/job.h"
#include "tralun/modulos/kop.h"
#include "tralun/modulos/mensaje_bus.h"
#include "tralun/modulos/wud.h"

namespace {

using Bytes = std::vector<uint8_t>;
using norva_modules::kEstadoEnvio;
using norva_modules::kEstadoLeeEstado;
using norva_modules::tModuloCabecera;

// The simulated module's address. The log lines checked below name it as module 5.
constexpr int kDirModulo = 5;

class DirectosEnRack : public banco::BancoModulos {
 protected:
  // Identification exchange as the headend makes it.
  void identifica(tModuloCabecera& m) {
    mensaje rx{};
    // Frame type 4 is the identification request. Its answer is loaded the way the headend loads
    // it, with both databases, so the module row and the variables exist before the status and
    // configuration steps.
    ASSERT_EQ(m.enviaPeticion(&puerto_, kDirModulo, 4, &rx), 1);
    m.cargaIdentificacion(&rx, mdb(), cdb());
  }
  // Takes the queued rows into the module as the parameter-change loop does.
  bool tomaCambios(tModuloCabecera& m) {
    // Only rows the controller has not yet read, with leidoControlTralun equal to 0, are picked
    // up, ordered by address and then by row id. The hand-over therefore sees changes in queue
    // order.
    auto* filas = norvadb::tVariableModuloModif::doSelect(mdb(), " WHERE leidoControlTralun LIKE %Q ORDER BY %q",
                                                          "0", "dirTralun, idVariableModuloModif");
    m.cargaListaEnvioParametros(mdb(), *filas);
    // The rows and the list are deleted here after the hand-over, so anything the module object
    // kept from them would dangle.
    for (auto* f : *filas) delete f;
    delete filas;
    // Returns whether the object now holds any change to send. This is false when every queued row
    // was refused.
    return m.compruebaVariablesModificadas();
  }
  // Counts every queued row, read or not. A change leaves the queue only when it is confirmed or
  // refused.
  size_t pendientes() { return cuenta("SELECT * FROM variableModuloModif"); }

  using Cambios = std::initializer_list<std::pair<const char*, const char*>>;
  // Queues the changes (none: those handed over before, again), hands them
  // to the module object as the parameter loop does and runs one send step
  // with the simulated module's records cleared first; the step's result.
  int envia(tModuloCabecera& m, rack::models::DirectModule& simulado, Cambios cambios) {
    for (auto [id, valor] : cambios) encola(kDirModulo, id, valor);
    // Expected true even when nothing new is queued: a change left over from an earlier send must
    // be handed over again.
    EXPECT_TRUE(tomaCambios(m));
    // Clearing the simulated module's records first means commands() and requests() hold only this
    // send step's frames.
    simulado.clearRequests();
    return m.enviaSiguienteMensaje(nullptr, mdb(), cdb());
  }
};

// A model object and its simulated module at kDirModulo.
template <class Modelo, class Simulado, int kTipo>
class EnRack : public DirectosEnRack {
 protected:
  void SetUp() override {
    // The base setup runs first, so rack_ and puerto_ exist before the simulated module and the
    // model object are attached to them.
    DirectosEnRack::SetUp();
    simulado_ = creaSimulado();
    rack_->addModule(simulado_);
    modelo_ = std::make_unique<Modelo>(&puerto_, kDirModulo, kTipo);
  }
  // Called from SetUp rather than from the constructor, so a fixture's override takes effect, as
  // the KOP fixture's does.
  virtual std::shared_ptr<Simulado> creaSimulado() { return std::make_shared<Simulado>(kDirModulo); }
  int envia(Cambios cambios) { return DirectosEnRack::envia(*modelo_, *simulado_, cambios); }

  std::shared_ptr<Simulado> simulado_;
  std::unique_ptr<Modelo> modelo_;
};

// ---- KOP --------------------------------------------------------------------

class KopEnRack : public EnRack<norva_modules::tKOP, rack::models::KopModule, norva_modules::kop::kTipoModulo> {
 protected:
  std::shared_ptr<rack::models::KopModule> creaSimulado() override {
    return std::make_shared<rack::models::KopModule>(kDirModulo, 1, 0x0203);
  }
};

TEST_F(KopEnRack, IdentificationStatusAndConfigurationBecomeVariables) {
  // The checks below trace each of these identification, alarm and status values to a KOP variable
  // or a module row column.
  simulado_->setIdentification(1, 0x0203, 0x0A05, {{0x12, 0x34, 0x56, 0x78, 0x90}}, 1, 1, 0);
  simulado_->setAlarms(4, 1);
  simulado_->setStatusC(2);
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  // A newly identified object reads the status first and the configuration on the next step. Only
  // after both steps do all the variables below exist.
  ASSERT_EQ(modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);  // status
  ASSERT_EQ(modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);  // configuration
  const std::pair<const char*, const char*> esperadas[] = {
      {"KOP_25", "KOP-201"}, {"KOP_26", "02.03"}, {"KOP_31", "10.05"}, {"KOP_22", "2"},
      {"KOP_23", "1"},       {"KOP_24", "4"},     {"KOP_27", "1234567890"}, {"KOP_28", "1"},
      {"KOP_29", "1"},       {"KOP_30", "0"},     {"KOP_10", "12550"},  {"KOP_12", "10"},
  };
  for (auto [id, valor] : esperadas) {
    EXPECT_EQ(valorEnTabla(kDirModulo, id), valor) << id;
  }
  EXPECT_EQ(aliasEnTabla(kDirModulo, "KOP_10"), "fout");
  EXPECT_EQ(aliasEnTabla(kDirModulo, "KOP_12"), "atte");
  auto fila = moduloDb_->query("SELECT alarmas, statusDetallado, modelo, strFirmware, strBios FROM modulo");
  ASSERT_EQ(fila.size(), 1u);
  EXPECT_EQ(*fila[0][0], "4");
  EXPECT_EQ(*fila[0][1], "1");
  EXPECT_EQ(*fila[0][2], "KOP-201");
  EXPECT_EQ(*fila[0][3], "02.03");
  EXPECT_EQ(*fila[0][4], "10.05");

  mensaje rx{};
  ASSERT_EQ(modelo_->enviaPeticion(&puerto_, kDirModulo, 4, &rx), 1);
  // The same answer matches the stored identity. Once the simulated module changes its firmware
  // and its other identification fields, the next answer no longer matches.
  EXPECT_TRUE(modelo_->esMismaIdentificacion(&rx));
  simulado_->setIdentification(1, 0x0204, 0x0A05, {{0, 0, 0, 0, 0}}, 0, 0, 0);
  ASSERT_EQ(modelo_->enviaPeticion(&puerto_, kDirModulo, 4, &rx), 1);
  EXPECT_FALSE(modelo_->esMismaIdentificacion(&rx));
}

TEST_F(KopEnRack, QueuedFrequencyIsSentConfirmedAndLeavesTheQueue) {
  simulado_->setConfigByte(6, 0x07);
  simulado_->setConfigByte(7, 0xC0);  // 12400
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
  modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
  ASSERT_EQ(valorEnTabla(kDirModulo, "KOP_10"), "12400");

  encola(kDirModulo, "KOP_10", "12550");
  ASSERT_TRUE(tomaCambios(*modelo_));
  // Taking a queued change switches the object into the send state.
  EXPECT_EQ(modelo_->getStatus(), kEstadoEnvio);
  simulado_->clearRequests();
  // Clearing the fake clock's sleeps lets the checks below see only the pauses taken by this send
  // step.
  clock_->clearSleeps();
  EXPECT_EQ(modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);

  // Exactly one command frame is sent. The table value is then confirmed by the re-read that
  // follows in the same step, not by the command itself.
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{1, 0x07, 0xD2}}));
  EXPECT_EQ(valorEnTabla(kDirModulo, "KOP_10"), "12550");  // confirmed by the re-read
  EXPECT_EQ(pendientes(), 0u);
  // After the confirmed change the object goes back to reading status.
  EXPECT_EQ(modelo_->getStatus(), kEstadoLeeEstado);
  // 100 ms before the command, 3 s after a frequency change.
  const auto& s = clock_->sleeps();
  EXPECT_NE(std::find(s.begin(), s.end(), 100000u), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), 3000000u), s.end());
}

TEST_F(KopEnRack, AttenuationGoesFirstAndTheFrequencyInALaterSend) {
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  // Attenuation is sent first even though the frequency was queued after it. The first pass sends
  // only {2, 20}.
  envia({{"KOP_12", "20"}, {"KOP_10", "13000"}});
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{2, 20}}));
  // The confirmed change ends the pass; the other is handed over again.
  envia({});
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{1, 0x08, 0x20}}));
  EXPECT_EQ(valorEnTabla(kDirModulo, "KOP_10"), "13000");
  EXPECT_EQ(pendientes(), 0u);
}

TEST_F(KopEnRack, ParameterPairAndWrongEcho) {
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
  modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
  // Makes the simulated module answer command 6 with a wrong echo, so the send below fails.
  simulado_->setWrongEcho(6, 5);
  // A failed echo makes the step return 0, keeps change 6 pending and leaves the object in the
  // send state, so the change is retried.
  EXPECT_EQ(envia({{"KOP_20", "12"}}), 0);
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{6, 12, 0}}));
  EXPECT_TRUE(modelo_->hayCambio(6));
  EXPECT_TRUE(log_.contains("enviaSiguienteMensaje: Error sendig changes to module 5"));
  EXPECT_EQ(modelo_->getStatus(), kEstadoEnvio);

  // The parameter loop hands the change over again before the next step.
  simulado_->clearWrongEchoes();
  // The retried command carries the same bytes as the failed one. This time it is confirmed,
  // clears change 6 and empties the queue.
  EXPECT_EQ(envia({}), 1);
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{6, 12, 0}}));
  EXPECT_FALSE(modelo_->hayCambio(6));
  EXPECT_EQ(valorEnTabla(kDirModulo, "KOP_20"), "12");
  EXPECT_EQ(pendientes(), 0u);
}

TEST_F(KopEnRack, UnknownVariableIsRefusedAndDropped) {
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  // An id with no module parameter is logged and removed from the queue without any frame being
  // sent.
  envia({{"KOP_99", "1"}});
  EXPECT_TRUE(simulado_->commands().empty());
  EXPECT_TRUE(log_.has("cargaVariableModificadaPlugin: cargaVariableModificada: KOP_99 unknown, it is not "
                       "traslate to a module parameter"));
  EXPECT_EQ(pendientes(), 0u);
}

TEST_F(KopEnRack, ConfigurationExpiresAfter180Seconds) {
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
  modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());  // configuration read now
  // The read time is compared strictly: at exactly 180 s the configuration has not expired, and at
  // 181 s it has.
  EXPECT_FALSE(modelo_->compruebaCaducidad());
  clock_->advance(180);
  EXPECT_FALSE(modelo_->compruebaCaducidad());
  clock_->advance(1);
  EXPECT_TRUE(modelo_->compruebaCaducidad());
}

// The same period across a wall clock set back an hour or forward a day.
TEST_F(KopEnRack, ConfigurationPeriodSurvivesAWallClockStep) {
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  const testsupport::PeriodoConPasos caducidad = {
      "configuration read again after 180 s", 180, nullptr,
      [this] {  // steps until the configuration is read
        // The loop is bounded at four steps so that a model that never reads its configuration
        // fails the assertion instead of looping forever.
        for (int i = 0; i < 4 && modelo_->compruebaCaducidad(); ++i) modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
        ASSERT_FALSE(modelo_->compruebaCaducidad());
      },
      [this] { return modelo_->compruebaCaducidad(); }};
  compruebaPeriodoConPasos(*clock_, caducidad);
}

// ---- JOB --------------------------------------------------------------------

using JobEnRack = EnRack<norva_modules::tJOB, rack::models::JobModule, norva_modules::job::kTipoModulo>;

TEST_F(JobEnRack, ReadThroughAlarmsAndConfiguration) {
  simulado_->setIdentification(0, 0x0105, 0, true, "ABC");
  simulado_->setAlarms(2, 3);
  simulado_->setConfigByte(7, 0x45);
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  // After identification there are three steps with no status frame of type 0 among them. The
  // alarms and the configuration are read instead.
  EXPECT_EQ(modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);  // type 37: to the alarm read
  EXPECT_EQ(modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(simulado_->countOfType(0), 0u);
  const std::pair<const char*, const char*> esperadas[] = {
      {"JOB_16", "ABC"}, {"JOB_17", "01.05"}, {"JOB_14", "2"}, {"JOB_15", "3"}, {"JOB_8", "69"},
      {"JOB_9", "0"},    {"JOB_12", "60"},    {"JOB_13", "0"},
  };
  for (auto [id, valor] : esperadas) {
    EXPECT_EQ(valorEnTabla(kDirModulo, id), valor) << id;
  }
  EXPECT_EQ(aliasEnTabla(kDirModulo, "JOB_8"), "fout");
}

TEST_F(JobEnRack, RefusesEveryChange) {
  identifica(*modelo_);
  modeloUnidad("KRO-XXX");
  // Both changes are refused, yet the step returns 1. Nothing is sent, the queue empties and the
  // object stays in the status-read state.
  EXPECT_EQ(envia({{"JOB_8", "40"}, {"JOB_12", "70"}}), 1);
  EXPECT_TRUE(simulado_->commands().empty());
  EXPECT_EQ(pendientes(), 0u);
  EXPECT_EQ(log_.count("unknown, it is not traslate to a module parameter"), 2u);
  EXPECT_EQ(modelo_->getStatus(), kEstadoLeeEstado);
  // Nothing is left to hand over, so the check for changes is now false.
  EXPECT_FALSE(tomaCambios(*modelo_));
}

// ---- WUD --------------------------------------------------------------------

class WudEnRack : public EnRack<norva_modules::tWUD, rack::models::WudModule, norva_modules::wud::kTipoModulo> {
 protected:
  void SetUp() override {
    EnRack::SetUp();
    // Every WUD test starts with a unit model row of KRO-XXX in the configuration database.
    modeloUnidad("KRO-XXX");
  }
  void leeModulo() {
    identifica(*modelo_);
    // After identification, one step reads the status and the next reads the configuration, so the
    // variables and parameters below are set.
    modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
    modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
  }
  // Frame types of the requests of one send step, commands as their codes.
  std::vector<int> trafico() {
    std::vector<int> t;
    // Command frames are counted as 100 plus their command code, the first data byte. For example,
    // 101 is command 1 and 119 is command 19.
    for (const rack::Frame& f : simulado_->requests()) t.push_back(f.type == rack::codes::kTramaOrden ? 100 + f.data[0] : f.type);
    return t;
  }
};

TEST_F(WudEnRack, ConfigurationBecomesVariables) {
  leeModulo();
  const std::pair<const char*, const char*> esperadas[] = {
      {"WUD_19", "WUD-510"}, {"WUD_20", "01.04"}, {"WUD_9", "47125"}, {"WUD_14", "50000"},
      {"WUD_15", "8"},       {"WUD_13", "53"},    {"WUD_22", "4"},    {"WUD_23", "0"},
      {"WUD_4", "0"},        {"WUD_10", "0"},
  };
  for (auto [id, valor] : esperadas) {
    EXPECT_EQ(valorEnTabla(kDirModulo, id), valor) << id;
  }
  EXPECT_EQ(aliasEnTabla(kDirModulo, "WUD_9"), "fin");
  EXPECT_EQ(aliasEnTabla(kDirModulo, "WUD_14"), "fout");
  EXPECT_EQ(aliasEnTabla(kDirModulo, "WUD_15"), "atte");
}

// One queued frequency change: the traffic of the send step (head B:
// identification re-read, 4 then 1; commands as 100 + code; then the state
// machine's re-read, status and configuration), the command bytes and the
// values confirmed by the re-read.
TEST_F(WudEnRack, QueuedFrequencyChangesAreSentAndConfirmed) {
  struct Caso {
    const char* nombre;
    std::function<void(rack::models::WudModule&)> prepara;
    const char* antes;  // the variable's value read before the change, or null
    const char* variable;
    const char* valor;
    std::vector<int> trafico;  // empty: not checked
    std::vector<Bytes> ordenes;
    std::vector<std::pair<const char*, const char*>> confirmadas;
  };
  // Each case's traffic starts with the identification re-read of types 4 and 1, then the
  // commands, then the status and configuration re-read as 0 and 1. The output case sends command
  // 2 and then command 1.
  const Caso casos[] = {
      {"input, newer firmware", [](rack::models::WudModule& w) { w.setConfigByte(7, 0x6E); },  // input 471500 kHz
       "47150", "WUD_9", "47125", {4, 1, 101, 0, 1}, {{1, 0x1A, 0x6D, 0x8D, 0x24, 0xE8, 0x8E}}, {{"WUD_9", "47125"}}},
      {"input, older firmware",
       [](rack::models::WudModule& w) {
         w.setIdentification(1, 0x0103, 0, false, "");  // firmware 259
         w.setConfigByte(20, 1);                        // value G 1
       },
       nullptr, "WUD_9", "47125", {}, {{1, 0x01, 0xA7, 0xA9, 0x12, 0x83, 0x8D}}, {{"WUD_9", "47125"}}},
      // 9448, 0x8E, n = (600000 + 1220000) / 250 = 7280, 0x8D; the output
      // command needs the input one too.
      {"output, then input", [](rack::models::WudModule&) {}, nullptr, "WUD_14", "60000", {4, 1, 102, 101, 0, 1},
       {{2, 0x24, 0xE8, 0x8E, 0x1C, 0x70, 0x8D}, {1, 0x1A, 0x6D, 0x8D, 0x24, 0xE8, 0x8E}},
       {{"WUD_14", "60000"}, {"WUD_9", "47125"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The simulated module is rebuilt and prepared before it joins the rack, so the identification
    // and configuration read by leeModulo come from this case's setup.
    rack_->removeModule(kDirModulo);
    simulado_ = std::make_shared<rack::models::WudModule>(kDirModulo);
    c.prepara(*simulado_);
    rack_->addModule(simulado_);
    modelo_ = std::make_unique<norva_modules::tWUD>(&puerto_, kDirModulo, norva_modules::wud::kTipoModulo);
    // Both tables are cleared so that rows from the previous case cannot satisfy this case's
    // checks.
    moduloDb_->exec("DELETE FROM modulo");
    moduloDb_->exec("DELETE FROM variableModulo");
    leeModulo();
    if (c.antes != nullptr) {
      ASSERT_EQ(valorEnTabla(kDirModulo, c.variable), c.antes);
    }
    EXPECT_EQ(envia({{c.variable, c.valor}}), 1);
    if (!c.trafico.empty()) {
      EXPECT_EQ(trafico(), c.trafico);
    }
    EXPECT_EQ(simulado_->commands(), c.ordenes);
    for (auto [id, valor] : c.confirmadas) {
      EXPECT_EQ(valorEnTabla(kDirModulo, id), valor) << id;
    }
    EXPECT_EQ(pendientes(), 0u);
  }
}

TEST_F(WudEnRack, HeadAGoesFirstWithoutIdentification) {
  leeModulo();
  // The attenuation change, command 3, goes out alone with no identification re-read, so the
  // traffic is only 103 and then the status and configuration re-read.
  envia({{"WUD_15", "3"}, {"WUD_14", "60000"}});
  EXPECT_EQ(trafico(), (std::vector<int>{103, 0, 1}));
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{3, 38}}));
  EXPECT_TRUE(modelo_->hayCambio(2));  // the output frequency waits for a later send
  envia({});
  // The later send makes the identification re-read and sends the output frequency and then the
  // input frequency, as in the output case above.
  EXPECT_EQ(trafico(), (std::vector<int>{4, 1, 102, 101, 0, 1}));
  EXPECT_EQ(valorEnTabla(kDirModulo, "WUD_14"), "60000");
  EXPECT_EQ(pendientes(), 0u);
}

TEST_F(WudEnRack, UnsendableValuesAreRefusedAndDropped) {
  leeModulo();
  // Both values are refused when they are handed over: they leave the queue unsent, and the value
  // K read earlier, 4, is left unchanged.
  envia({{"WUD_22", "9"}, {"WUD_9", "47130"}});
  EXPECT_TRUE(simulado_->commands().empty());
  EXPECT_EQ(pendientes(), 0u);
  EXPECT_TRUE(log_.contains("cargaVariableModificada: WUD_22 = 9 cannot be set in the module"));
  EXPECT_TRUE(log_.contains("cargaVariableModificada: WUD_9 = 47130 cannot be set in the module"));
  EXPECT_EQ(modelo_->parametros().valorK, 4u);
}

TEST_F(WudEnRack, FailedCommandStopsTheSendAndIsRetried) {
  leeModulo();
  simulado_->setWrongEcho(15, 3);
  // The wrong echo on command 15 stops the step at that frame. Neither change is confirmed, and
  // both stay pending for the next send.
  EXPECT_EQ(envia({{"WUD_13", "44"}, {"WUD_9", "47000"}}), 0);
  EXPECT_EQ(trafico(), (std::vector<int>{115}));
  EXPECT_TRUE(modelo_->hayCambio(15));
  EXPECT_TRUE(modelo_->hayCambio(1));
  simulado_->clearWrongEchoes();
  EXPECT_EQ(envia({}), 1);
  // On the retry, command 15 goes first and command 1 after it, followed by the status and
  // configuration re-read. This send makes no identification re-read.
  EXPECT_EQ(trafico(), (std::vector<int>{115, 101, 0, 1}));
  ASSERT_FALSE(simulado_->commands().empty());
  EXPECT_EQ(simulado_->commands()[0], (Bytes{15, 0x00, 7}));
  EXPECT_EQ(valorEnTabla(kDirModulo, "WUD_13"), "44");
  EXPECT_EQ(valorEnTabla(kDirModulo, "WUD_9"), "47000");
}

TEST_F(WudEnRack, ShortConfigurationClearsValueJ) {
  // Configuration byte 25 set to 1 shows up as WUD_4 = 1 while the module answers the long
  // configuration.
  simulado_->setConfigByte(25, 1);
  leeModulo();
  EXPECT_EQ(valorEnTabla(kDirModulo, "WUD_4"), "1");
  EXPECT_TRUE(modelo_->parametros().configuracionLarga);
  // The module now answers the short configuration. After 200 s a step in status 3 re-reads it,
  // and both WUD_4 and the long-configuration flag go back to their cleared values.
  simulado_->setLongConfiguration(false);
  clock_->advance(200);
  modelo_->setStatus(3);
  modelo_->enviaSiguienteMensaje(nullptr, mdb(), cdb());
  EXPECT_EQ(valorEnTabla(kDirModulo, "WUD_4"), "0");
  EXPECT_FALSE(modelo_->parametros().configuracionLarga);
}

}  // namespace

namespace {

// ---- command 19 and value L -------------------------------------------------

TEST_F(WudEnRack, Command19CarriesValueLAndTheKeptLevelCode) {
  simulado_->setIdentification(1, 0x0106, 0, false, "");  // firmware 262
  // Configuration byte 27 set to 2 is read as WUD_23 = 2.
  simulado_->setConfigByte(27, 2);
  leeModulo();
  ASSERT_EQ(valorEnTabla(kDirModulo, "WUD_23"), "2");
  EXPECT_EQ(envia({{"WUD_23", "0"}}), 1);
  // From firmware 262 onward, value L goes out as command 19 between the identification re-read
  // and the status re-read.
  EXPECT_EQ(trafico(), (std::vector<int>{4, 1, 119, 0, 1}));
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{19, 0, 0x00, 0xFF}}));
  EXPECT_EQ(valorEnTabla(kDirModulo, "WUD_23"), "0");

  EXPECT_EQ(envia({{"WUD_23", "1"}}), 1);
  // The band search from 0x00 0xFF ends at index 103, beyond every move.
  EXPECT_EQ(simulado_->commands(), (std::vector<Bytes>{{19, 1, 0x00, 0xFF}}));
  // The simulated module's band code stays 0x00 0xFF after both sends.
  EXPECT_EQ(simulado_->bandCode(), (std::array<uint8_t, 2>{{0x00, 0xFF}}));
}

TEST_F(WudEnRack, ValueLBefore262IsKeptButNeverSent) {
  leeModulo();  // firmware 260
  // With firmware 260 the change is accepted and confirmed by the step, but no command 19 is sent
  // and change 19 stays pending.
  EXPECT_EQ(envia({{"WUD_23", "2"}}), 1);
  EXPECT_EQ(trafico(), (std::vector<int>{4, 1, 0, 1}));
  EXPECT_TRUE(modelo_->hayCambio(19));
  // Any later send goes through the identification re-read all the same.
  EXPECT_EQ(envia({{"WUD_11", "1"}}), 1);
  EXPECT_EQ(trafico(), (std::vector<int>{4, 1, 104, 0, 1}));
}

// ---- start-up from the stored row -------------------------------------------

TEST(DirectosDesdeBaseDeDatos, StoredRowGivesTheIdentityThatAnswersCompareWith) {
  // Every column starts null; only the type, model index, firmware and BIOS columns are filled.
  const char* columnas[norvadb::tModulo::kColumnas] = {};
  columnas[5] = "8";     // idTipoModuloTralun
  columnas[6] = "2";     // idModelo
  columnas[8] = "513";   // versionFirmware 0x0201
  columnas[10] = "7";    // versionBios
  norvadb::tModulo fila(columnas);
  norvadb::tModulo vacia(columnas, 0);

  // Builds an identification answer from the module at kDirModulo: type, model index high and low
  // bytes, firmware high and low bytes, then two zero bytes.
  auto respuesta = [](uint8_t tipo, uint16_t indice, uint16_t firmware) {
    return norva_modules::mensajeBus(norva_modules::bus::kTramaIdentificacion, 0, kDirModulo,
                                     {tipo, uint8_t(indice >> 8), uint8_t(indice), uint8_t(firmware >> 8),
                                      uint8_t(firmware), 0, 0});
  };

  // No port is given: these objects send nothing here and only compare answers with the identity
  // loaded from a row.
  norva_modules::tKOP kop(nullptr, kDirModulo, 8);
  norva_modules::tJOB job(nullptr, kDirModulo, 37);
  norva_modules::tWUD wud(nullptr, kDirModulo, 29);
  // JOB and WUD are loaded from a row with model index 1. KOP keeps the row built earlier with
  // index 2, which the matching answer for KOP carries.
  columnas[6] = "1";
  norvadb::tModulo filaIndice1(columnas);
  kop.cargaConfiguracionBD(&fila);
  job.cargaConfiguracionBD(&filaIndice1);
  wud.cargaConfiguracionBD(&filaIndice1);
  mensaje igual = respuesta(8, 2, 0x0201), otroFirmware = respuesta(8, 2, 0x0202);
  EXPECT_TRUE(kop.esMismaIdentificacion(&igual));
  EXPECT_FALSE(kop.esMismaIdentificacion(&otroFirmware));
  mensaje igual1 = respuesta(37, 1, 0x0201), otroIndice = respuesta(37, 0, 0x0201);
  EXPECT_TRUE(job.esMismaIdentificacion(&igual1));
  EXPECT_FALSE(job.esMismaIdentificacion(&otroIndice));
  // The WUD object was built with type 29, yet an answer carrying type 37 with index 1 and
  // firmware 0x0201 still matches. Here the result turns on the index.
  EXPECT_TRUE(wud.esMismaIdentificacion(&igual1));
  EXPECT_FALSE(wud.esMismaIdentificacion(&otroIndice));

  // Missing columns read as 0.
  kop.cargaConfiguracionBD(&vacia);
  mensaje cero = respuesta(8, 0, 0);
  EXPECT_TRUE(kop.esMismaIdentificacion(&cero));

  // A model index beyond the catalogue is kept as 0; the same module
  // answering it again is still the same module.
  mensaje fuera = respuesta(8, 5, 0x0201);
  // Loading this answer takes no databases.
  kop.cargaIdentificacion(&fuera, nullptr, nullptr);
  EXPECT_TRUE(kop.esMismaIdentificacion(&fuera));
  mensaje fueraJob = respuesta(37, 4, 0x0201);
  job.cargaIdentificacion(&fueraJob, nullptr, nullptr);
  EXPECT_TRUE(job.esMismaIdentificacion(&fueraJob));
}

}  // namespace
