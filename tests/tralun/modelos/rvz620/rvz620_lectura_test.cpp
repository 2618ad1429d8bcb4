// A receiver on the simulated rack: identified, polled through the state
// machine, its answers decoded into the family's fields; popup lists, timers
// and the gate of the special state.
#include "banco_rvz620.h"

#include "db/tModulo.h"

using namespace norva_modules;

namespace rvztest {
namespace {

using Modulo = rack::models::Rvz620Module;

TEST_F(BancoRvz620, IdentificationFillsTheFamilyAndBaseFields) {
  modulo_->setIdentification(Modulo::identification(kTipo, 2, 0x0303, 0x0152, "AB12", "KAB-SAT", 0x0104, 4));
  identifica();
  EXPECT_EQ(objeto_->modelo, "KAB-SAT");
  EXPECT_EQ(objeto_->idModelo, 2);
  EXPECT_EQ(objeto_->numSerie, "AB12");
  EXPECT_EQ(objeto_->strFirmware, "03.03");
  EXPECT_EQ(objeto_->strBios, "01.82");
  EXPECT_EQ(objeto_->strFPGA, "01.04");
  EXPECT_EQ(objeto_->nivelIdentificacion, 4u);
  EXPECT_EQ(objeto_->identificaciones, 1);
  mensaje rx{};
  ASSERT_EQ(objeto_->enviaPeticion(&puerto_, kDireccion, 4, &rx), 1);
  EXPECT_TRUE(objeto_->esMismaIdentificacion(&rx));

  // Without a name: the catalogue names the model.
  modulo_->setIdentification(Modulo::identification(kTipo, 1, 0x0200, 0x0100, "AB12", "", 0x0001, 2));
  ASSERT_EQ(objeto_->enviaPeticion(&puerto_, kDireccion, 4, &rx), 1);
  EXPECT_FALSE(objeto_->esMismaIdentificacion(&rx));
  objeto_->cargaIdentificacion(&rx, nullptr, nullptr);
  EXPECT_EQ(objeto_->modelo, "KAB-01");
  EXPECT_EQ(objeto_->nivelIdentificacion, 2u);
}

TEST_F(BancoRvz620, StoredRowRestoresTheIdentification) {
  moduloDb_->exec("INSERT INTO modulo (idTralun, idTipoModuloTralun, idModelo, versionFirmware, versionBios, "
                  "numSerie) VALUES (5, 25, 2, 771, 257, 'SERIAL000001')");
  auto* filas = norvadb::tModulo::doSelect(moduloDb_->handle(), " WHERE idTralun = %Q", "5");
  ASSERT_NE(filas, nullptr);
  ASSERT_EQ(filas->size(), 1u);
  objeto_->cargaConfiguracionBD((*filas)[0]);
  for (auto* f : *filas) delete f;
  delete filas;
  EXPECT_EQ(objeto_->modelo, "KAB-02");
  EXPECT_EQ(objeto_->getVersionFirmware(), 0x0303u);
  // The module at the rack answers the same identification.
  modulo_->setIdentification(Modulo::identification(kTipo, 2, 0x0303, 0x0101, "SERIAL000001", "", 0, 0));
  mensaje rx{};
  ASSERT_EQ(objeto_->enviaPeticion(&puerto_, kDireccion, 4, &rx), 1);
  EXPECT_TRUE(objeto_->esMismaIdentificacion(&rx));
}

// Configuration answer data (from frame byte 6) with frame bytes set.
std::vector<uint8_t> configuracion(const std::map<unsigned, uint8_t>& b, unsigned n = 38) {
  std::vector<uint8_t> d(n, 0);
  for (const auto& [i, v] : b)
    if (i - 6 < n) d[i - 6] = v;
  return d;
}

TEST_F(BancoRvz620, PolledAnswersAreDecodedFieldByField) {
  identifica();
  // Status with the alarm word, then the configuration.
  modulo_->setStatus({0x01, 0x04, 'x', 'y', 'z', 7, 0x00, 0x00});
  ASSERT_EQ(objeto_->status, kEstadoLeeEstado);
  ASSERT_EQ(paso(), 1) << log_.dump();
  EXPECT_EQ(objeto_->statusModulo, 1);
  EXPECT_EQ(objeto_->alarmas, 4);
  EXPECT_EQ(objeto_->statusExtra, 7u);
  EXPECT_EQ(objeto_->estados, 1);

  modulo_->setConfiguration(configuracion({{6, 0x04}, {7, 0x74}, {8, 27}, {9, 0x01}, {10, 0xF4}, {13, 9},
                                           {23, 10}, {24, 100}, {33, 2}, {34, 0x12}, {35, 0x34}, {41, 1},
                                           {42, 1}, {43, 0x05}}));
  ASSERT_EQ(objeto_->status, kEstadoLeeConfiguracion);
  ASSERT_EQ(paso(), 1) << log_.dump();
  const rvz620::Configuracion& c = objeto_->getConfiguracion();
  EXPECT_EQ(c.frecuenciaA, 1140u);
  EXPECT_EQ(c.symbolRateA, 27500u);
  EXPECT_EQ(c.D, 9u);
  EXPECT_EQ(c.nivelJ, 36u);
  EXPECT_EQ(c.K, 100u);
  EXPECT_EQ(c.X, 2);
  EXPECT_EQ(c.Y, 0x1234u);
  EXPECT_EQ(c.Q, 1u);
  EXPECT_EQ(c.R, 0u);
  EXPECT_EQ(c.S, 1u);
  EXPECT_EQ(c.T, 1u);
  EXPECT_EQ(objeto_->getValorVariable("PRU_FA"), "1140");
  EXPECT_FALSE(objeto_->configuracionPendiente);

  // A short answer next: nothing of the long one survives past its N.
  modulo_->setConfiguration({0x04, 0x74});
  objeto_->configuracionPendiente = true;
  objeto_->setStatus(kEstadoLeeConfiguracion);
  ASSERT_EQ(paso(), 1) << log_.dump();
  EXPECT_EQ(c.frecuenciaA, 1140u);
  EXPECT_EQ(c.symbolRateA, 2000u);
  EXPECT_EQ(c.D, 0u);
  EXPECT_EQ(c.nivelJ, 46u);
  EXPECT_EQ(c.K, 0u);
  EXPECT_EQ(c.Y, 0u);
  EXPECT_EQ(c.Q, 0u);
  EXPECT_EQ(c.T, 0u);
  EXPECT_EQ(objeto_->getValorVariable("PRU_K"), "0");
}

// The configuration answer's extended fields (Q, R, S) are read from
// firmware 03.03 on; an older receiver's answer leaves them as they were.
TEST_F(BancoRvz620, ExtendedConfigurationFromFirmware0303On) {
  const struct {
    uint16_t firmware;
    bool extendida;
  } casos[] = {{0x0302, false}, {0x0303, true}, {0x0304, true}, {0x0200, false}, {0x0400, true}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.firmware);
    modulo_->setIdentification(Modulo::identification(kTipo, 2, caso.firmware, 0x0101, "SERIAL000001", "", 0x0104, 4));
    identifica();
    const rvz620::Configuracion& c = objeto_->getConfiguracion();
    const uint32_t antes = c.Q;
    const uint8_t nuevo = antes == 0 ? 1 : 0;
    modulo_->setConfiguration(configuracion({{42, nuevo}}));
    objeto_->configuracionPendiente = true;
    objeto_->setStatus(kEstadoLeeConfiguracion);
    ASSERT_EQ(paso(), 1) << log_.dump();
    EXPECT_EQ(c.Q, caso.extendida ? nuevo : antes);
  }
}

TEST_F(BancoRvz620, ShortStatusKeepsTheAlarmWordAndExtraByte) {
  identifica();
  modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c', 3, 0x02, 0x00});
  ASSERT_EQ(paso(), 1);
  objeto_->setStatus(kEstadoLeeEstado);
  modulo_->setStatus({0x00, 0x01, 'a', 'b', 'c'});
  ASSERT_EQ(paso(), 1);
  EXPECT_EQ(objeto_->statusExtra, 3u);
  EXPECT_EQ(objeto_->getPalabraAlarmas(), 2u);
  EXPECT_EQ(objeto_->alarmas, 1);
}

TEST_F(BancoRvz620, PopupListsAppearAsVariables) {
  identifica();
  modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c'});
  ASSERT_EQ(paso(), 1);
  // The first status publishes the lists, empty.
  for (const char* v : {"POPUP_PROGRAMAS", "POPUP_SUBTITULOS", "POPUP_AUDIO_CANAL", "POPUP_AUTO_LANGUAGE"}) {
    ASSERT_NE(objeto_->getVariable(v), nullptr) << v;
    EXPECT_EQ(objeto_->getValorVariable(v), "") << v;
  }
  EXPECT_FALSE(objeto_->infoProgramaPendiente);
  EXPECT_FALSE(objeto_->infoSubtitulosPendiente);

  objeto_->infoAutoIdiomaPendiente = true;
  EXPECT_TRUE(objeto_->getListaIdiomas());
  EXPECT_FALSE(objeto_->infoAutoIdiomaPendiente);
  const std::string idiomas = objeto_->getValorVariable("POPUP_AUTO_LANGUAGE");
  EXPECT_EQ(idiomas,
            "Arabic0x00Basque0x00Bulgarian0x00Catalan0x00Chinese0x00Czech0x00Danish0x00Dutch0x00English0x00"
            "Finnish0x00French0x00German0x00Greek0x00Hebrew0x00Hungarian0x00Icelandic0x00Italian0x00Japanese0x00"
            "Korean0x00Latvian0x00Norwegian0x00Polish0x00Portuguese0x00Russian0x00Serbian0x00Spanish0x00"
            "Swedish0x00Turkish0x00Ukrainian0x00Original0x00");

  // Services and subtitles come on: the program, subtitle and audio reads
  // are wanted.
  objeto_->setStatus(kEstadoLeeEstado);
  modulo_->setStatus({0x30, 0x00, 'a', 'b', 'c'});
  ASSERT_EQ(paso(), 1);
  EXPECT_TRUE(objeto_->infoProgramaPendiente);
  EXPECT_TRUE(objeto_->infoSubtitulosPendiente);
  EXPECT_TRUE(objeto_->infoAudiosPendiente);

  // Subtitles off again: their lists, and the languages, are emptied.
  objeto_->setStatus(kEstadoLeeEstado);
  modulo_->setStatus({0x10, 0x00, 'a', 'b', 'c'});
  ASSERT_EQ(paso(), 1);
  EXPECT_EQ(objeto_->getValorVariable("POPUP_AUTO_LANGUAGE"), "");
}

// A later status against the one before: the lists asked for again or
// emptied by bits 4 (services) and 5 (subtitles) of the status byte, the
// configuration read again on any change of the status or alarm byte.
TEST_F(BancoRvz620, StatusChangesAskForOrEmptyThePopupLists) {
  const struct {
    const char* nombre;
    uint8_t modoPPVOSD;
    uint8_t antes, despues, alarmaDespues;
    bool programasVacios;  // the program list stood empty before the later status
    bool pidePrograma, pideSubtitulos, pideConfiguracion;
    bool vaciaProgramas, vaciaOtras;  // lists emptied and published empty
  } casos[] = {
      {"same status and alarm: nothing", 0, 0x30, 0x30, 0, false, false, false, false, false, false},
      {"alarm byte changes: configuration only", 0, 0x30, 0x30, 4, false, false, false, true, false, false},
      {"bit 0 changes beside services and subtitles", 0, 0x30, 0x31, 0, false, false, false, true, false, false},
      {"services off: every list emptied", 0, 0x31, 0x21, 0, false, false, false, true, true, true},
      {"services on: the program list asked", 0, 0x20, 0x30, 0, false, true, false, true, false, false},
      {"services on, program list still empty", 0, 0x10, 0x10, 0, true, true, false, false, false, false},
      {"subtitles off: their lists emptied", 0, 0x31, 0x11, 0, false, false, false, true, false, true},
      {"subtitles off in tuning mode 1: lists kept", 1, 0x30, 0x10, 0, false, false, false, true, false, false},
  };
  const char* const otras[] = {"POPUP_SUBTITULOS", "POPUP_AUDIO_CANAL", "POPUP_AUTO_LANGUAGE"};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    objeto_ = std::make_unique<tRvz620Prueba>(&puerto_, kDireccion, kTipo);
    identifica();
    leeEstado({c.antes, 0, 'a', 'b', 'c'});
    objeto_->modoPPVOSD = c.modoPPVOSD;
    if (!c.programasVacios) objeto_->listaProgramas = {"P1"};
    objeto_->listaSubtitulos = {"S1"};
    objeto_->listaAudios = {"A1"};
    objeto_->listaIdiomas = {"I1"};
    objeto_->listaCuarta = {"C1"};
    objeto_->publicaLista(objeto_->listaProgramas, "POPUP_PROGRAMAS");
    objeto_->publicaLista(objeto_->listaSubtitulos, "POPUP_SUBTITULOS");
    objeto_->publicaLista(objeto_->listaAudios, "POPUP_AUDIO_CANAL");
    objeto_->publicaLista(objeto_->listaIdiomas, "POPUP_AUTO_LANGUAGE");
    objeto_->infoProgramaPendiente = objeto_->infoSubtitulosPendiente = objeto_->infoAudiosPendiente = false;
    objeto_->configuracionPendiente = false;

    leeEstado({c.despues, c.alarmaDespues, 'a', 'b', 'c'});
    EXPECT_EQ(objeto_->infoProgramaPendiente, c.pidePrograma);
    EXPECT_EQ(objeto_->infoSubtitulosPendiente, c.pideSubtitulos);
    EXPECT_EQ(objeto_->infoAudiosPendiente, c.pideSubtitulos);
    EXPECT_EQ(objeto_->configuracionPendiente, c.pideConfiguracion);
    if (!c.programasVacios) {
      EXPECT_EQ(objeto_->getValorVariable("POPUP_PROGRAMAS"), c.vaciaProgramas ? "" : "P10x00");
    }
    for (const char* v : otras) EXPECT_EQ(objeto_->getValorVariable(v).empty(), c.vaciaOtras) << v;
    EXPECT_EQ(objeto_->listaCuarta.empty(), c.vaciaOtras);
  }
}

