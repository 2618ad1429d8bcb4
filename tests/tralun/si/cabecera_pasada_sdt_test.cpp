// The SDT half of the SI pass on the simulated rack: a failed module SDT
// refresh ends the pass early twice and lets it go on the third time, the
// new SDT version written into redes with its wrap, the NIT-update marks
// of the networks that list a refreshed network, and the statements a pass
// runs on table redes, in their order.
#include <gtest/gtest.h>
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "banco_cabecera.h"
#include "dbfixture/statement_faults.h"
#include "db/sqlite2_native.h"
#include "sdt_datos.h"
#include "si_checker.h"
#include "sys/log.h"
#include "tralun/si/archivo_si.h"

namespace sitest {
namespace {

using coretest::tModeloFalso;

// A module that takes part in SI and asks for its SDT to be rebuilt.
class tModeloPasada : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;
  int32_t nid = 5;
  bool regenerar = true;
  int32_t getNID() override { return nid; }
  bool admiteTablasSI() override { return true; }
  bool getRegenerarSDT() override { return regenerar; }
  void setRegenerarSDT(bool r) override { regenerar = r; }
  int32_t headendControl(norva_modules::tCabecera*, const unsigned char*) override { return 0; }
};
constexpr int kTipoPasada = 94;

norva_modules::tListaFabricas fabricasPasada() {
  norva_modules::tListaFabricas l;
  l.emplace_back(new norva_modules::tFabricaModelo<tModeloPasada>({kTipoPasada}, "SDT"));
  return l;
}

// Answers of a multi-frame information read of `tipo`.
void encolaLecturaSdt(rack::CannedModule& m, uint8_t tipo, const Bytes& datos) {
  bool primera = true;
  for (size_t pos = 0; pos < datos.size() || primera; pos += 200) {
    Bytes a{0x81, tipo};
    a.insert(a.end(), datos.begin() + long(std::min(pos, datos.size())),
             datos.begin() + long(std::min(pos + 200, datos.size())));
    m.queueCommandAnswer(primera ? 0x83 : 0x81, a);
    primera = false;
  }
  m.queueCommandAnswer(0x81, {0x82, tipo});
}

class PasadaSDT : public coretest::BancoCabecera {
 protected:
  void SetUp() override {
    BancoCabecera::SetUp();
    sys::logSetMask(LOG_UPTO(LOG_DEBUG));
    arranca(fabricasPasada);
    cabecera_->setNumModulos(9);
  }
  tModeloPasada* modulo(int dir, int32_t nid) {
    bus_[dir] = falso(uint32_t(dir), kTipoPasada);
    EXPECT_TRUE(cabecera_->anyadeModulo(dir, kTipoPasada, 0));
    auto* m = dynamic_cast<tModeloPasada*>(cabecera_->getModulo(dir));
    m->nid = nid;
    return m;
  }
  // A refresh the module answers: its SDT (contents changed by `marca`),
  // then its editable elements.
  void refrescoBueno(int dir, int marca = 1) {
    encolaLecturaSdt(*bus_[dir], 12,
                  respuesta({seccion(uint16_t(0x100 + dir), 0x22D4,
                                     {{uint16_t(marca), {servicio48(1, "S" + std::to_string(marca))}}})}));
    encolaLecturaSdt(*bus_[dir], 1, elementos({}));
  }
  // A refresh that fails: three reads without a section.
  void refrescoFallido(int dir) {
    for (int i = 0; i < 3; ++i) encolaLecturaSdt(*bus_[dir], 12, Bytes{1, 0, 0});
  }
  void red(int nid, int modulos, int autoServiceList, const std::string& otras, const char* versionSDT,
           const char* actualizar = "0", int modoNIT = 0) {
    configDb_->exec("INSERT INTO redes (NID, Nombre, num_modulos, modo_NIT, LCN_mode, NID_NIT_patron, "
                    "tipo_NIT_patron, autoServiceList, autoFrecuencyList, noQuitarTS, NITOthers_salida, VersionNIT, "
                    "VersionSDT, Actualizar_NIT) VALUES (" +
                    std::to_string(nid) + ", 'Red', " + std::to_string(modulos) + ", " + std::to_string(modoNIT) +
                    ", 1, 0, 0, " +
                    std::to_string(autoServiceList) + ", 0, 0, '" + otras + "', 0, " + versionSDT + ", " + actualizar +
                    ")");
  }
  std::string columna(int nid, const std::string& c) {
    auto filas = configDb_->query("SELECT " + c + " FROM redes WHERE NID = " + std::to_string(nid));
    return filas.empty() ? "?" : filas[0][0].value_or("NULL");
  }
  void pasada() {
    log_.clear();
    clock_->clearSleeps();
    testsupport::quietStdout([&] { cabecera_->generarTablasSi(); });
  }
  bool redVisitada(int nid) {
    return log_.has("generarTablasSi: SDT and NIT table generation is required for network " + std::to_string(nid));
  }
  // The error lines of failed refreshes, at error level.
  std::vector<std::string> lineasDeFallo() {
    std::vector<std::string> r;
    for (const auto& [prio, linea] : log_.lines())
      if (linea.find("Error processing modulo") != std::string::npos)
        r.push_back((prio == LOG_ERR ? "" : "wrong level: ") + linea);
    return r;
  }
  std::map<int, std::shared_ptr<rack::CannedModule>> bus_;
};

// Failures of one module's refresh, pass after pass: the first two end the
// pass after an error line and a 4 s pause (the next network is not
// visited, the module still asks), the third lets the pass go on as if the
// refresh had been made (a new SDT version) and starts the count again. A
// success in between does not start it again.
TEST_F(PasadaSDT, FailedRefreshesEndThePassTwiceThenItGoesOn) {
  tModeloPasada* m = modulo(4, 5);
  modulo(6, 6)->regenerar = false;
  red(5, 1, 0, "", "3");
  red(6, 1, 0, "", "0");
  struct Paso {
    bool falla;
    std::optional<int> intento;  // the attempt number logged; none: the pass goes on
  };
  const std::vector<Paso> pasos = {{true, 1}, {true, 2}, {true, std::nullopt}, {true, 1},
                                   {false, std::nullopt}, {true, 2}, {true, std::nullopt}};
  int marca = 1;
  for (size_t i = 0; i < pasos.size(); ++i) {
    const Paso& p = pasos[i];
    SCOPED_TRACE("pass " + std::to_string(i + 1));
    m->regenerar = true;
    if (p.falla)
      refrescoFallido(4);
    else
      refrescoBueno(4, ++marca);
    const std::string version = columna(5, "VersionSDT");
    pasada();
    EXPECT_TRUE(redVisitada(5));
    if (p.intento) {
      EXPECT_EQ(lineasDeFallo(),
                (std::vector<std::string>{"generarTablasSi: Error processing modulo 4 SDT. Attempt number: " +
                                          std::to_string(*p.intento)}))
          << log_.dump();
      ASSERT_FALSE(clock_->sleepSeconds().empty());
      EXPECT_EQ(clock_->sleepSeconds().back(), 4u);
      EXPECT_FALSE(redVisitada(6)) << "the pass ended early";
      EXPECT_TRUE(m->regenerar) << "the module still asks for its refresh";
      EXPECT_EQ(columna(5, "VersionSDT"), version);
    } else {
      EXPECT_TRUE(lineasDeFallo().empty()) << log_.dump();
      EXPECT_TRUE(redVisitada(6));
      EXPECT_EQ(columna(5, "VersionSDT"), std::to_string(std::stoi(version) + 1)) << "a new version";
    }
  }
}

// The version of a refreshed network's new SDT is the stored one plus one,
// 0 above 254; a network without a refreshed module keeps its version.
TEST_F(PasadaSDT, NewSdtVersionIsWrittenAndWraps) {
  tModeloPasada* m = modulo(4, 5);
  red(5, 1, 0, "", "0");
  struct Caso {
    const char* guardada;
    bool refresco;
    const char* escrita;
  };
  const std::vector<Caso> casos = {
      {"0", true, "1"},     {"7", true, "8"},       {"254", true, "255"}, {"255", true, "0"},
      {"300", true, "0"},   {"NULL", true, "1"},    {"255", false, "255"}, {"17", false, "17"},
  };
  int marca = 1;
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.guardada) + (c.refresco ? ", refreshed" : ", not refreshed"));
    configDb_->exec(std::string("UPDATE redes SET VersionSDT = ") + c.guardada);
    // No stored SDT file: the new contents take the proposed version.
    ::unlink(norva_modules::rutaArchivoSI(1, 5).c_str());
    m->regenerar = c.refresco;
    if (c.refresco) refrescoBueno(4, ++marca);
    pasada();
    EXPECT_EQ(columna(5, "VersionSDT"), c.escrita) << log_.dump();
    EXPECT_FALSE(m->regenerar);
  }
}

