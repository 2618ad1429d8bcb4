// The module state machine: its transitions, the idle cycles of a
// module with what they write to the database, and the pending-change check.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "banco_modulos.h"
#include "modelo_configurable.h"
#include "db/tVariableModuloModif.h"
#include "rack/models/kop_module.h"
#include "tralun/modulos/kop.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace {

using namespace norva_modules;
using Bytes = std::vector<uint8_t>;

constexpr int kDir = 5;

using tModeloPrueba = testsupport::tModeloConfigurable;

class EstadoModulo : public banco::BancoModulos {
 protected:
  void SetUp() override {
    BancoModulos::SetUp();
    rackModulo_ = std::make_shared<rack::CannedModule>(kDir, 7);
    rackModulo_->setAnswer(0, {11});  // status
    rackModulo_->setAnswer(1, {22});  // configuration
    rackModulo_->setAnswer(2, {33});  // alarms
    rack_->addModule(rackModulo_);
    modeloUnidad("KRO-XXX");
    crea(7);
  }
  // A model that publishes its three answers' first data bytes as PRU_1
  // (status), PRU_2 (configuration) and PRU_3 (alarms), takes every change
  // but PRU_RECHAZA and answers the special step with success.
  void crea(int tipo) {
    m_ = std::make_unique<tModeloPrueba>(&puerto_, kDir, tipo);
    m_->codigoResetSoft = 9;
    m_->aceptaDesconocidas = true;
    m_->variablesConocidas = {{"PRU_RECHAZA", false}};
    m_->variableEstado = "PRU_1";
    m_->variableConfiguracion = "PRU_2";
    m_->variableAlarmas = "PRU_3";
    m_->configuracionLeida = true;
    m_->resultadoEspecial = 1;
  }
  void silencio() {
    rack::Fault f;
    f.silent = true;
    rack_->setFault(kDir, f);
  }
  int paso() { return m_->enviaSiguienteMensaje(nullptr, mdb(), cdb()); }
  // The module in `estado` with `hayModificaciones` as asked.
  void en(int estado, bool modificaciones = false) {
    m_->hayModificacionesModelo = modificaciones;
    m_->compruebaVariablesModificadas();
    m_->hayModificacionesModelo = false;
    m_->setStatus(estado);
  }
  // Requests the module received since the last olvidaPeticiones().
  std::vector<rack::Frame> peticiones() {
    std::vector<rack::Frame> r = rackModulo_->requests();
    r.erase(r.begin(), r.begin() + std::min(desde_, r.size()));
    return r;
  }
  void olvidaPeticiones() { desde_ = rackModulo_->requests().size(); }
  std::vector<uint8_t> tiposRecibidos() {
    std::vector<uint8_t> t;
    for (const auto& f : peticiones()) t.push_back(f.type);
    return t;
  }
  bool tomaCambios() {
    auto* filas = norvadb::tVariableModuloModif::doSelect(mdb(), " WHERE leidoControlTralun LIKE %Q ORDER BY %q",
                                                          "0", "dirTralun, idVariableModuloModif");
    m_->cargaListaEnvioParametros(mdb(), *filas);
    for (auto* f : *filas) delete f;
    delete filas;
    return m_->compruebaVariablesModificadas();
  }
  size_t filasModulo() { return cuenta("SELECT * FROM modulo"); }

  std::shared_ptr<rack::CannedModule> rackModulo_;
  std::unique_ptr<tModeloPrueba> m_;
  size_t desde_ = 0;
};

// ---- transitions -------------------------------------------------------------

TEST_F(EstadoModulo, ConstructionStartsInTheStatusReadWithTheConfigurationDue) {
  EXPECT_EQ(m_->getStatus(), kEstadoLeeEstado);
  EXPECT_TRUE(m_->configuracionPendiente);
}