TEST_F(BancoRvz620, TheAlarmWordHoldsTheModuleInTheSpecialState) {
  identifica();
  modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c', 0, 0x01, 0x00});
  ASSERT_EQ(paso(), 1);
  EXPECT_EQ(objeto_->status, kEstadoEspecial);
  objeto_->setStatus(kEstadoLeeEstado);
  EXPECT_EQ(objeto_->status, kEstadoEspecial) << "alarm word not 0: the module stays";

  // A zero word does not call the alarm check, and lets the module go.
  leeEstado({0x00, 0x00, 'a', 'b', 'c', 0, 0x00, 0x00});
  EXPECT_EQ(objeto_->status, kEstadoEspecial);
  objeto_->setStatus(kEstadoLeeEstado);
  EXPECT_EQ(objeto_->status, kEstadoLeeEstado);

  // In a CI session: held while the staged answer waits, for at most 60 s.
  objeto_->modoSesionCI = 1;
  objeto_->horaOrdenAC.marca();
  objeto_->fijaRespuestaAC({1, 2});
  objeto_->setStatus(kEstadoEspecial);
  objeto_->setStatus(kEstadoLeeEstado);
  EXPECT_EQ(objeto_->status, kEstadoEspecial);
  reloj_.advance(61);
  objeto_->setStatus(kEstadoLeeEstado);
  EXPECT_EQ(objeto_->status, kEstadoLeeEstado);

  // The bits of the word that send the module to the special state: bits 0
  // and 8, and bit 5 only with pay-per-view on and a special request due,
  // which it then uses up.
  const struct {
    uint16_t palabra;
    uint8_t ppv;
    bool peticion, especial;
  } casos[] = {{0x0001, 0, false, true}, {0x0100, 0, false, true}, {0x0002, 1, true, false},
               {0x0020, 1, true, true},  {0x0020, 0, true, false},  {0x0020, 1, false, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.palabra);
    objeto_ = std::make_unique<tRvz620Prueba>(&puerto_, kDireccion, kTipo);
    identifica();
    objeto_->ppvActivo = c.ppv;
    objeto_->peticionEspecial = c.peticion;
    leeEstado({0x00, 0x00, 'a', 'b', 'c', 0, uint8_t(c.palabra & 0xFF), uint8_t(c.palabra >> 8)});
    EXPECT_EQ(objeto_->status == kEstadoEspecial, c.especial);
    EXPECT_EQ(objeto_->peticionEspecial, c.peticion && !(c.especial && c.palabra == 0x0020));
  }
}

