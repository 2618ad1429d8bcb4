// On the simulated rack: the channel map read, confirmed into
// ServiciosSalida and sent back in each protocol, its limits, the headend
// control with the SI summary, and the NIT settings, country and re-queue.
#include <fstream>
#include <sstream>

#include "banco_morvel.h"

using namespace norva_modules;

namespace morveltest {
namespace {

using Modulo = rack::models::MorvelModule;
using Entrada = Modulo::MapEntry;

void pon16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

class MapaMorvel : public BancoMorvel {
 protected:
  // A layout-B configuration answer (50 data bytes) with output frequency
  // `fout` and network id `nid`.
  static Bytes configB(uint32_t fout, uint16_t nid) {
    Bytes d(50, 0);
    d[3] = uint8_t(fout >> 16), d[4] = uint8_t(fout >> 8), d[5] = uint8_t(fout);
    d[32 - 6] = uint8_t(nid >> 8), d[33 - 6] = uint8_t(nid);
    return d;
  }
  // A ZOX9 module (sub-model 14) of firmware `fw`, read once.
  template <class T = tZOX9>
  void zox9(uint16_t fw, uint16_t nid = 0, uint16_t subModelo = 14) {
    crea<T>();
    const Bytes id = Modulo::identification(21, subModelo, fw, 0, "ZOX9");
    modulo_->setIdentification(id);
    identificacion(id);
    const Bytes c = configB(600000, nid);
    modulo_->setConfiguration(c);
    configuracion(c);
  }
  std::vector<testsupport::DbRow> servicios() {
    return moduloDb_->query("SELECT SID, LCN, fk_identificadorOSID, Audio, BlockedPIDs, PMT FROM ServiciosSalida ORDER BY SID");
  }
  void servicio(int sid, int lcn, int entrada, const std::string& pids = "", const std::string& audio = "eng") {
    moduloDb_->exec("INSERT INTO ServiciosSalida (SID, LCN, fk_identificadorOSID, Status, Audio, BlockedPIDs, PMT) VALUES (" +
                    std::to_string(sid) + ", " + std::to_string(lcn) + ", " + std::to_string(entrada) + ", 0, '" + audio +
                    "', '" + pids + "', 300)");
  }
  int mapa(int direccion) { return objeto_->channel_mapping_sky(nullptr, moduloDb_->handle(), direccion); }
};

TEST_F(MapaMorvel, BlockMapOfFirmware0152IsConfirmedIntoTheTableAndSentBack) {
  modeloUnidad("KRO-310");
  zox9(0x0152);
  modulo_->setChannelMap({{1, 1001, 501, "spa", 4, 256, {33, 34}}, {2, 1002, 0, "xyz", 0, 257, {}}});
  objeto_->setRegenerarSDT(false);

  // The configuration read moves a KRO-310 unit to the channel mapping,
  // which takes the module's first map at once and saves it.
  objeto_->setStatus(kEstadoLeeConfiguracion);
  ASSERT_EQ(paso(), 1);
  EXPECT_EQ(objeto_->getStatus(), kEstadoMapeoCanales);
  ASSERT_EQ(paso(), 1) << log_.dump();
  auto filas = servicios();
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[0], (testsupport::DbRow{"1001", "1", "501", "spa", "33+34", "256"}));
  EXPECT_EQ(filas[1], (testsupport::DbRow{"1002", "2", "0", "all", "", "257"}));
  EXPECT_TRUE(objeto_->getRegenerarSDT());
  EXPECT_EQ(objeto_->getSiPendiente(), 1);
  EXPECT_EQ(objeto_->getMapaPendiente(), 0);

