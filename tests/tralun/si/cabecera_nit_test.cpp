// The SI pass on the simulated rack: network NITs, NIT files and their
// versions across passes, input networks and list files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <optional>

#include "banco_cabecera.h"
#include "dbfixture/statement_faults.h"
#include "nit_datos.h"
#include "si_checker.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "tralun/si/archivo_si.h"

namespace sitest {
namespace {

using coretest::tModeloFalso;

// A cable transmodulator of the network.
class tModeloNIT : public tModeloFalso {
 public:
  tModeloNIT(tPuertoTralun* p, int d, int t) : tModeloFalso(p, d, t) { subModeloSI = 4; }
  int32_t nid = 5;
  int32_t frecuencia = 474000;
  int32_t tsid = 1;
  int32_t pide = 0;
  int ofertas = 0;
  int32_t marca = -1;
  // The service map, when a test gives one apart from the channel map.
  std::optional<norva_modules::tMapaCanales> mapaServicios;
  void redEntrada(int n, uint8_t version) { resumenNIT[n] = {uint16_t(n), version}; }
  int32_t getNID() override { return nid; }
  int32_t getFrecuencia() override { return frecuencia; }
  int32_t getSymbolRate() override { return 6875; }
  int32_t getModulacion() override { return 3; }
  int32_t getTSID() override { return tsid; }
  int32_t getONID() override { return 0x22D4; }
  bool admiteTablasSI() override { return true; }
  const norva_modules::tMapaCanales& getMapaServicios() override {
    return mapaServicios ? *mapaServicios : mapaCanales;
  }
  void setMarcaTS(int32_t m) override { marca = m; }
  int32_t headendControl(norva_modules::tCabecera*, const unsigned char*) override {
    ++ofertas;
    return pide;
  }
};
constexpr int kTipoNIT = 93;

norva_modules::tListaFabricas fabricasNIT() {
  norva_modules::tListaFabricas l;
  l.emplace_back(new norva_modules::tFabricaModelo<tModeloNIT>({kTipoNIT}, "NIT"));
  return l;
}

class CabeceraNIT : public coretest::BancoCabecera {
 protected:
  void SetUp() override {
    BancoCabecera::SetUp();
    sys::logSetMask(LOG_UPTO(LOG_DEBUG));
    arranca(fabricasNIT);
    cabecera_->setNumModulos(9);
  }
  tModeloNIT* nuevo(int dir, int tsid, int frecuencia) {
    bus_[dir] = falso(uint32_t(dir), kTipoNIT);
    EXPECT_TRUE(cabecera_->anyadeModulo(dir, kTipoNIT, 0));
    auto* m = objeto(dir);
    m->tsid = tsid;
    m->frecuencia = frecuencia;
    m->mapaCanales[0x100 + dir].SID = 0x100 + dir;
    m->mapaCanales[0x100 + dir].LCN = dir;
    return m;
  }
  tModeloNIT* objeto(int dir) { return dynamic_cast<tModeloNIT*>(cabecera_->getModulo(dir)); }
  void red(int nid, int modulos, const std::string& extra = "", const std::string& valores = "") {
    configDb_->exec("INSERT INTO redes (NID, Nombre, num_modulos, modo_NIT, LCN_mode, NID_NIT_patron, tipo_NIT_patron, "
                    "autoServiceList, autoFrecuencyList, noQuitarTS, VersionNIT, VersionSDT, Actualizar_NIT" + extra +
                    ") VALUES (" + std::to_string(nid) + ", 'Red " + std::to_string(nid) + "', " +
                    std::to_string(modulos) + ", 2, 1, 0, 0, 1, 1, 0, 0, 0, 1" + valores + ")");
  }
  std::string columna(int nid, const std::string& c) {
    auto filas = configDb_->query("SELECT " + c + " FROM redes WHERE NID = " + std::to_string(nid));
    return filas.empty() || !filas[0][0] ? "?" : *filas[0][0];
  }
  void marca(int nid) { configDb_->exec("UPDATE redes SET Actualizar_NIT = 1 WHERE NID = " + std::to_string(nid)); }
  Bytes archivo(unsigned nid) {
    auto f = norva_modules::leeFicheroSI(norva_modules::rutaArchivoSI(0, nid), nullptr);
    return f ? *f : Bytes{};
  }
  ino_t inodo(unsigned nid) {
    struct stat st {};
    return ::stat(norva_modules::rutaArchivoSI(0, nid).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  void pasada() { testsupport::quietStdout([&] { cabecera_->generarTablasSi(); }); }
  // The (service id, channel number) pairs of the i-th stream of a NIT.
  static std::vector<std::pair<int, int>> canales(const sichecker::Nit& n, size_t i) {
    std::vector<std::pair<int, int>> v;
    for (const sichecker::Descriptor& d : sichecker::withTag(n.ts.at(i).descriptors, 0x83)) {
      const auto lcn = sichecker::decodeLcn(d);
      if (!lcn) return {{-1, -1}};
      for (const sichecker::LcnEntry& e : *lcn) v.emplace_back(e.serviceId, e.lcn);
    }
    return v;
  }
  std::map<int, std::shared_ptr<rack::CannedModule>> bus_;
};

TEST_F(CabeceraNIT, NetworkNitIsBuiltOnceAndKeptWhileNothingChanges) {
  nuevo(3, 1, 474000);
  nuevo(5, 1, 474000);  // the same stream: a dropped duplicate
  nuevo(7, 2, 482000);
  red(5, 3);
  pasada();
  const Bytes f = archivo(5);
  const sichecker::Result r = sichecker::checkNitFile(f);
  ASSERT_TRUE(r.ok) << r.dump() << log_.dump();
  EXPECT_EQ(r.file.version, 1);
  ASSERT_EQ(r.nits.size(), 1u);
  EXPECT_EQ(r.nits[0].version, 2) << "the sections carry one above VersionNIT";
  ASSERT_EQ(r.nits[0].ts.size(), 2u);
  EXPECT_EQ(r.nits[0].ts[0].tsid, 1) << "address order, lowest first";
  EXPECT_EQ(r.nits[0].ts[1].tsid, 2);
  // Each stream's channel numbers are its module's channel map.
  EXPECT_EQ(canales(r.nits[0], 0), (std::vector<std::pair<int, int>>{{0x103, 3}}));
  EXPECT_EQ(canales(r.nits[0], 1), (std::vector<std::pair<int, int>>{{0x107, 7}}));
  EXPECT_EQ(objeto(5)->marca, 1);
  EXPECT_EQ(objeto(3)->marca, 0);
  EXPECT_EQ(columna(5, "VersionNIT"), "1");
  EXPECT_EQ(columna(5, "Actualizar_NIT"), "0");
  EXPECT_EQ(objeto(7)->ofertas, 1);

  // Nothing changed, no flag: no file rewritten, nothing sent.
  const ino_t antes = inodo(5);
  log_.clear();
  pasada();
  EXPECT_EQ(inodo(5), antes);
  EXPECT_EQ(archivo(5), f);
  EXPECT_EQ(cabecera_->getModuloTablaSI(), 0);
  ASSERT_TRUE(rack_->waitIdle(2000));
  for (int d : {3, 5, 7}) EXPECT_TRUE(bus_[d]->broadcasts().empty());

  // Flagged, unchanged: same version, file written again.
  marca(5);
  pasada();
  EXPECT_EQ(columna(5, "VersionNIT"), "1");
  EXPECT_TRUE(log_.has("generarNITred: NIT has not changed. New file will not be generated."));
  EXPECT_EQ(archivo(5), f);

  // A change moves the version by one; after 255 comes 0.
  objeto(7)->frecuencia = 490000;
  configDb_->exec("UPDATE redes SET VersionNIT = 255 WHERE NID = 5");
  marca(5);
  pasada();
  EXPECT_EQ(columna(5, "VersionNIT"), "0");
  const sichecker::Result r2 = sichecker::checkNitFile(archivo(5));
  ASSERT_TRUE(r2.ok) << r2.dump();
  EXPECT_EQ(r2.file.version, 0);
  EXPECT_EQ(sichecker::decodeCable(r2.nits[0].ts[1].descriptors[0])->frequency, 0x04900000u);

  // A module's channel map changed since the last pass: the next flagged NIT
  // carries it.
  objeto(7)->mapaCanales[0x120].SID = 0x120;
  objeto(7)->mapaCanales[0x120].LCN = 20;
  objeto(3)->mapaCanales[0x103].LCN = 30;
  marca(5);
  pasada();
  EXPECT_EQ(columna(5, "VersionNIT"), "1");
  const sichecker::Result r3 = sichecker::checkNitFile(archivo(5));
  ASSERT_TRUE(r3.ok) << r3.dump();
  EXPECT_EQ(canales(r3.nits[0], 0), (std::vector<std::pair<int, int>>{{0x103, 30}}));
  EXPECT_EQ(canales(r3.nits[0], 1), (std::vector<std::pair<int, int>>{{0x107, 7}, {0x120, 20}}));
}

// A stream's services come from its module's channel map on a KRO-310 unit
// and from its service map on any other unit (or one not named yet).
TEST_F(CabeceraNIT, TheUnitModelChoosesTheChannelOrTheServiceMap) {
  struct Caso {
    const char* modelo;  // nullptr: no siglevelctl_modelolector row
    std::vector<std::pair<int, int>> servicios;
  } casos[] = {
      {"KRO-310", {{0x103, 3}}},
      {"KRO-220", {{0x203, 43}}},
      {"KRO-200", {{0x203, 43}}},
      {nullptr, {{0x203, 43}}},
  };
  nuevo(3, 1, 474000)->mapaServicios = norva_modules::tMapaCanales{};
  auto& servicios = *objeto(3)->mapaServicios;
  servicios[0x203].SID = 0x203;
  servicios[0x203].LCN = 43;
  red(5, 1);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modelo ? c.modelo : "no unit model");
    configDb_->exec("DELETE FROM configuracion WHERE nombre = 'siglevelctl_modelolector'");
    if (c.modelo) modeloUnidad(c.modelo);
    testsupport::quietStdout([&] { cabecera_->cargaModeloLector(); });
    ::unlink(norva_modules::rutaArchivoSI(0, 5).c_str());
    marca(5);
    pasada();
    const sichecker::Result r = sichecker::checkNitFile(archivo(5));
    ASSERT_TRUE(r.ok) << r.dump() << log_.dump();
    ASSERT_EQ(r.nits.size(), 1u);
    ASSERT_EQ(r.nits[0].ts.size(), 1u);
    EXPECT_EQ(canales(r.nits[0], 0), c.servicios);
  }
}

// The network's switches reach its NIT: the LCN mode gives the own stream's
// channel numbers (none with mode 0); the streams of a pattern NIT that no
// module carries, and the pattern's links to them, stay only with
// noQuitarTS, each such stream losing its service list without
// autoServiceList and its frequency list without autoFrecuencyList.
TEST_F(CabeceraNIT, TheNetworksSwitchesReachItsNit) {
  using Tags = std::vector<uint8_t>;
  struct Caso {
    int lcn, servicios, frecuencias, noQuitar;
    Tags propio;                 // the tags of the module's stream
    std::optional<Tags> ajeno;   // the tags of the pattern's own stream, if it stays
    std::vector<int> enlaces;    // the streams the network's links name
  } casos[] = {
      {1, 1, 1, 1, {0x44, 0x5F, 0x83}, Tags{0x41, 0x62}, {0x77, 1}},
      {0, 0, 1, 1, {0x44}, Tags{0x62}, {0x77, 1}},
      {2, 1, 0, 1, {0x44, 0x5F, 0x83}, Tags{0x41}, {0x77, 1}},
      {1, 1, 1, 0, {0x44, 0x5F, 0x83}, std::nullopt, {1}},
  };
  nuevo(3, 1, 474000);
  const Bytes patron = seccionNIT(8, {{0x4A, {0x00, 0x77, 0x22, 0xD4, 0x00, 0x09, 0x04}},
                                      {0x4A, {0x00, 0x01, 0x22, 0xD4, 0x00, 0x09, 0x04}}},
                                  {{0x77, 0x22D4,
                                    {{0x41, {0x01, 0x02, 0x01}}, {0x62, {0x01, 0x04, 0x74, 0x00, 0x00}}}}});
  testsupport::writeFile(root_.path("/NIT_files/archivo_NIT_8"), std::string(patron.begin(), patron.end()));
  red(5, 1);
  for (const Caso& c : casos) {
    SCOPED_TRACE("LCN_mode " + std::to_string(c.lcn) + ", autoServiceList " + std::to_string(c.servicios) +
                 ", autoFrecuencyList " + std::to_string(c.frecuencias) + ", noQuitarTS " + std::to_string(c.noQuitar));
    configDb_->exec("UPDATE redes SET NID_NIT_patron = 8, tipo_NIT_patron = 2, LCN_mode = " + std::to_string(c.lcn) +
                    ", autoServiceList = " + std::to_string(c.servicios) + ", autoFrecuencyList = " +
                    std::to_string(c.frecuencias) + ", noQuitarTS = " + std::to_string(c.noQuitar) +
                    ", Actualizar_NIT = 1");
    pasada();
    const sichecker::Result r = sichecker::checkNitFile(archivo(5));
    ASSERT_TRUE(r.ok) << r.dump() << log_.dump();
    ASSERT_EQ(r.nits.size(), 1u);
    std::map<int, Tags> tags;
    for (const sichecker::NitTs& t : r.nits[0].ts)
      for (const sichecker::Descriptor& d : t.descriptors) tags[t.tsid].push_back(d.tag);
    EXPECT_EQ(tags[1], c.propio);
    if (c.ajeno) {
      EXPECT_EQ(tags.count(0x77), 1u);
      EXPECT_EQ(tags[0x77], *c.ajeno);
    } else {
      EXPECT_EQ(tags.count(0x77), 0u);
    }
    std::vector<int> enlaces;
    for (const sichecker::Descriptor& d : sichecker::withTag(r.nits[0].descriptors, 0x4A))
      enlaces.push_back(d.data.at(0) << 8 | d.data.at(1));
    EXPECT_EQ(enlaces, c.enlaces);
  }
}

// A flagged network's row is written as its NIT is built (the new version,
// the flag still set), then again as its NIT file is composed (the flag
// cleared, before the file is written).
TEST_F(CabeceraNIT, AFlaggedPassWritesTheNewVersionThenClearsTheFlag) {
  nuevo(3, 1, 474000);
  nuevo(4, 2, 482000);
  red(5, 2);
  pasada();
  ASSERT_EQ(columna(5, "VersionNIT"), "1");
  objeto(4)->frecuencia = 490000;
  marca(5);
  configDb_->exec("CREATE TABLE escrituras (version TEXT, marca TEXT);"
                  "CREATE TRIGGER cuenta AFTER UPDATE ON redes BEGIN "
                  "INSERT INTO escrituras VALUES (NEW.VersionNIT, NEW.Actualizar_NIT); END");
  pasada();
  const auto escrituras = configDb_->query("SELECT version, marca FROM escrituras");
  ASSERT_EQ(escrituras.size(), 2u);
  EXPECT_EQ(*escrituras[0][0], "2");
  EXPECT_EQ(*escrituras[0][1], "1");
  EXPECT_EQ(*escrituras[1][0], "2");
  EXPECT_EQ(*escrituras[1][1], "0");
  EXPECT_EQ(sichecker::checkNitFile(archivo(5)).file.version, 2);
}

// The row refuses the write of the new NIT version (a write refused while
// reads pass, the file held past the attempts, its table away, a failing
// disk) across several flagged passes: each changed NIT still goes out under
// a version of its own, in its sections and its file's header, an unchanged
// one keeps the version it went out with, and once the row takes writes the
// version last used is stored and the next change moves on from it.
class NITVersionNegada : public CabeceraNIT, public ::testing::WithParamInterface<testsupport::Fault> {};

TEST_P(NITVersionNegada, AChangedNitNeverGoesOutUnderAVersionItUsed) {
  nuevo(3, 1, 474000);
  nuevo(4, 2, 482000);
  red(5, 2);
  pasada();
  ASSERT_EQ(columna(5, "VersionNIT"), "1");
  const Bytes primero = archivo(5);

  testsupport::StatementFaults fallos;
  bool negada = true;
  fallos.rule([&](size_t, const testsupport::SeenStatement& s) {
    if (!negada || s.sql.rfind("UPDATE redes SET", 0) != 0 || s.sql.find("VersionNIT") == std::string::npos)
      return tFalloSentencia{};
    return testsupport::resultUnder(GetParam(), s);
  });
  // (file header version, section version, file bytes) after a pass.
  struct Salida {
    int archivo, secciones;
    Bytes bytes;
  };
  const auto salida = [&] {
    const Bytes f = archivo(5);
    const sichecker::Result r = sichecker::checkNitFile(f);
    EXPECT_TRUE(r.ok) << r.dump() << log_.dump();
    return Salida{r.file.version, r.nits.empty() ? -1 : r.nits[0].version, f};
  };

  objeto(4)->frecuencia = 490000;
  marca(5);
  pasada();
  ASSERT_GT(fallos.failed(), 0u) << "the write of the version was refused";
  EXPECT_EQ(columna(5, "VersionNIT"), "1");
  const Salida cambio1 = salida();
  EXPECT_NE(cambio1.bytes, primero);
  EXPECT_EQ(cambio1.archivo, 2) << log_.dump();
  EXPECT_EQ(cambio1.secciones, 3);

  // Flagged and unchanged: the version it went out with, the file as it was.
  marca(5);
  log_.clear();
  pasada();
  EXPECT_TRUE(log_.has("generarNITred: NIT has not changed. New file will not be generated.")) << log_.dump();
  EXPECT_EQ(archivo(5), cambio1.bytes);

  // Changed again, still refused: a version of its own.
  objeto(4)->frecuencia = 498000;
  marca(5);
  pasada();
  const Salida cambio2 = salida();
  EXPECT_NE(cambio2.bytes, cambio1.bytes);
  EXPECT_EQ(cambio2.archivo, 3) << log_.dump();
  EXPECT_EQ(cambio2.secciones, 4);
  EXPECT_EQ(columna(5, "VersionNIT"), "1");

  // The row takes writes again: the next pass stores the version last used,
  // unflagged, and leaves the file alone.
  negada = false;
  pasada();
  EXPECT_EQ(columna(5, "VersionNIT"), "3") << log_.dump();
  EXPECT_EQ(archivo(5), cambio2.bytes);

  // A later change moves on from it.
  objeto(4)->frecuencia = 506000;
  marca(5);
  pasada();
  EXPECT_EQ(columna(5, "VersionNIT"), "4");
  const Salida cambio3 = salida();
  EXPECT_EQ(cambio3.archivo, 4);
  EXPECT_EQ(cambio3.secciones, 5);
}

INSTANTIATE_TEST_SUITE_P(Fallos, NITVersionNegada, ::testing::ValuesIn(testsupport::kFaults),
                         [](const ::testing::TestParamInfo<testsupport::Fault>& i) {
                           std::string n;
                           for (const char* c = testsupport::faultName(i.param); *c != 0; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
                           return n;
                         });

TEST_F(CabeceraNIT, AFlaggedNetworkWaitsForItsOwnNit) {
  nuevo(3, 1, 474000);
  red(5, 2);  // a second module is not found yet
  testsupport::writeFile(root_.path("/tmp/ucontrol/archivo_NIT_5"), "old");
  pasada();
  EXPECT_EQ(columna(5, "Actualizar_NIT"), "1");
  EXPECT_EQ(archivo(5), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(log_.has("generarArchivoNIT: The NIT of network 5 is not built yet; its NIT file and its update flag "
                       "are kept"));
  nuevo(4, 2, 482000);
  pasada();
  EXPECT_EQ(columna(5, "Actualizar_NIT"), "0");
  EXPECT_TRUE(sichecker::checkNitFile(archivo(5)).ok);
}

// A flag other than 1 asks for the composite file but never for the
// network's own NIT (the pass builds that for flag 1 only): the first pass
// after the start writes the file from the stores as they stand (here all
// empty: the header and its checksum) and clears the flag, instead of
// waiting for an own NIT that nothing will build.
TEST_F(CabeceraNIT, AFlagOfTwoAtStartIsClearedAndTheFileWritten) {
  nuevo(3, 1, 474000);
  nuevo(4, 2, 482000);
  red(5, 2);
  configDb_->exec("UPDATE redes SET Actualizar_NIT = '2' WHERE NID = 5");
  pasada();
  EXPECT_EQ(columna(5, "Actualizar_NIT"), "0") << log_.dump();
  const Bytes f = archivo(5);
  EXPECT_EQ(f.size(), 20u) << log_.dump();
  EXPECT_TRUE(norva_modules::imagenSIValida(f.data(), f.size()));
  EXPECT_FALSE(log_.contains("is not built yet"));
}

TEST_F(CabeceraNIT, OtherNetworksInputNetworksAndListFilesJoinTheFile) {
  auto* m = nuevo(3, 1, 474000);
  m->redEntrada(44, 0);  // an input network, never read, at version 0
  nuevo(6, 2, 482000)->nid = 6;
  red(5, 1, ", NITOthers_entrada, NITOthers_salida, NITOthers_archivo", ", '44', '6', '8\n9'");
  red(6, 1);
  const Bytes entrada = seccionNIT(44, {{0x40, {'E'}}}, {{7, 7, {}}}, 0, 0, 0x40, 0);
  Bytes respuesta{0, 0, 0};
  respuesta.insert(respuesta.end(), entrada.begin(), entrada.end());
  // The module's NIT read: information type 12, letter A.
  auto bus = bus_[3];
  bus->queueCommandAnswer(0x83, [&] {
    Bytes a{0x81, 12};
    a.reserve(2 + respuesta.size());
    a.insert(a.end(), respuesta.begin(), respuesta.end());
    return a;
  }());
  bus->queueCommandAnswer(0x81, {0x82, 12});
  testsupport::writeFile(root_.path("/NIT_files/archivo_NIT_8"), [] {
    const Bytes s = seccionNIT(88, {}, {}, 0, 0, 0x40, 3);
    return std::string(s.begin(), s.end());
  }());
  testsupport::writeFile(root_.path("/NIT_files/archivo_NIT_9"), "\x40\xF0");  // malformed
  pasada();
  const sichecker::Result r = sichecker::checkNitFile(archivo(5));
  ASSERT_TRUE(r.ok) << r.dump() << log_.dump();
  std::vector<std::pair<int, int>> tablas;
  for (const auto& n : r.nits) tablas.emplace_back(n.tableId, n.networkId);
  EXPECT_EQ(tablas, (std::vector<std::pair<int, int>>{{0x40, 5}, {0x41, 6}, {0x41, 44}, {0x41, 88}}));
  EXPECT_TRUE(log_.has("generarArchivoNIT: The NIT list file 9 is malformed; its sections are left out"));
  EXPECT_TRUE(cabecera_->getNitsEntrada()[44].leido);
}

// The supervise loop runs an SI pass every SI period.
TEST_F(CabeceraNIT, TheLoopRunsAnSiPassEveryPeriod) {
  modeloUnidad("KRO-220");
  nuevo(1, 1, 474000);
  red(5, 1);
  norva_modules::tEstadoLoop e;
  testsupport::quietStdout([&] { cabecera_->iniciaLoop(e); });
  EXPECT_EQ(e.periodoSI, 30);
  int pasadas = 0;
  for (int i = 0; i < 40; ++i) {
    const size_t antes = log_.count("SDT and NIT table generation is required for network 5");
    testsupport::quietStdout([&] { cabecera_->cicloLoop(e); });
    pasadas += int(log_.count("SDT and NIT table generation is required for network 5") - antes);
    clock_->advance(5);
  }
  EXPECT_GE(pasadas, 5);
  EXPECT_LE(pasadas, 8);
  EXPECT_TRUE(sichecker::checkNitFile(archivo(5)).ok) << log_.dump();
}

}  // namespace
}  // namespace sitest