// A refreshed network with autoServiceList 1 marks its own NIT and the NIT
// of every network whose NITOthers_salida lists its NID (one per line);
// with autoServiceList 0 nothing is marked.
TEST_F(PasadaSDT, RefreshMarksTheNetworksThatListThisOne) {
  tModeloPasada* m = modulo(4, 12);
  red(12, 1, 1, "", "0");
  red(20, 0, 0, "7\n12", "0");
  red(21, 0, 0, "7\n13", "0");
  red(22, 0, 0, "12", "0");
  red(23, 0, 0, "112\n1", "0");
  struct Caso {
    int autoServiceList;
    bool refresco;
    std::vector<std::string> marcas;  // Actualizar_NIT of networks 12, 20, 21, 22, 23
  };
  const std::vector<Caso> casos = {
      {1, true, {"1", "1", "0", "1", "0"}},
      {1, false, {"0", "0", "0", "0", "0"}},
      {0, true, {"0", "0", "0", "0", "0"}},
  };
  int marca = 1;
  for (const Caso& c : casos) {
    SCOPED_TRACE("autoServiceList " + std::to_string(c.autoServiceList) + (c.refresco ? ", refreshed" : ""));
    configDb_->exec("UPDATE redes SET Actualizar_NIT = 0");
    configDb_->exec("UPDATE redes SET autoServiceList = " + std::to_string(c.autoServiceList) + " WHERE NID = 12");
    ::unlink(norva_modules::rutaArchivoSI(1, 12).c_str());
    m->regenerar = c.refresco;
    if (c.refresco) refrescoBueno(4, ++marca);
    pasada();
    std::vector<std::string> marcas;
    for (int nid : {12, 20, 21, 22, 23}) marcas.push_back(columna(nid, "Actualizar_NIT"));
    EXPECT_EQ(marcas, c.marcas) << log_.dump();
  }
}