  // CHANNEL_MAPPING after the table changed: the special step sends the
  // table as a type-20 block, which the module takes as its map.
  moduloDb_->exec("UPDATE ServiciosSalida SET LCN = 9 WHERE SID = 1002");
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("CHANNEL_MAPPING", "x"));
  EXPECT_EQ(objeto_->getStatus(), kEstadoEspecial);
  ASSERT_EQ(paso(), 1) << log_.dump();
  const auto t = modulo_->transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].type, 20);
  EXPECT_TRUE(t[0].complete);
  Entrada primera{1, 1001, 501, "spa", 0, 256, {33, 34}};
  Entrada segunda{9, 1002, 0, "all", 0, 257, {}};
  EXPECT_EQ(t[0].payload, Modulo::mapBlock({primera, segunda}));
  EXPECT_TRUE(objeto_->getMapaCanales().empty()) << "a send empties the current map";
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
  // The send is part of the special step and logs under its name.
  const std::string especial = "enviaSiguienteMensaje_especialTipoModulo: ";
  EXPECT_TRUE(log_.has(especial + "********* Module 5 UPDATE CHANNEL MAPPING **********")) << log_.dump();
  EXPECT_TRUE(log_.has(especial + "Forzamos la regeneración de la SDT y la NIT")) << log_.dump();

  // The next read takes what the module now holds, without confirmation.
  objeto_->setStatus(kEstadoMapeoCanales);
  ASSERT_EQ(paso(), 1);
  filas = servicios();
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[1][1], "9");
}

TEST_F(MapaMorvel, AChangedMapIsTakenOnTheFourthRead) {
  zox9(0x0152);
  modulo_->setChannelMap({{1, 1001, 501, "spa", 0, 256, {}}});
  ASSERT_EQ(mapa(0), 1);
  objeto_->setRegenerarSDT(false);
  modulo_->setChannelMap({{5, 1001, 501, "spa", 0, 256, {}}});
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(mapa(0), 0) << i;
    EXPECT_TRUE(log_.contains("New Channel Mapping received (" + std::to_string(i) + ")"));
    EXPECT_EQ(objeto_->getMapaCanales().at(1001).LCN, 1);
    EXPECT_EQ(objeto_->getMapaPendiente(), 1) << "still under way";
  }
  EXPECT_EQ(mapa(0), 1);
  EXPECT_EQ(objeto_->getMapaCanales().at(1001).LCN, 5);
  EXPECT_TRUE(log_.contains("Channel Mapping changed. NIT flagged for regeneration."));
  EXPECT_TRUE(objeto_->getRegenerarSDT());

  // Fewer services than announced: logged, the rest taken.
  modulo_->setChannelMap({{5, 1001, 501, "spa", 0, 256, {}}}, 3);
  EXPECT_EQ(mapa(0), 1);
  EXPECT_TRUE(log_.contains("recv_channel_mapping: Could not read all CH MAP services (1/3)")) << log_.dump();
}

// Old-protocol answer data (after 0x2D): 10-byte entries, padded to 150.
Bytes mapaAntiguo(const std::vector<Entrada>& entradas, size_t largo) {
  Bytes d;
  for (const Entrada& e : entradas) {
    pon16(d, e.lcn);
    pon16(d, e.sid);
    pon16(d, e.input);
    if (largo == 150) d.insert(d.end(), e.language.begin(), e.language.end());
    d.push_back(e.status);
  }
  d.resize(largo, 0);
  return d;
}