// One step from each state: what it asks the module, where it goes, what it
// stores and which model operations it runs.
TEST_F(EstadoModulo, OneStepFromEachState) {
  struct Caso {
    const char* nombre;
    int tipo;                  // type code of the model (37: alarms in place of status)
    const char* unidad;        // unit model
    int desde;                 // state before the step
    bool modificaciones;       // a change of the model's own is pending
    bool configuracionDue;     // the configuration must be read
    bool infoPrograma;         // a program-information read is due
    int mapeo;                 // answer of the channel-mapping exchange
    bool silencioso;           // the module does not answer
    int resultado;             // of the step
    int hasta;                 // state after the step
    Bytes peticiones;          // frame types the module received (not checked when silent)
    const char* variable;      // stored variable and its value, or null
    const char* valor;
    int filasModulo;           // rows of table modulo after the step (-1: not checked)
    std::vector<std::string> llamadas;
    const char* linea;         // a log line, or null
  };
  const char* const X = "KRO-XXX";
  const char* const K310 = "KRO-310";
  const Caso casos[] = {
      {"status answered, saved", 7, X, kEstadoLeeEstado, false, true, false, 0, false,
       1, kEstadoLeeConfiguracion, {0}, "PRU_1", "11", 1, {}, nullptr},
      {"status unanswered stays", 7, X, kEstadoLeeEstado, false, true, false, 0, true,
       0, kEstadoLeeEstado, {}, nullptr, nullptr, 0, {}, nullptr},
      {"type 37: status goes to the alarm read without traffic", 37, X, kEstadoLeeEstado, false, true, false, 0,
       false, 1, kEstadoLeeAlarmas, {}, nullptr, nullptr, -1, {}, nullptr},
      {"alarms answered", 37, X, kEstadoLeeAlarmas, false, true, false, 0, false,
       1, kEstadoLeeConfiguracion, {2}, "PRU_3", "33", -1, {}, nullptr},
      {"alarms unanswered stay", 37, X, kEstadoLeeAlarmas, false, true, false, 0, true,
       0, kEstadoLeeAlarmas, {}, nullptr, nullptr, -1, {}, nullptr},
      {"configuration failed, KRO-310", 7, K310, kEstadoLeeConfiguracion, false, true, false, 0, true,
       0, kEstadoMapeoCanales, {}, nullptr, nullptr, -1, {}, nullptr},
      {"configuration failed, other unit", 7, X, kEstadoLeeConfiguracion, false, true, false, 0, true,
       0, kEstadoInfoPrograma, {}, nullptr, nullptr, -1, {}, nullptr},
      // The read's own move wins over the changes.
      {"configuration answered on KRO-310 with changes", 7, K310, kEstadoLeeConfiguracion, true, true, false, 0,
       false, 1, kEstadoMapeoCanales, {1}, "PRU_2", "22", -1, {}, nullptr},
      {"configuration not needed on KRO-310", 7, K310, kEstadoLeeConfiguracion, false, false, false, 0, false,
       1, kEstadoMapeoCanales, {}, nullptr, nullptr, -1, {}, nullptr},
      {"configuration read, changes to send", 7, X, kEstadoLeeConfiguracion, true, true, false, 0, false,
       1, kEstadoEnvio, {1}, nullptr, nullptr, -1, {}, nullptr},
      {"configuration not needed, changes to send", 7, X, kEstadoLeeConfiguracion, true, false, false, 0, false,
       1, kEstadoEnvio, {}, nullptr, nullptr, -1, {}, nullptr},
      {"configuration read, nothing to send", 7, X, kEstadoLeeConfiguracion, false, true, false, 0, false,
       1, kEstadoServicios, {1}, nullptr, nullptr, -1, {}, nullptr},
      {"configuration not needed, nothing to send", 7, X, kEstadoLeeConfiguracion, false, false, false, 0, false,
       1, kEstadoServicios, {}, nullptr, nullptr, -1, {}, nullptr},
      {"channel mapping not ready", 7, X, kEstadoMapeoCanales, true, true, false, 2, false,
       1, kEstadoInfoPrograma, {}, nullptr, nullptr, -1, {"mapeo"}, nullptr},
      {"channel mapping failed", 7, X, kEstadoMapeoCanales, true, true, false, 0, false,
       0, kEstadoInfoPrograma, {}, nullptr, nullptr, -1, {"mapeo"}, nullptr},
      // Nothing to read counts as success.
      {"program information, nothing due", 7, X, kEstadoInfoPrograma, false, true, false, 0, false,
       1, kEstadoLeeEstado, {}, nullptr, nullptr, -1, {}, nullptr},
      {"program information unanswered", 7, X, kEstadoInfoPrograma, false, true, true, 0, true,
       0, kEstadoLeeEstado, {}, nullptr, nullptr, -1, {}, nullptr},
      {"services", 7, X, kEstadoServicios, false, true, false, 0, false,
       1, kEstadoInfoPrograma, {}, nullptr, nullptr, -1, {"servicios"}, nullptr},
      {"idle", 7, X, kEstadoInactivo, false, true, false, 0, false,
       0, kEstadoInactivo, {}, nullptr, nullptr, -1, {}, nullptr},
      {"unknown state", 7, X, 42, false, true, false, 0, false,
       0, 42, {}, nullptr, nullptr, -1, {}, "enviaSiguienteMensaje: Warning: Unknown module status"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    crea(c.tipo);
    rack_->clearFaults();
    moduloDb_->exec("DELETE FROM modulo");
    moduloDb_->exec("DELETE FROM variableModulo");
    modeloUnidad(c.unidad);
    m_->configuracionPendiente = c.configuracionDue;
    m_->infoProgramaPendiente = c.infoPrograma;
    m_->resultadoMapeo = c.mapeo;
    en(c.desde, c.modificaciones);
    if (c.silencioso) silencio();
    olvidaPeticiones();
    log_.clear();
    EXPECT_EQ(paso(), c.resultado);
    EXPECT_EQ(m_->getStatus(), c.hasta);
    if (!c.silencioso) {
      EXPECT_EQ(tiposRecibidos(), c.peticiones);
    }
    if (c.variable != nullptr) {
      EXPECT_EQ(valorEnTabla(kDir, c.variable), c.valor);
    }
    if (c.filasModulo >= 0) {
      EXPECT_EQ(filasModulo(), size_t(c.filasModulo));
    }
    EXPECT_EQ(m_->llamadas, c.llamadas);
    if (c.linea != nullptr) {
      EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
    }
  }
  // None of these steps queued a channel-mapping notice.
  EXPECT_EQ(cuenta("SELECT * FROM ordenEnvioTrapChannelMapping"), 0u);
}

TEST_F(EstadoModulo, ChannelMappingReadyGoesToSendOrProgramInformation) {
  m_->anyadeCanal(101);
  m_->resultadoMapeo = 1;
  en(kEstadoMapeoCanales, true);
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(m_->getStatus(), kEstadoEnvio);
  // The map is stored and the notices queued.
  EXPECT_EQ(cuenta("SELECT * FROM ServiciosSalida WHERE SID = 101"), 1u);
  EXPECT_EQ(cuenta("SELECT * FROM ordenEnvioTrapChannelMapping"), 1u);
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif WHERE idTipoVariableModulo = 'TRANSITEMS'"), 1u);

  m_->canalesPendientes = true;
  en(kEstadoMapeoCanales, false);
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(m_->getStatus(), kEstadoInfoPrograma);
  EXPECT_EQ(cuenta("SELECT * FROM ordenEnvioTrapChannelMapping"), 2u);
}

TEST_F(EstadoModulo, SpecialStateLeavesOnlyWithTheModelsConsent) {
  en(kEstadoEspecial);
  m_->saleEstadoEspecial = false;
  m_->resultadoEspecial = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(paso(), 0);
    EXPECT_EQ(m_->getStatus(), kEstadoEspecial);
  }
  m_->setStatus(kEstadoEnvio);
  EXPECT_EQ(m_->getStatus(), kEstadoEspecial);
  EXPECT_EQ(std::count(m_->llamadas.begin(), m_->llamadas.end(), "especial"), 2);
  EXPECT_EQ(clock_->sleepSeconds(), (std::vector<uint64_t>{1, 1}));

  m_->saleEstadoEspecial = true;
  m_->resultadoEspecial = 1;
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(m_->getStatus(), kEstadoLeeEstado);
}