// The row refuses the write of the new SDT version (each way a write can be
// refused, lasting past the attempts) across several refreshes: each changed
// SDT still goes out under a version of its own in its file, an unchanged
// one keeps the file and its version, and once the row takes writes the
// version last used is stored and the next change moves on from it.
class SDTVersionNegada : public PasadaSDT, public ::testing::WithParamInterface<testsupport::Fault> {};

TEST_P(SDTVersionNegada, AChangedSdtNeverGoesOutUnderAVersionItUsed) {
  tModeloPasada* m = modulo(4, 5);
  red(5, 1, 0, "", "3");
  testsupport::StatementFaults fallos;
  bool negada = true;
  fallos.rule([&](size_t, const testsupport::SeenStatement& s) {
    if (!negada || s.sql.rfind("UPDATE redes SET", 0) != 0 || s.sql.find("VersionSDT") == std::string::npos)
      return tFalloSentencia{};
    return testsupport::resultUnder(GetParam(), s);
  });
  const auto archivo = [] {
    auto f = norva_modules::leeFicheroSI(norva_modules::rutaArchivoSI(norva_modules::kTablaSISDT, 5), nullptr);
    return f ? *f : Bytes{};
  };
  const auto refresco = [&](int marca) {
    m->regenerar = true;
    refrescoBueno(4, marca);
    pasada();
    const Bytes f = archivo();
    EXPECT_TRUE(norva_modules::imagenSIValida(f.data(), f.size())) << log_.dump();
    return f;
  };

  const Bytes cambio1 = refresco(2);
  ASSERT_GT(fallos.failed(), 0u) << "the write of the version was refused";
  EXPECT_EQ(columna(5, "VersionSDT"), "3");
  ASSERT_GE(cambio1.size(), 4u);
  EXPECT_EQ(cambio1[3], 4) << log_.dump();

  // Refreshed and unchanged: the file and its version as they were.
  EXPECT_EQ(refresco(2), cambio1);
  EXPECT_TRUE(log_.has("generarSDTred: SDT contents are equal to the previous stored SDT. SDT version will not be "
                       "updated (4)."))
      << log_.dump();

  // Changed again, still refused: a version of its own.
  const Bytes cambio2 = refresco(3);
  ASSERT_GE(cambio2.size(), 4u);
  EXPECT_NE(cambio2, cambio1);
  EXPECT_EQ(cambio2[3], 5) << log_.dump();
  EXPECT_EQ(columna(5, "VersionSDT"), "3");

  // The row takes writes again: a pass without a refresh stores the version
  // last used and leaves the file alone.
  negada = false;
  pasada();
  EXPECT_EQ(columna(5, "VersionSDT"), "5") << log_.dump();
  EXPECT_EQ(archivo(), cambio2);

  // A later change moves on from it.
  const Bytes cambio3 = refresco(4);
  ASSERT_GE(cambio3.size(), 4u);
  EXPECT_EQ(cambio3[3], 6);
  EXPECT_EQ(columna(5, "VersionSDT"), "6");
}