TEST_F(MapaMorvel, OldProtocolsReadAndSendWithBlockedPids) {
  zox9(0x0144);
  modulo_->setOldMap(mapaAntiguo({{3, 100, 200, "fra", 1, 0, {}}}, 150));
  modulo_->setBlockedPids(100, {40, 41});
  ASSERT_EQ(mapa(0), 1) << log_.dump();
  const tMapaCanales m = objeto_->getMapaCanales();
  ASSERT_EQ(m.count(100), 1u);
  EXPECT_STREQ(m.at(100).Audio, "fra");
  EXPECT_EQ(m.at(100).BlockedPIDs, (std::set<unsigned>{40, 41}));
  EXPECT_EQ(m.at(100).PMT, 37);

  // 16 rows: 15 go in the frame (logged), the blocked PIDs follow.
  for (int i = 1; i <= 16; ++i) servicio(i, i, i == 1 ? 0 : 500 + i, i == 2 ? "7+8" : "");
  ASSERT_EQ(mapa(1), 1);
  const Bytes enviado = modulo_->oldMapSent();
  ASSERT_EQ(enviado.size(), 151u);
  EXPECT_EQ(Bytes(enviado.begin() + 11, enviado.begin() + 21), (Bytes{0, 2, 0, 2, 0x01, 0xF6, 'e', 'n', 'g', 0}));
  EXPECT_EQ(enviado[1 + 14 * 10 + 3], 15);
  EXPECT_TRUE(log_.contains("The Channel Mapping frame holds 15 services: 1 of 16 are not sent to module 5"))
      << log_.dump();
  EXPECT_EQ(modulo_->blockedPids(2), (std::vector<uint16_t>{7, 8}));
  EXPECT_TRUE(objeto_->getMapaCanales().empty());
  // Within 7 s of the send the module's map is not ready.
  EXPECT_EQ(mapa(0), 2);
  reloj_.advance(7);

  // 01.66 expects 106 bytes: another size is refused with its line.
  zox9(0x0142);
  modulo_->setOldMap(mapaAntiguo({}, 150));
  EXPECT_EQ(mapa(0), 0);
  EXPECT_TRUE(log_.contains("The data size is 151 but the data size should be 106")) << log_.dump();
}

TEST_F(MapaMorvel, OversizedMapsAreRefusedOrCutAndLogged) {
  // 256 rows do not fit the block's one-byte count: nothing goes out, and
  // the table is left for the next read to compare against.
  zox9(0x0152);
  for (int i = 1; i <= 256; ++i) servicio(i, i, 0);
  EXPECT_EQ(mapa(1), 0);
  EXPECT_TRUE(modulo_->transfers().empty());
  EXPECT_TRUE(log_.contains("enviaServiciosSalida: The Channel Mapping block holds at most 255 services, 256 are in the table"))
      << log_.dump();
  moduloDb_->exec("DELETE FROM ServiciosSalida WHERE SID > 255");
  EXPECT_EQ(mapa(1), 1);
  EXPECT_EQ(modulo_->transfers().at(0).payload.at(1), 255);

  // 130 blocked PIDs: the first 125 go out, logged.
  zox9(0x0144);
  moduloDb_->exec("DELETE FROM ServiciosSalida");
  std::string pids;
  for (int p = 1; p <= 130; ++p) pids += (p > 1 ? "+" : "") + std::to_string(p);
  servicio(77, 1, 500, pids);
  ASSERT_EQ(mapa(1), 1);
  const auto enviados = modulo_->blockedPids(77);
  ASSERT_EQ(enviados.size(), 125u);
  EXPECT_EQ(enviados.back(), 125);
  EXPECT_TRUE(log_.contains("blocking_pids: Service 77 has 130 blocked PIDs: only the first 125 are sent")) << log_.dump();
}