TEST_F(EstadoModulo, SendStateSucceedsAndReturnsToStatus) {
  encola(kDir, "PRU_2", "22");
  ASSERT_TRUE(tomaCambios());
  EXPECT_EQ(m_->getStatus(), kEstadoEnvio);
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(m_->getStatus(), kEstadoLeeEstado);
  EXPECT_EQ(m_->llamadas, (std::vector<std::string>{"cambio PRU_2=22", "envio"}));
  // Re-read of status and configuration; the change is confirmed and gone.
  EXPECT_EQ(tiposRecibidos(), (Bytes{0, 1}));
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
  EXPECT_EQ(clock_->sleepSeconds(), (std::vector<uint64_t>{1}));
}

TEST_F(EstadoModulo, SendStateFailuresStayInTheSendState) {
  struct Caso {
    const char* nombre;
    std::function<void()> prepara;
    const char* linea;
  };
  const Caso casos[] = {
      {"send", [this] { m_->resultadoEnvio = 0; }, "enviaSiguienteMensaje: Error sendig changes to module 5"},
      {"reset",
       [this] {
         encola(kDir, "RESET_SOFT", "1");
         rackModulo_->setCommandAnswer(9, {8});  // echoes another code
       },
       "enviaSiguienteMensaje: Error sendig reset to module 5"},
      {"led",
       [this] {
         encola(kDir, "LED_ON_OFF", "1");
         silencio();  // the order goes unanswered
       },
       "enviaSiguienteMensaje: ERROR ENVIANDO LED ON/OFF A MODULO 5"},
      {"re-read", [this] { silencio(); },
       "enviaSiguienteMensaje: Error reading module status after module parameter changes, in module 5"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    crea(7);
    rack_->clearFaults();
    moduloDb_->exec("DELETE FROM variableModuloModif");
    encola(kDir, "PRU_2", "99");
    c.prepara();
    ASSERT_TRUE(tomaCambios());
    olvidaPeticiones();
    log_.clear();
    EXPECT_EQ(paso(), 0);
    EXPECT_EQ(m_->getStatus(), kEstadoEnvio);
    EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
    // The configuration is not read back after a failed step.
    for (const auto& f : peticiones()) {
      EXPECT_NE(f.type, 1);
    }
    // The attempt was counted: the change is still pending, once.
    EXPECT_TRUE(m_->compruebaVariablesModificadas());
  }
}

TEST_F(EstadoModulo, UnconfirmedChangeIsDroppedAfterTheFourthSendCycle) {
  encola(kDir, "PRU_9", "1");  // the module never reports PRU_9
  ASSERT_TRUE(tomaCambios());
  for (int ciclo = 1; ciclo <= 4; ++ciclo) {
    ASSERT_TRUE(m_->compruebaVariablesModificadas()) << ciclo;
    EXPECT_EQ(paso(), 1);
  }
  EXPECT_FALSE(m_->compruebaVariablesModificadas());
  EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 0u);
  EXPECT_TRUE(log_.contains("variableModificada PRU_9 eliminada tras numero_max_intentos_envio"));
}

