// The family's reading of identification, status and configuration in the
// object: base fields, the SI flags of TSID and ONID, the soft reset of a
// critical error on a "KRO-310" unit, and the special state's exits.
#include "banco_morvel.h"

using namespace norva_modules;

namespace morveltest {
namespace {

using Modulo = rack::models::MorvelModule;

class LecturaMorvel : public BancoMorvel {};

TEST_F(LecturaMorvel, IdentificationFillsTheBaseAndSubModel40IsTheSameModule) {
  crea<tMorvel>();
  const Bytes id = Modulo::identification(21, 14, 0x0152, 0x02, "ZOX9", 3, 0x0102, 0x0304, 0x01);
  identificacion(id);
  mensaje m = respuesta(id);
  EXPECT_TRUE(objeto_->esMismaIdentificacion(&m));
  EXPECT_EQ(objeto_->getIdentificacion().hwDisponibles, 1);
  EXPECT_NE(avisos_.find("WARNING!!!!!!!! pasaIdentificacionAVariables() para tipoModuloTralun 21 no definido!!!!"),
            std::string::npos);
  // Only the firmware differs: another identification.
  mensaje otra = respuesta(Modulo::identification(21, 14, 0x0153, 0x02, "ZOX9"));
  EXPECT_FALSE(objeto_->esMismaIdentificacion(&otra));

  const Bytes id40 = Modulo::identification(21, 40, 0x0100, 0, "X");
  identificacion(id40);
  EXPECT_EQ(objeto_->getIdentificacion().subtipo, 0u);
  mensaje m40 = respuesta(id40);
  EXPECT_TRUE(objeto_->esMismaIdentificacion(&m40)) << "the raw 40 compared with the stored 0";
}

TEST_F(LecturaMorvel, TsidAndOnidChangesRaiseTheSiFlags) {
  identificacion(Modulo::identification(21, 0, 0x0100, 0, "KEL"));
  auto cfg = [](uint16_t onid, uint16_t tsid) {
    Bytes d(19, 0);
    d[21 - 6] = uint8_t(onid >> 8), d[22 - 6] = uint8_t(onid);
    d[23 - 6] = uint8_t(tsid >> 8), d[24 - 6] = uint8_t(tsid);
    return d;
  };
  EXPECT_EQ(objeto_->getSiCambiado(), 1);  // from construction
  EXPECT_EQ(objeto_->getSiPendiente(), 0);
  configuracion(cfg(0, 0));
  EXPECT_EQ(objeto_->getSiPendiente(), 0) << "unchanged TSID and ONID";
  configuracion(cfg(1, 0));
  EXPECT_EQ(objeto_->getSiPendiente(), 1) << "ONID changed";
  // TSID alone on a fresh object.
  crea<tKEL>();
  identificacion(Modulo::identification(21, 0, 0x0100, 0, "KEL"));
  configuracion(cfg(0, 2));
  EXPECT_EQ(objeto_->getSiPendiente(), 1) << "TSID changed";
  EXPECT_EQ(objeto_->getSiCambiado(), 1);
  EXPECT_EQ(objeto_->getConfiguracion().tsid, 2u);
}

TEST_F(LecturaMorvel, StatusChangesAskForServicesAndACriticalErrorForASoftReset) {
  modeloUnidad("KRO-310");
  crea<tMorvel>();
  identificacion(Modulo::identification(21, 14, 0x0100, 0, "ZOX9"));
  // Class 1, kind 2: four bytes at 11, flags at 15, detailed at 16-19.
  auto st = [](uint8_t flags, uint32_t detallado) {
    Bytes d(14, 0);
    d[0] = 0x01;
    d[15 - 6] = flags;
    d[16 - 6] = uint8_t(detallado >> 24), d[17 - 6] = uint8_t(detallado >> 16);
    d[18 - 6] = uint8_t(detallado >> 8), d[19 - 6] = uint8_t(detallado);
    return d;
  };
  estado(st(0x01, 0x80));  // bit 7 only: cleared, healthy
  EXPECT_EQ(objeto_->getAvisoServicios(), 1);
  EXPECT_EQ(objeto_->getEstado().detallado, 0u);
  EXPECT_FALSE(objeto_->hayResetSoftPendiente());

  estado(st(0, 0x00010000));  // a critical bit, 0 s after the healthy one
  EXPECT_TRUE(log_.contains("ZOX is reporting a critical error"));
  EXPECT_FALSE(objeto_->hayResetSoftPendiente());
  reloj_.advance(121);
  estado(st(0, 0x00010000));
  EXPECT_TRUE(log_.contains("ZOX could not recover the critical error. A soft reset will be sent to the ZOX."));
  EXPECT_TRUE(objeto_->hayResetSoftPendiente());
  // The modified flag survives the base's reset, so the send state runs.
  EXPECT_TRUE(objeto_->compruebaVariablesModificadas());
  EXPECT_TRUE(objeto_->getHayModificaciones());

  // The send state sends the reset (code 7) and lets the flag go.
  objeto_->setStatus(kEstadoEnvio);
  modulo_->clearRequests();
  paso();
  EXPECT_FALSE(objeto_->hayResetSoftPendiente());
  bool reset = false;
  for (const Bytes& c : modulo_->commands()) reset = reset || c.at(0) == 7;
  EXPECT_TRUE(reset);
  paso();  // a later send finds nothing left
  objeto_->enviaParametrosModificados(nullptr, nullptr, nullptr);
  EXPECT_FALSE(objeto_->compruebaVariablesModificadas());

  // Within 120 s of the reset no new one is asked.
  reloj_.advance(60);
  estado(st(0, 0x00010000));
  EXPECT_FALSE(objeto_->hayResetSoftPendiente());
}

TEST_F(LecturaMorvel, SpecialStateExits) {
  // An ACC_COND change that KEL does not take: state 6 with nothing pending
  // ends at once.
  testing::internal::CaptureStderr();
  objeto_->setStatus(kEstadoEspecial);
  paso();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);

  // A conditional-access order holds the state until sent or 61 s passed.
  crea<tMorvel>();
  ASSERT_EQ(objeto_->recibidaOrdenAccesoCondicional("1", 1), 1);
  EXPECT_EQ(objeto_->getStatus(), kEstadoEspecial);
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionAccesoCondicionalXML);
  objeto_->setStatus(kEstadoLeeEstado);
  EXPECT_EQ(objeto_->getStatus(), kEstadoEspecial);
  reloj_.advance(61);
  objeto_->setStatus(kEstadoLeeEstado);
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

TEST_F(LecturaMorvel, TimersOfConfigurationChannelMapAndServices) {
  EXPECT_TRUE(objeto_->compruebaCaducidad());  // nothing read yet
  mensaje m = respuesta(Bytes(19, 0));
  testing::internal::CaptureStderr();
  objeto_->cargaConfiguracion(&m);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(objeto_->compruebaCaducidad()) << "no read time stamp: more than 180 s";

  // The service list: reload after 300 s, as an items transfer (kind 1).
  EXPECT_EQ(objeto_->needsCargaServicios(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionTransferenciaItems);
  EXPECT_EQ(objeto_->getStatus(), kEstadoEspecial);
  EXPECT_EQ(objeto_->needsCargaServicios(nullptr, nullptr, nullptr), 0);
  // This build carries no items exchange: the special step drops the action
  // and the module goes back to its poll.
  paso();
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

}  // namespace
}  // namespace morveltest