TEST_F(MapaMorvel, HeadendControlTakesTheIdsAndOrdersTheSummary) {
  zox9(0x0152, 7);
  Bytes hc(17, 0);  // after the echoed 0x14
  hc[1] = 0x04;     // data[2]: ids valid
  hc[3] = 5;        // data[4]: summary change byte
  hc[12] = 0x12, hc[13] = 0x34, hc[14] = 0x00, hc[15] = 0x22;  // TSID, ONID
  modulo_->setHeadendControl(hc);
  objeto_->setRegenerarSDT(false);
  modulo_->clearRequests();
  ASSERT_EQ(objeto_->headend_control(&puerto_, 0, nullptr), 1);
  EXPECT_EQ(modulo_->commands().at(0), (Bytes{0x14, 2, 2, 0, 0, 0, 0}));
  EXPECT_TRUE(log_.contains("New TSID: 4660"));
  EXPECT_TRUE(log_.contains("New ONID: 34"));
  EXPECT_TRUE(objeto_->getRegenerarSDT());
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionControlCabecera);
  EXPECT_EQ(objeto_->getStatus(), kEstadoEspecial);
  EXPECT_EQ(variable("ZOX9_45"), "0") << "the NIT hook ran";

  // The special step reads the SI summary (type 11, parameter 1).
  modulo_->setInformation(11, {1, 0, 2, 0x10, 0x01, 0xAA, 0x10, 0x02, 0x0B});
  ASSERT_EQ(paso(), 1);
  EXPECT_EQ(variable("RESUMEN_NIT"), "1001AA10020B");
  EXPECT_EQ(alias("RESUMEN_NIT"), "res_NIT");
  EXPECT_EQ(objeto_->getMapaResumen().at(0x1002), 0x0B);
  // A wrong summary code leaves both as they were.
  uint8_t mal[] = {2, 0, 1, 1, 2, 3};
  EXPECT_TRUE(objeto_->cargaInfoTotal(11 | 1 << 8, mal, sizeof mal));
  EXPECT_EQ(variable("RESUMEN_NIT"), "1001AA10020B");
  EXPECT_TRUE(log_.contains("Wrong summary code. Expected a different one. Expected: 1 recived: 2"));

  // Write mode: the network id and the caller's block; the result is bit 4.
  const uint8_t bloque[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  hc[1] = 0x10;
  modulo_->setHeadendControl(hc);
  modulo_->clearRequests();
  EXPECT_EQ(objeto_->headendControl(nullptr, bloque), 1);
  const Bytes w = modulo_->commands().at(0);
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 10), (Bytes{0x14, 2, 1, 0, 0, 0, 0, 0, 7, 1}));
  EXPECT_EQ(objeto_->headend_control(&puerto_, 2, nullptr), 0);
}

class NitMorvel : public MapaMorvel {
 protected:
  void SetUp() override {
    MapaMorvel::SetUp();
    configDb_->exec("INSERT INTO redes (idRedes, NID, Actualizar_NIT) VALUES (1, 7, 0)");
    configDb_->exec("INSERT INTO redes (idRedes, NID, Actualizar_NIT) VALUES (2, 8, 1)");
  }
  void nit() { objeto_->cargarConfiguracionNIT(nullptr, configDb_->handle()); }
  std::string marcas() {
    std::string r;
    for (const auto& f : configDb_->query("SELECT Actualizar_NIT FROM redes ORDER BY idRedes")) r += f[0].value_or("N");
    return r;
  }
};

TEST_F(NitMorvel, NetworksAreMarkedWhenNitSettingsChangeAndOnlyOnceTheUpdateWent) {
  // Network id 0: never a mark, and the flag goes.
  zox9(0x0152, 0);
  nit();
  EXPECT_EQ(marcas(), "01");
  EXPECT_EQ(objeto_->getSiPendiente(), 0);

  zox9(0x0152, 7);
  nit();
  EXPECT_EQ(marcas(), "11");
  EXPECT_EQ(objeto_->getNID(), 7);
  EXPECT_EQ(objeto_->getFrecuencia(), 600000);
  configDb_->exec("UPDATE redes SET Actualizar_NIT = 0");
  nit();
  EXPECT_EQ(marcas(), "00") << "nothing changed";

  // A new output frequency while the table refuses updates: logged, and
  // the flag stays for the next call.
  configDb_->exec("CREATE TRIGGER niega BEFORE UPDATE ON redes BEGIN SELECT RAISE(ABORT, 'no'); END");
  configuracion(configB(610000, 7));
  nit();
  EXPECT_EQ(marcas(), "00");
  EXPECT_TRUE(log_.contains("cargarConfiguracionNIT: Error updating the NIT update for the network 7")) << log_.dump();
  EXPECT_EQ(objeto_->getSiPendiente(), 1);
  configDb_->exec("DROP TRIGGER niega");
  nit();
  EXPECT_EQ(marcas(), "11");
  EXPECT_EQ(objeto_->getSiPendiente(), 0);

  // A change left pending by a refused update, then the network id goes to
  // 0: nothing marked, the flag and the id's copy go; back at the same id
  // it is a change again, so the networks are marked.
  configDb_->exec("UPDATE redes SET Actualizar_NIT = 0");
  configDb_->exec("CREATE TRIGGER niega BEFORE UPDATE ON redes BEGIN SELECT RAISE(ABORT, 'no'); END");
  configuracion(configB(620000, 7));
  nit();
  ASSERT_EQ(objeto_->getSiPendiente(), 1);
  configDb_->exec("DROP TRIGGER niega");
  configuracion(configB(620000, 0));
  nit();
  EXPECT_EQ(marcas(), "00");
  EXPECT_EQ(objeto_->getSiPendiente(), 0);
  EXPECT_EQ(objeto_->getNID(), 0);
  configuracion(configB(620000, 7));
  nit();
  EXPECT_EQ(marcas(), "11");
  EXPECT_EQ(objeto_->getNID(), 7);
}