TEST_F(BancoRvz620, TimersAskForTheConfigurationAndTheProgramList) {
  identifica();
  objeto_->configuracionPendiente = false;
  objeto_->horaUltimaRespuestaConfiguracion.marca();
  reloj_.advance(180);
  EXPECT_FALSE(objeto_->compruebaCaducidad());
  reloj_.advance(1);
  EXPECT_TRUE(objeto_->compruebaCaducidad());

  // Bit 0 of the status: the program list is read at once while empty, then
  // every 300 s.
  objeto_->statusModulo = 1;
  objeto_->infoProgramaPendiente = false;
  EXPECT_TRUE(objeto_->compruebaTemporizadorEstado());
  objeto_->listaProgramas.push_back("uno");
  objeto_->infoProgramaPendiente = false;
  objeto_->horaUltimaInfoPrograma.marca();
  reloj_.advance(300);
  EXPECT_FALSE(objeto_->compruebaTemporizadorEstado());
  reloj_.advance(1);
  EXPECT_TRUE(objeto_->compruebaTemporizadorEstado());

  // A configuration gone stale also asks for the special state when
  // pay-per-view is on and the stored tuning mode is 2.
  const struct {
    uint8_t ppv, modo;
    bool peticion;
  } casos[] = {{1, 2, true}, {0, 2, false}, {1, 1, false}, {1, 3, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << "ppv " << int(c.ppv) << " mode " << int(c.modo));
    objeto_->ppvActivo = c.ppv;
    objeto_->ordenSintonia[0] = c.modo;
    objeto_->peticionEspecial = false;
    objeto_->horaUltimaRespuestaConfiguracion.marca();
    reloj_.advance(181);
    EXPECT_TRUE(objeto_->compruebaCaducidad());
    EXPECT_EQ(objeto_->peticionEspecial, c.peticion);
  }
}

}  // namespace
}  // namespace rvztest