// A refreshed network with a new service list whose row refuses every write
// (its new SDT version, the NIT update flags of its own row and of the
// network that lists it, its new NIT version): both NIT files are still
// composed in that pass with the new list, under a new version, and once
// the rows take writes they hold the versions used and no flag is left set.
TEST_P(SDTVersionNegada, RefusedFlagsStillGetTheNitFilesComposed) {
  tModeloPasada* m = modulo(4, 5);
  modulo(6, 6)->regenerar = false;
  red(5, 1, 1, "", "3", "0", 2);
  red(6, 1, 0, "5", "0", "0", 2);
  refrescoBueno(4, 2);
  pasada();
  pasada();  // the NIT of 6, flagged by the first, is built in the second
  ASSERT_EQ(columna(5, "Actualizar_NIT"), "0") << log_.dump();
  ASSERT_EQ(columna(6, "Actualizar_NIT"), "0");
  // The service lists that the NIT of network 5 carries in the NIT file of
  // `nid`, and the file's version.
  const auto listas = [](int nid) {
    const auto f = norva_modules::leeFicheroSI(norva_modules::rutaArchivoSI(norva_modules::kTablaSINIT, nid), nullptr);
    const sichecker::Result r = sichecker::checkNitFile(f ? *f : Bytes{});
    EXPECT_TRUE(r.ok) << r.dump();
    std::vector<Bytes> l;
    for (const sichecker::Nit& n : r.nits)
      if (n.networkId == 5)
        for (const sichecker::NitTs& t : n.ts)
          for (const sichecker::Descriptor& d : sichecker::withTag(t.descriptors, 0x41)) l.push_back(d.data);
    return std::make_pair(l, int(r.file.version));
  };
  const auto antes5 = listas(5), antes6 = listas(6);
  ASSERT_FALSE(antes5.first.empty());
  ASSERT_EQ(antes6.first, antes5.first);
  const std::string nit5 = columna(5, "VersionNIT"), sdt5 = columna(5, "VersionSDT");

  testsupport::StatementFaults fallos;
  bool negada = true;
  fallos.rule([&](size_t, const testsupport::SeenStatement& s) {
    if (!negada || s.sql.rfind("UPDATE redes SET", 0) != 0) return tFalloSentencia{};
    return testsupport::resultUnder(GetParam(), s);
  });
  m->regenerar = true;
  refrescoBueno(4, 3);
  pasada();
  ASSERT_GT(fallos.failed(), 0u);
  EXPECT_EQ(columna(5, "VersionNIT"), nit5);
  EXPECT_EQ(columna(5, "VersionSDT"), sdt5);
  const auto despues5 = listas(5), despues6 = listas(6);
  EXPECT_NE(despues5.first, antes5.first) << log_.dump();
  EXPECT_EQ(despues6.first, despues5.first);
  EXPECT_NE(despues5.second, antes5.second);

  negada = false;
  pasada();
  EXPECT_EQ(columna(5, "VersionNIT"), std::to_string(despues5.second)) << log_.dump();
  EXPECT_EQ(columna(5, "VersionSDT"), std::to_string(std::stoi(sdt5) + 1));
  EXPECT_EQ(columna(5, "Actualizar_NIT"), "0");
  EXPECT_EQ(columna(6, "Actualizar_NIT"), "0");
  EXPECT_EQ(listas(5), despues5);
  EXPECT_EQ(listas(6), despues6);
}