// A channel map sent to the module changes what it puts in the NIT: once
// the map is read back, the next pass marks the networks, with none of the
// module's values changed. The map sent here, an empty table, reads back as
// the module held it before, so that the mark comes from the send alone.
TEST_F(NitMorvel, AChannelMapSentMarksTheNetworksAtTheNextPass) {
  zox9(0x0152, 7);
  nit();
  configDb_->exec("UPDATE redes SET Actualizar_NIT = 0");
  nit();
  ASSERT_EQ(marcas(), "00");
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("CHANNEL_MAPPING", "x"));
  ASSERT_EQ(objeto_->getStatus(), kEstadoEspecial);
  ASSERT_EQ(paso(), 1) << log_.dump();
  ASSERT_EQ(modulo_->transfers().size(), 1u);
  // The marking waits for the map's read back.
  nit();
  EXPECT_EQ(marcas(), "00");
  objeto_->setStatus(kEstadoMapeoCanales);
  ASSERT_EQ(paso(), 1) << log_.dump();
  ASSERT_EQ(objeto_->getMapaPendiente(), 0);
  nit();
  EXPECT_EQ(marcas(), "11");
}

// Each NIT-relevant value of the module marks the networks when it alone
// changes: the output frequency, the status value (read on cable sub-models,
// such as 10) and the modulation word.
TEST_F(NitMorvel, EachNitValueMarksTheNetworksWhenItAloneChanges) {
  Bytes estadoRed(14, 0);  // a status answer with status value 0x1234
  estadoRed[11 - 6] = 0x12, estadoRed[12 - 6] = 0x34;
  Bytes modulacion = configB(600000, 7);  // a configuration answer with modulation word 0x0123
  modulacion[15 - 6] = 0x01, modulacion[16 - 6] = 0x23;
  const struct {
    const char* valor;
    uint16_t subModelo;
    Bytes configuracion, estado;
  } casos[] = {
      {"output frequency", 14, configB(610000, 7), Bytes(14, 0)},
      {"status value", 10, configB(600000, 7), estadoRed},
      {"modulation word", 14, modulacion, Bytes(14, 0)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    zox9(0x0152, 7, c.subModelo);
    estado(Bytes(14, 0));
    nit();
    configDb_->exec("UPDATE redes SET Actualizar_NIT = 0");
    nit();
    ASSERT_EQ(marcas(), "00");
    configuracion(c.configuracion);
    estado(c.estado);
    nit();
    EXPECT_EQ(marcas(), "11");
  }
}

TEST_F(NitMorvel, CountryCodeAndRequeueOfZox9Settings) {
  zox9(0x0152, 7);
  modulo_->clearRequests();
  EXPECT_EQ(objeto_->compruebaPais(nullptr, "ES"), 0);
  EXPECT_TRUE(log_.contains("compruebaPais: Longitud de 'codigo_pais' deberia ser 3, es 2"));
  EXPECT_EQ(objeto_->compruebaPais(nullptr, "ESP"), 1);
  EXPECT_EQ(objeto_->compruebaPais(nullptr, "ESP"), 1);
  ASSERT_EQ(modulo_->commands().size(), 1u);
  EXPECT_EQ(modulo_->commands()[0], (Bytes{0x2F, 'E', 'S', 'P'}));

  for (const char* id : {"ZOX9_10", "ZOX9_17", "ZOX9_83", "KEL_8"})
    moduloDb_->exec(std::string("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('") + id +
                    "', 5, '1234')");
  // Another module's settings and pending change are its own: neither is
  // queued for this module nor keeps this module's setting back.
  moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('ZOX9_11', 6, '99')");
  moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                  "VALUES ('ZOX9_10', 6, '77', 0)");
  moduloDb_->clearStatements();
  objeto_->generaVariablesModificadas(moduloDb_->handle());
  EXPECT_EQ(moduloDb_->control(), (std::vector<std::string>{"BEGIN IMMEDIATE TRANSACTION", "COMMIT TRANSACTION"}));
  auto filas = moduloDb_->query("SELECT dirTralun, idTipoVariableModulo, valor FROM variableModuloModif "
                                "ORDER BY idVariableModuloModif");
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[1], (testsupport::DbRow{"5", "ZOX9_10", "1234"}));
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionNinguna) << "an empty map gives no send order";
  moduloDb_->clearStatements();
  objeto_->generaVariablesModificadas(moduloDb_->handle());
  EXPECT_TRUE(moduloDb_->control().empty()) << "nothing to queue, no transaction";
  EXPECT_EQ(moduloDb_->query("SELECT * FROM variableModuloModif").size(), 2u);
  // With a channel map the module is also sent its map again.
  modulo_->setChannelMap({{1, 1001, 0, "all", 0, 256, {}}});
  ASSERT_EQ(mapa(0), 1);
  objeto_->generaVariablesModificadas(moduloDb_->handle());
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionMapaCanales);
}