// A change handed over in a send step whose end a confirmation before it
// cut short waits for the next step's end: that step, in the send state
// whatever the change, hands it nothing, and its re-read and end judge it.
TEST_F(EstadoModulo, AChangeSentBehindAConfirmationIsJudgedByTheNextStepWithoutBeingHandedOverAgain) {
  struct Caso {
    const char* id;                     // sorts after AAA_1, confirmed at the first step's end
    std::vector<std::string> llamadas;  // of the model, both steps
    int estadoFinal;                    // after the check that follows the second step
    size_t filas;                       // left in the queue
  } casos[] = {
      {"ZOX9_78", {"cambio AAA_1=5", "cambio ZOX9_78=1", "envio", "envio"}, kEstadoLeeEstado, 0},
      // Never confirmed: judged once without a send, then retried as ever,
      // through the special step.
      {"ACC_COND", {"cambio AAA_1=5", "cambio ACC_COND=1", "envio", "envio"}, kEstadoEspecial, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.id);
    crea(7);
    for (const char* tabla : {"variableModuloModif", "modulo", "variableModulo"})
      moduloDb_->exec(std::string("DELETE FROM ") + tabla);
    m_->setValorVariable("AAA_1", "5");
    encola(kDir, "AAA_1", "5");
    encola(kDir, c.id, "1");
    ASSERT_TRUE(tomaCambios());
    ASSERT_EQ(m_->getStatus(), kEstadoEnvio);
    EXPECT_EQ(paso(), 1);
    EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), 1u);
    ASSERT_TRUE(m_->compruebaVariablesModificadas());
    EXPECT_EQ(m_->getStatus(), kEstadoEnvio);
    EXPECT_EQ(paso(), 1);
    EXPECT_EQ(m_->llamadas, c.llamadas);
    EXPECT_EQ(m_->compruebaVariablesModificadas(), c.filas != 0);
    EXPECT_EQ(m_->getStatus(), c.estadoFinal);
    EXPECT_EQ(cuenta("SELECT * FROM variableModuloModif"), c.filas);
  }
}

