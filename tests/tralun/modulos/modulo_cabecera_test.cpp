// Construction, state and the default virtual operations of the base class.
#include <gtest/gtest.h>

#include <type_traits>

#include "modelo_prueba.h"

namespace modtest {
namespace {

using namespace norva_modules;

// The second constructor argument comes back as getDirTralun and the third as
// getIdTipoModuloTralun; the rest pins what a module reports before any step: the expiry and
// channel-mapping checks pass, it is saved but not registered in the database, and the four
// optional features checked here are off.
TEST(ModuloCabecera, AFreshModuleStartsWithTheStatusReadAndAConfigurationDue) {
  tModeloPrueba m(nullptr, 0x123456, 21);
  EXPECT_EQ(m.getStatus(), kEstadoLeeEstado);
  EXPECT_EQ(m.getDirTralun(), 0x123456);
  EXPECT_EQ(m.getIdTipoModuloTralun(), 21);
  EXPECT_TRUE(m.compruebaCaducidad());
  EXPECT_TRUE(m.compruebaMapeoCanales());
  EXPECT_TRUE(m.estaGuardado());
  EXPECT_FALSE(m.estaRegistradoEnBD());
  EXPECT_FALSE(m.compruebaTemporizadorEstado() || m.tieneInfoAudios() || m.tieneInfoSubtitulos() ||
               m.tieneAutoIdioma());
  EXPECT_EQ(m.getModoCrc(), 0u);
  EXPECT_EQ(m.getModoZonaHoraria(), 0);
  EXPECT_TRUE(m.getMapaCanales().empty());
}

TEST(ModuloCabecera, TheSpecialStateIsLeftOnlyWithTheModelsConsent) {
  tModeloPrueba m(nullptr, 1);
  m.setStatus(kEstadoEspecial);
  m.saleEstadoEspecial = false;
  // While the model withholds consent, each of states 0, 1, 7 and 8 is refused, and the state
  // stays special.
  for (int e : {0, 1, 7, 8}) {
    m.setStatus(e);
    EXPECT_EQ(m.getStatus(), kEstadoEspecial);
  }
  m.saleEstadoEspecial = true;
  // With consent, the move to the send state is taken at once.
  m.setStatus(kEstadoEnvio);
  EXPECT_EQ(m.getStatus(), kEstadoEnvio);
  // Consent is withdrawn again, but the module has already left the special state, so the next
  // change is not held back.
  m.saleEstadoEspecial = false;
  m.setStatus(kEstadoLeeConfiguracion);  // only state 6 asks the model
  EXPECT_EQ(m.getStatus(), kEstadoLeeConfiguracion);
}

TEST(ModuloCabecera, PurgeRemovesOnlyFinishedEntries) {
  tModeloPrueba m(nullptr, 1);
  // On an empty list the purge already reports 1.
  EXPECT_EQ(m.purgaListaEnvio(), 1);
  for (const char* id : {"A", "B", "C"}) m.listaEnvio[id] = std::make_unique<tCambioPendiente>();
  m.listaEnvio["A"]->hecho = true;
  m.listaEnvio["C"]->hecho = true;
  // B is held back rather than finished, so it is the one entry left; the purge returns 1 here
  // just as it did with nothing to remove.
  m.listaEnvio["B"]->retenido = true;
  EXPECT_EQ(m.purgaListaEnvio(), 1);
  ASSERT_EQ(m.listaEnvio.size(), 1u);
  EXPECT_EQ(m.listaEnvio.begin()->first, "B");
}

TEST(ModuloCabecera, BothMapSlotsReturnTheChannelMap) {
  tModeloPrueba m(nullptr, 1);
  m.mapaCanales[100].LCN = 7;
  EXPECT_EQ(m.getMapaCanales().at(100).LCN, 7);
  EXPECT_EQ(m.getMapaServicios().at(100).LCN, 7);
  // Read in place and read-only: the slots show the module's map as it is
  // now, and nobody changes it through them.
  static_assert(std::is_const_v<std::remove_reference_t<decltype(m.getMapaCanales())>>);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(m.getMapaServicios())>>);
  m.mapaCanales[100].LCN = 9;
  EXPECT_EQ(m.getMapaCanales().at(100).LCN, 9);
  EXPECT_EQ(m.getMapaServicios().at(100).LCN, 9);
}

TEST(ModuloCabecera, NeutralSlotDefaults) {
  tModeloPrueba m(nullptr, 1);
  EXPECT_EQ(m.getFrecuencia() + m.getModulacion() + m.getSymbolRate() + m.getTSID() + m.getONID() + m.getNID() +
                m.getParametrosDVBT() + m.getInfoSalida6() + m.getModoSDT() + m.headendControl(nullptr, nullptr),
            0);
  EXPECT_FALSE(m.admiteTablasSI() || m.getRegenerarSDT() || m.getEnvioMapaCanales() || m.esperaMapeoCanales() ||
               m.compruebaCambioConfiguracion());
  EXPECT_EQ(m.getCodigoResetCam(), 0);
  // Unlike the other flags checked here, getListaIdiomas defaults to true.
  EXPECT_TRUE(m.getListaIdiomas());
  EXPECT_EQ(m.compruebaPais(nullptr, "ESP"), 0);
  // The qualified call runs the base class's channel_mapping_sky without virtual dispatch, so any
  // override in tModeloPrueba is bypassed and the base default of 0 is what gets checked.
  EXPECT_EQ(m.tModuloCabecera::channel_mapping_sky(nullptr, nullptr, 0), 0);
}

TEST(ModuloCabecera, TheDefaultSpecialDialogueReportsItselfAndSucceeds) {
  tModeloPrueba m(nullptr, 42);
  testing::internal::CaptureStderr();
  // The message names the module by its second constructor argument, 42, and the call still
  // returns 1, so the missing dialogue counts as success.
  EXPECT_EQ(m.enviaSiguienteMensaje_especialTipoModulo(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "enviaSiguienteMensaje_especialTipoModulo no definido para el modulo 42\n");
}

TEST(ModuloCabecera, OrdersAreTakenAndOtherNamesGoToTheModel) {
  tModeloPrueba m(nullptr, 1);
  m.variablesConocidas["KOP_12"] = true;
  // LED_ON_OFF, RESET_SOFT and RESET_CAM are taken by the base class itself: each call returns
  // true and records its value.
  EXPECT_TRUE(m.cargaOrden("LED_ON_OFF", "1"));
  EXPECT_TRUE(m.ordenLedPendiente);
  EXPECT_EQ(m.valorLed, 1);
  // A value that is not a number still queues the reset, with the value read as 0.
  EXPECT_TRUE(m.cargaOrden("RESET_SOFT", "abc"));
  EXPECT_TRUE(m.ordenResetSoftPendiente);
  EXPECT_EQ(m.valorResetSoft, 0);
  EXPECT_TRUE(m.cargaOrden("RESET_CAM", "3"));
  EXPECT_EQ(m.valorResetCam, 3);
  EXPECT_TRUE(m.cargaOrden("KOP_12", "4"));
  // An unknown name is refused with false, yet like the known KOP_12 it is still handed to the
  // model, as cambiosRecibidos shows in call order.
  EXPECT_FALSE(m.cargaOrden("KOP_99", "4"));
  EXPECT_EQ(m.cambiosRecibidos,
            (std::vector<std::pair<std::string, std::string>>{{"KOP_12", "4"}, {"KOP_99", "4"}}));
}

}  // namespace
}  // namespace modtest