// Re-queued settings whose commit is rolled back (a reader held the file)
// keep no row id: the row id their insert had is free, another program's
// change may be given it at once, and marking the settings taken must not
// reach that change.
TEST_F(NitMorvel, RolledBackRequeuedSettingsNeverMarkAnotherProgramsChange) {
  zox9(0x0152, 7);
  moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('ZOX9_10', 5, '1234')");
  moduloDb_->exec("BEGIN; SELECT count(*) FROM modulo;");  // the reader: no commit can complete
  const char* const ajeno =
      "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
      "VALUES ('KEL_8', 9, '7', 0)";
  moduloDb_->betweenStatementsAfter("ROLLBACK", [&] {
    moduloDb_->exec("COMMIT");
    moduloDb_->exec(ajeno);
  });
  moduloDb_->clearStatements();
  objeto_->generaVariablesModificadas(moduloDb_->handle());
  ASSERT_FALSE(moduloDb_->control().empty());
  EXPECT_EQ(moduloDb_->control().back(), "ROLLBACK TRANSACTION") << "the commit could not complete";
  if (!moduloDb_->betweenActionRan()) {
    moduloDb_->exec("COMMIT");
    moduloDb_->exec(ajeno);
  }
  // The module goes on with its own change: nothing of it reaches row 1.
  objeto_->enviaParametrosModificados(nullptr, moduloDb_->handle(), configDb_->handle());
  const auto filas = moduloDb_->query("SELECT idVariableModuloModif, idTipoVariableModulo, leidoControlTralun FROM variableModuloModif");
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0], (testsupport::DbRow{"1", "KEL_8", "0"})) << "another program's change stays waiting";
}

TEST_F(MapaMorvel, OnAKro310ModuleANewTsidIsTakenOnTheFourthRead) {
  crea<tZOX9>();
  identificacion(Modulo::identification(21, 14, 0x0152, 0, "KRO-310"));
  configuracion(configB(600000, 7));
  Bytes hc(17, 0);
  hc[1] = 0x04;
  const auto lee = [&](uint16_t tsid) {
    hc[12] = uint8_t(tsid >> 8), hc[13] = uint8_t(tsid);
    modulo_->setHeadendControl(hc);
    log_.clear();
    EXPECT_EQ(objeto_->headend_control(&puerto_, 0, nullptr), 1);
    return log_.contains("New TSID: " + std::to_string(tsid));
  };
  EXPECT_TRUE(lee(0x1234)) << "no candidate yet: taken at once";
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(lee(0x5678)) << i;
  EXPECT_TRUE(lee(0x5678));
  EXPECT_FALSE(lee(0x5678)) << "taken once";
}

}  // namespace
}  // namespace morveltest