TEST_F(EstadoModulo, PendingChangesDivertTheModule) {
  const std::pair<const char*, int> casos[] = {
      {"ACC_COND", kEstadoEspecial}, {"ACC_COND_XML", kEstadoEspecial}, {"PRU_2", kEstadoEnvio}};
  for (auto [id, destino] : casos) {
    crea(7);
    m_->setStatus(kEstadoServicios);
    encola(kDir, id, "1");
    EXPECT_TRUE(tomaCambios()) << id;
    EXPECT_EQ(m_->getStatus(), destino) << id;
    moduloDb_->exec("DELETE FROM variableModuloModif");
  }
}

TEST_F(EstadoModulo, FinishedChangesLeaveTheStateAlone) {
  encola(kDir, "PRU_RECHAZA", "1");
  ASSERT_TRUE(tomaCambios());
  paso();  // refused: finished at once
  m_->setStatus(kEstadoServicios);
  EXPECT_FALSE(m_->compruebaVariablesModificadas());
  EXPECT_EQ(m_->getStatus(), kEstadoServicios);
  // A change of the model's own counts without moving the state.
  m_->hayModificacionesModelo = true;
  EXPECT_TRUE(m_->compruebaVariablesModificadas());
  EXPECT_EQ(m_->getStatus(), kEstadoServicios);
}

// ---- idle cycles of a KOP module ----------------------------------------------

class CicloKop : public banco::BancoModulos {
 protected:
  void SetUp() override {
    BancoModulos::SetUp();
    rackKop_ = std::make_shared<rack::models::KopModule>(kDir);
    rack_->addModule(rackKop_);
    kop_ = std::make_unique<tKOP>(&puerto_, kDir, 8);
    mensaje rx{};
    ASSERT_EQ(kop_->enviaPeticion(&puerto_, kDir, 4, &rx), 1);
    kop_->cargaIdentificacion(&rx, mdb(), cdb());
  }
  std::shared_ptr<rack::models::KopModule> rackKop_;
  std::unique_ptr<tKOP> kop_;
};

TEST_F(CicloKop, OtherUnitCycleStatusConfigurationServicesProgramInformation) {
  modeloUnidad("KRO-XXX");
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoLeeConfiguracion);
  EXPECT_EQ(cuenta("SELECT * FROM modulo WHERE idModulo = 5 AND idTipoModuloTralun = 8 AND modelo = 'KOP-200'"),
            1u);
  EXPECT_EQ(valorEnTabla(kDir, "KOP_24"), "0");
  EXPECT_EQ(valorEnTabla(kDir, "KOP_10"), "<none>");

  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoServicios);
  EXPECT_EQ(valorEnTabla(kDir, "KOP_10"), "12550");

  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoInfoPrograma);
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoLeeEstado);

  // Unchanged values write nothing on the next pass.
  moduloDb_->clearStatements();
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  for (const auto& s : moduloDb_->statements()) {
    EXPECT_EQ(s.find("UPDATE"), std::string::npos) << s;
    EXPECT_EQ(s.find("INSERT"), std::string::npos) << s;
  }
  // Within 180 s the configuration is not read again.
  rackKop_->clearRequests();
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoServicios);
  EXPECT_EQ(rackKop_->countOfType(1), 0u);
}

TEST_F(CicloKop, Kro310CycleStatusConfigurationChannelMappingProgramInformation) {
  modeloUnidad("KRO-310");
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoLeeConfiguracion);
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoMapeoCanales);
  EXPECT_EQ(valorEnTabla(kDir, "KOP_10"), "12550");
  // The KOP model has no channel mapping of its own: the step fails and moves on.
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 0);
  EXPECT_EQ(kop_->getStatus(), kEstadoInfoPrograma);
  EXPECT_TRUE(log_.contains("Error getting channel mapping command in module 5"));
  EXPECT_EQ(cuenta("SELECT * FROM ordenEnvioTrapChannelMapping"), 0u);
  EXPECT_EQ(kop_->enviaSiguienteMensaje(nullptr, mdb(), cdb()), 1);
  EXPECT_EQ(kop_->getStatus(), kEstadoLeeEstado);
}

}  // namespace