INSTANTIATE_TEST_SUITE_P(Fallos, SDTVersionNegada, ::testing::ValuesIn(testsupport::kFaults),
                         [](const ::testing::TestParamInfo<testsupport::Fault>& i) {
                           std::string n;
                           for (const char* c = testsupport::faultName(i.param); *c != 0; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
                           return n;
                         });

// Every statement the daemon's configuration connection starts, as SQLite
// traces it (one per attempt).
class TrazaConfig {
 public:
  explicit TrazaConfig(sqlite* db) : db_(sqlite2_nativeHandle(db)) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &TrazaConfig::anota, this);
  }
  ~TrazaConfig() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  const std::vector<std::string>& sentencias() const { return sentencias_; }

 private:
  static int anota(unsigned tipo, void* yo, void*, void* texto) {
    if (tipo == SQLITE_TRACE_STMT && texto != nullptr)
      static_cast<TrazaConfig*>(yo)->sentencias_.emplace_back(static_cast<const char*>(texto));
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> sentencias_;
};

// One pass with a flagged network (its SDT refreshed with autoServiceList 1)
// and a network flagged through its list of other networks: the pass reads
// redes, reads it again for the other networks' lists and writes the listing
// row at once, writes the refreshed row, writes the new NIT version as the
// network's NIT is built, then the NIT file generation selects the flagged
// mode-2 rows, then every row, and clears each flag it rebuilds with its own
// update. A write that fails is not made again later in the pass.
TEST_F(PasadaSDT, APassRunsItsStatementsOnRedesInTheirOrder) {
  tModeloPasada* m = modulo(4, 5);
  modulo(6, 6)->regenerar = false;
  red(5, 1, 1, "", "3", "0", 2);
  red(6, 1, 0, "5", "0", "1", 2);  // its own NIT is built in the first pass
  m->regenerar = false;
  pasada();
  ASSERT_EQ(columna(6, "Actualizar_NIT"), "0") << log_.dump();
  const std::string id5 = columna(5, "idRedes");
  const std::string id6 = columna(6, "idRedes");

  struct Caso {
    const char* que;
    bool fallaVersion;  // the write of the new NIT version fails
  } casos[] = {{"every write made", false}, {"the version's write fails", true}};
  int marca = 1;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    configDb_->exec("UPDATE redes SET Actualizar_NIT = 0, VersionNIT = 0");
    ::unlink(norva_modules::rutaArchivoSI(norva_modules::kTablaSINIT, 5).c_str());  // the NIT of 5 is new
    if (c.fallaVersion)
      configDb_->exec("CREATE TRIGGER falla BEFORE UPDATE OF VersionNIT ON redes "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    m->regenerar = true;
    refrescoBueno(4, ++marca);
    std::vector<std::string> sentencias;
    {
      TrazaConfig traza(cabecera_->getConfigDb());
      pasada();
      sentencias = traza.sentencias();
    }
    const std::string versionSDT = columna(5, "VersionSDT");
    const std::string escribeVersion = "UPDATE redes SET  VersionNIT = '1'  WHERE idRedes = '" + id5 + "'";
    std::vector<std::string> esperadas = {
        "SELECT * FROM redes ",
        "SELECT * FROM redes ",
        "UPDATE redes SET  Actualizar_NIT = '1'  WHERE idRedes = '" + id6 + "'",
        "UPDATE redes SET  VersionSDT = '" + versionSDT + "' , Actualizar_NIT = '1'  WHERE idRedes = '" + id5 + "'",
        escribeVersion,
        "SELECT * FROM redes  WHERE modo_NIT LIKE '2'  and Actualizar_NIT LIKE '1' ",
        "SELECT * FROM redes ",
        "UPDATE redes SET  Actualizar_NIT = '0'  WHERE idRedes = '" + id5 + "'",
        "UPDATE redes SET  Actualizar_NIT = '0'  WHERE idRedes = '" + id6 + "'",
    };
    if (c.fallaVersion) {
      // The layer's own attempts at the one write, and no more: the version
      // stays unwritten, the flag is cleared.
      const size_t intentos = size_t(std::count(sentencias.begin(), sentencias.end(), escribeVersion));
      EXPECT_GE(intentos, 1u);
      esperadas.insert(esperadas.begin() + 4, intentos - 1, escribeVersion);
    }
    // Other tables of the configuration database are not this test's.
    std::vector<std::string> enRedes;
    for (const std::string& t : sentencias)
      if (t.find(" redes ") != std::string::npos) enRedes.push_back(t);
    EXPECT_EQ(enRedes, esperadas) << log_.dump();
    EXPECT_EQ(columna(5, "VersionNIT"), c.fallaVersion ? "0" : "1");
    EXPECT_EQ(columna(5, "Actualizar_NIT"), "0");
    EXPECT_EQ(columna(6, "Actualizar_NIT"), "0");
  }
}

}  // namespace
}  // namespace sitest
