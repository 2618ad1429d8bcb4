// Pay-per-view and service notices of a receiver on the simulated rack: the
// alarm word's events asked in detail in the special state, the changed
// event and permit lists read and published, failures repeated.
#include "banco_rvz620.h"

using namespace norva_modules;

namespace rvztest {
namespace {

using Bytes = std::vector<uint8_t>;

class PPVRvz620 : public BancoRvz620 {
 protected:
  // The module reports `palabra` in its status; the status step puts the
  // object in the special state for it.
  void avisa(uint16_t palabra) {
    modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c', 0x00, uint8_t(palabra), uint8_t(palabra >> 8)});
    objeto_->setStatus(kEstadoLeeEstado);
    paso();
    ASSERT_EQ(objeto_->status, kEstadoEspecial);
    modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00});
    modulo_->clearRequests();
  }
  std::string alias(const char* variable) {
    const tVariableRegistro* v = objeto_->getVariable(variable);
    return v != nullptr && v->alias != nullptr ? v->alias : "<none>";
  }
};

TEST_F(PPVRvz620, ChangedListsAreReadAndPublishedAsHexAndVersions) {
  Bytes eventos{0x04};
  for (int i = 0; i < 600; ++i) eventos.push_back(uint8_t(i * 7));
  modulo_->setDetail(7, {1, 0x03, 0x04, 0x09});
  modulo_->setInformation(10, eventos);
  modulo_->setInformation(11, {0x09, 0x0c, 0xfe});
  avisa(0x0100);
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 7}, {0x83, 10}, {0x83, 11}}));
  std::string hex;
  char par[3];
  for (uint8_t b : eventos) {
    std::snprintf(par, sizeof par, "%02X", b);
    hex += par;
  }
  EXPECT_EQ(objeto_->getValorVariable("INFO_PPV_D+"), hex);
  EXPECT_EQ(objeto_->getValorVariable("V_INFO_PPV_D+"), "4");
  EXPECT_EQ(objeto_->getValorVariable("PERM_PPV_D+"), "090CFE");
  EXPECT_EQ(objeto_->getValorVariable("V_PERM_PPV_D+"), "9");
  EXPECT_EQ(alias("INFO_PPV_D+"), "INFO_PPV_D+");
  EXPECT_EQ(alias("PERM_PPV_D+"), "PERM_PPV_D+");
  EXPECT_EQ(alias("V_INFO_PPV_D+"), "<none>");
  EXPECT_EQ(objeto_->palabraAlarmas, 0u);
  EXPECT_EQ(objeto_->eventosPPVPendientes, 0);
  EXPECT_EQ(objeto_->permisosPPVPendientes, 0);
  EXPECT_NE(objeto_->status, kEstadoEspecial);

  // The same versions again, flags set: nothing is read.
  avisa(0x0100);
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 7}}));

  // A first notice that announces version 0xFF raises nothing either.
  objeto_->versionEventosPPV = 0xFF;
  modulo_->setDetail(7, {1, 0x01, 0xFF, 0x09});
  avisa(0x0100);
  paso();
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 7}}));
}

TEST_F(PPVRvz620, ResetServiceAndNoticeBits) {
  // Reset and notice together: both in one call.
  modulo_->setDetail(7, {1, 0x02, 0x00, 0x05});
  modulo_->setInformation(11, {0x05});
  avisa(0x0101);
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(objeto_->getValorVariable("RVZ_M_SINT"), "02");
  EXPECT_EQ(alias("RVZ_M_SINT"), "RVZ_M_SINT");
  EXPECT_EQ(objeto_->getValorVariable("PID_PPV_D+"), "0");
  EXPECT_EQ(objeto_->getValorVariable("OPERADOR_PPV_D+"), "0");
  EXPECT_EQ(objeto_->getValorVariable("OSD_DATA"), "0");
  EXPECT_EQ(objeto_->modoPPVOSD, 2);
  EXPECT_EQ(objeto_->getValorVariable("V_PERM_PPV_D+"), "5");
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 7}, {0x83, 11}}));

  // Notice and service bits: only the notice is asked, and the word clears.
  modulo_->setDetail(7, {0});
  avisa(0x0120);
  paso();
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 7}}));
  EXPECT_EQ(objeto_->palabraAlarmas, 0u);

  struct Caso {
    Bytes detalle;
    std::string id;
    uint8_t modo;
  } casos[] = {
      {{2, 0, 0, 0, 0, 0, 0, 0x34, 0x12}, "1234", 2},
      {{1}, "0", 1},
      {{2, 0, 0, 0, 0, 0, 0, 0x34}, "0", 2},  // too short for the identification: kept
      {{2, 0, 0, 0, 0, 0, 0, 0x0B, 0x00}, "000B", 2},
  };
  for (const Caso& c : casos) {
    modulo_->setDetail(4, c.detalle);
    // The service bit alone calls for the special state only on a
    // pay-per-view module that asked for it.
    objeto_->ppvActivo = 1;
    objeto_->peticionEspecial = true;
    avisa(0x0020);
    EXPECT_EQ(paso(), 1);
    EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 4}}));
    EXPECT_EQ(objeto_->getValorVariable("ID_SERVICE"), c.id);
    EXPECT_EQ(objeto_->modoPPVOSD, c.modo);
  }
  EXPECT_EQ(alias("ID_SERVICE"), "ID_SERVICE");
}

TEST_F(PPVRvz620, FailedRequestsAreRepeated) {
  // A refused notice request keeps the word and the special state.
  modulo_->setWrongEcho(0x24, 0x00);
  avisa(0x0100);
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(objeto_->palabraAlarmas, 0x0100u);
  EXPECT_EQ(objeto_->status, kEstadoEspecial);
  modulo_->clearWrongEcho(0x24);

  // A list that cannot be read stays pending.
  modulo_->setDetail(7, {1, 0x01, 0x03, 0x00});
  modulo_->setWrongEcho(0x83, 0x00);
  EXPECT_EQ(paso(), 0);
  EXPECT_EQ(objeto_->eventosPPVPendientes, 1);
  EXPECT_EQ(objeto_->versionEventosPPV, 0xFF);
  EXPECT_EQ(objeto_->getValorVariable("INFO_PPV_D+"), "");
  // An empty list is no list either.
  modulo_->clearWrongEcho(0x83);
  EXPECT_EQ(objeto_->enviaPeticionInfoPPV_DPlus(&puerto_), 0);
  EXPECT_EQ(objeto_->eventosPPVPendientes, 1);

  // With nothing pending in the word the step does nothing.
  objeto_->palabraAlarmas = 0;
  modulo_->clearRequests();
  EXPECT_EQ(objeto_->enviaSiguienteMensaje_especialTipoModulo(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(modulo_->requests().empty());
}

}  // namespace
}  // namespace rvztest
