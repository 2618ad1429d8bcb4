// Module SDT refresh, network SDT files and their sending, on the simulated
// rack: modules answer their SDT reads with scripted answers and the files
// are read back by libdvbpsi.
#include <gtest/gtest.h>

#include <optional>

#include "banco_cabecera.h"
#include "rack/rack_clock.h"
#include "sdt_datos.h"
#include "si_checker.h"
#include "tralun/si/archivo_si.h"

namespace sitest {
namespace {

using coretest::tModeloFalso;

// A module that takes part in SI.
class tModeloSI : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;
  int32_t nid = 5;
  int32_t quiere = 0;
  std::vector<norva_modules::tResumenTabla> ofertas;
  bool regenerar = true;
  // The service map, when a test gives one apart from the channel map.
  std::optional<norva_modules::tMapaCanales> mapaServicios;
  int32_t getNID() override { return nid; }
  const norva_modules::tMapaCanales& getMapaServicios() override {
    return mapaServicios ? *mapaServicios : mapaCanales;
  }
  bool admiteTablasSI() override { return true; }
  bool getRegenerarSDT() override { return regenerar; }
  void setRegenerarSDT(bool r) override { regenerar = r; }
  int32_t headendControl(norva_modules::tCabecera*, const unsigned char* r) override {
    norva_modules::tResumenTabla t;
    std::copy(r, r + t.size(), t.begin());
    ofertas.push_back(t);
    return quiere;
  }
};
constexpr int kTipoSI = 92;

norva_modules::tListaFabricas fabricasSI() {
  norva_modules::tListaFabricas l;
  l.emplace_back(new norva_modules::tFabricaModelo<tModeloSI>({kTipoSI}, "SI"));
  return l;
}

// Answers of a multi-frame information read of `tipo`.
void encolaLectura(rack::CannedModule& m, uint8_t tipo, const Bytes& datos) {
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

class CabeceraSDT : public coretest::BancoCabecera {
 protected:
  void SetUp() override {
    BancoCabecera::SetUp();
    // The bus timeouts run on a clock that lets the rack answer before each
    // look at the line: a slow machine delays the answers, never past them.
    clock_.reset();
    reloj_.emplace(*rack_);
    arranca(fabricasSI);
    cabecera_->setNumModulos(9);
  }
  void TearDown() override {
    testsupport::quietStdout([this] { cabecera_.reset(); });
    reloj_.reset();  // before the rack it follows
    BancoCabecera::TearDown();
  }
  std::shared_ptr<rack::CannedModule> modulo(uint32_t dir) {
    auto m = falso(dir, kTipoSI);
    EXPECT_TRUE(cabecera_->anyadeModulo(int(dir), kTipoSI, 0));
    return m;
  }
  tModeloSI* objeto(int dir) { return dynamic_cast<tModeloSI*>(cabecera_->getModulo(dir)); }
  Bytes archivo(unsigned nid) { return leido(norva_modules::rutaArchivoSI(1, nid)); }
  static Bytes leido(const std::string& ruta) {
    auto f = norva_modules::leeFicheroSI(ruta, nullptr);
    return f ? *f : Bytes{};
  }
  // The network SDT of modules `dirs`, with the candidate version.
  uint32_t red(const std::vector<int>& dirs, uint32_t candidata, bool regenerar = true) {
    int total = 0;
    for (int d : dirs) total += cabecera_->getSdtsModulo()[d].longitud;
    uint32_t v = candidata;
    testsupport::quietStdout([&] { cabecera_->generarSDTred(dirs, total, 5, &v, regenerar); });
    return v;
  }

  std::optional<rack::RackClock> reloj_;
};

TEST_F(CabeceraSDT, NetworkSdtFromTwoModulesDecodesAndKeepsItsVersion) {
  auto m3 = modulo(3);
  auto m5 = modulo(5);
  encolaLectura(*m3, 12, respuesta({seccion(0x0300, 0x22D4, {{0x31, {servicio48(1, "Tres uno")}},
                                                             {0x32, {servicio48(2, "Radio tres")}}})}));
  encolaLectura(*m3, 1, elementos({{7, {0x32}}}));
  encolaLectura(*m5, 12, respuesta({seccion(0x0500, 0x22D4, {{0x51, {servicio48(0x19, "Cinco HD")}}})}));
  encolaLectura(*m5, 1, elementos({}));
  ASSERT_TRUE(cabecera_->actualizaSDTModulo(3, objeto(3), 1)) << log_.dump();
  ASSERT_TRUE(cabecera_->actualizaSDTModulo(5, objeto(5), 0)) << log_.dump();
  EXPECT_FALSE(objeto(3)->regenerar) << "the rebuild flag is cleared";
  EXPECT_EQ(cabecera_->getServiciosModulo()[3].longitud, 3);
  EXPECT_EQ(cabecera_->getServiciosModulo().count(5), 0u);
  // The read asked for the SDT of the module: information type 12, letter B.
  EXPECT_EQ(m3->requests().at(0).data.at(1), 12);

  objeto(5)->quiere = 1;
  objeto(3)->quiere = 1;
  EXPECT_EQ(red({3, 5}, 7), 7u);
  const Bytes f = archivo(5);
  const sichecker::Result r = sichecker::checkSdtFile(f);
  ASSERT_TRUE(r.ok) << r.dump();
  EXPECT_EQ(r.file.network, 5);
  EXPECT_EQ(r.file.version, 7);
  ASSERT_EQ(r.sdts.size(), 2u);
  EXPECT_EQ(r.sdts[0].tsid, 0x0300);
  EXPECT_EQ(r.sdts[1].tsid, 0x0500);
  for (const auto& t : r.sdts) {
    EXPECT_EQ(t.onid, 0x22D4);
    EXPECT_EQ(t.version, 0);
    EXPECT_EQ(t.tableId, 0x46);
  }
  ASSERT_EQ(r.sdts[0].services.size(), 1u) << "kind 7 is never passed on";
  EXPECT_EQ(r.sdts[0].services[0].name, "Tres uno");
  EXPECT_EQ(r.sdts[1].services.at(0).name, "Cinco HD");
  EXPECT_EQ(r.sdts[1].services.at(0).type, 0x19);

  // Offered to both, sent through the highest that asks, by broadcast.
  EXPECT_EQ(cabecera_->getModuloTablaSI(), 5);
  EXPECT_EQ(objeto(3)->ofertas.size(), 0u);
  ASSERT_EQ(objeto(5)->ofertas.size(), 1u);
  EXPECT_EQ(objeto(5)->ofertas[0], norva_modules::resumenImagenSI(1, f.data(), f.size()));
  ASSERT_TRUE(rack_->settle());
  Bytes recibido;
  int tramas = 0;
  for (const auto& t : m3->broadcasts()) {
    ++tramas;
    if (t.data.at(0) == 0x8A) {
      EXPECT_EQ(Bytes(t.data.begin() + 7, t.data.begin() + 11), (Bytes{0, 5, 1, 7}));
    }
    if (t.data.at(0) == 0x8B) recibido.insert(recibido.end(), t.data.begin() + 4, t.data.end());
  }
  EXPECT_EQ(recibido, f);
  EXPECT_EQ(tramas, int(2 + (f.size() + 250) / 251));
  EXPECT_TRUE(log_.has("generarArchivoSI: **************** The SDT table is sent to modules (5) ****************"));

  // An unchanged rebuild keeps the file, its version and its bytes.
  struct stat antes {};
  ASSERT_EQ(::stat(norva_modules::rutaArchivoSI(1, 5).c_str(), &antes), 0);
  EXPECT_EQ(red({3, 5}, 8), 7u);
  EXPECT_EQ(archivo(5), f);
  struct stat despues {};
  ASSERT_EQ(::stat(norva_modules::rutaArchivoSI(1, 5).c_str(), &despues), 0);
  EXPECT_EQ(antes.st_ino, despues.st_ino) << "not rewritten";
  EXPECT_TRUE(log_.has("generarSDTred: SDT contents are equal to the previous stored SDT. SDT version will not be "
                       "updated (7)."));

  // Swapped modules: changed contents, the candidate version.
  EXPECT_EQ(red({5, 3}, 8), 8u);
  const sichecker::Result r2 = sichecker::checkSdtFile(archivo(5));
  ASSERT_TRUE(r2.ok) << r2.dump();
  EXPECT_EQ(r2.file.version, 8);
  EXPECT_EQ(r2.sdts.at(0).tsid, 0x0500);
}

TEST_F(CabeceraSDT, ReadsFailingOrWithoutASectionCountAsTriesAndEmptyTheEntry) {
  auto m4 = modulo(4);
  // First a failed read, then an answer with no complete section, then one.
  m4->queueCommandAnswer(0x83, {0x99});
  encolaLectura(*m4, 12, Bytes{0, 0, 0, 0x46, 0xF0});
  encolaLectura(*m4, 12, respuesta({seccion(1, 2, {{9, {servicio48(1, "Nueve")}}})}));
  modeloUnidad("KRO-310");
  testsupport::quietStdout([&] { cabecera_->cargaModeloLector(); });
  tModeloSI* o = objeto(4);
  o->mapaCanales[0x900].SID = 0x900;
  o->mapaCanales[0x900].fk_identificadorOSID = 9;
  o->mapaServicios = norva_modules::tMapaCanales{};  // not the map a KRO-310 unit's SDT is made of
  (*o->mapaServicios)[0x901].SID = 0x901;
  (*o->mapaServicios)[0x901].fk_identificadorOSID = 9;
  ASSERT_TRUE(cabecera_->actualizaSDTModulo(4, o, 0)) << log_.dump();
  const auto& e = cabecera_->getSdtsModulo()[4];
  const sichecker::Result r = sichecker::checkSdtSections(Bytes(e.datos.get(), e.datos.get() + e.longitud));
  ASSERT_TRUE(r.ok) << r.dump();
  EXPECT_EQ(r.sdts.at(0).services.at(0).id, 0x900);
  EXPECT_EQ(r.sdts.at(0).services.at(0).name, "Nueve");
  for (const auto& q : m4->requests()) EXPECT_NE(q.data.at(1), 1) << "no editable-element read on a KRO-310";

  // Three answers without a section: the module's SDT becomes empty.
  for (int i = 0; i < 3; ++i) encolaLectura(*m4, 12, Bytes{1, 0, 0});
  o->regenerar = true;
  EXPECT_FALSE(cabecera_->actualizaSDTModulo(4, o, 0));
  EXPECT_EQ(cabecera_->getSdtsModulo()[4].longitud, 0);
  EXPECT_EQ(cabecera_->getSdtsModulo()[4].datos, nullptr);
  EXPECT_TRUE(o->regenerar);
}

TEST_F(CabeceraSDT, StoredFilesThatAreMissingOrDamagedAreNotOffered) {
  auto m2 = modulo(2);
  objeto(2)->quiere = 1;
  uint32_t v = 3;
  cabecera_->generarSDTred({2}, 0, 5, &v, false);
  EXPECT_TRUE(log_.has("generarSDTred: Error SDT file: wrong size"));
  EXPECT_TRUE(objeto(2)->ofertas.empty());

  encolaLectura(*m2, 12, respuesta({seccion(1, 2, {})}));
  encolaLectura(*m2, 1, elementos({}));
  ASSERT_TRUE(cabecera_->actualizaSDTModulo(2, objeto(2), 0));
  EXPECT_EQ(red({2}, 3), 3u);
  Bytes f = archivo(5);
  // A damaged stored file counts as missing: rewritten with the candidate.
  f[20] ^= 1;
  testsupport::writeFile(norva_modules::rutaArchivoSI(1, 5), std::string(f.begin(), f.end()));
  EXPECT_EQ(red({2}, 4), 4u);
  EXPECT_TRUE(sichecker::checkSdtFile(archivo(5)).ok);
  EXPECT_EQ(archivo(5)[3], 4);

  // Re-offered as stored, untouched, to a module of the network only.
  objeto(2)->nid = 6;
  objeto(2)->ofertas.clear();
  const Bytes antes = archivo(5);
  EXPECT_EQ(red({2}, 9, false), 9u);
  EXPECT_TRUE(objeto(2)->ofertas.empty());
  EXPECT_EQ(cabecera_->getModuloTablaSI(), 0);
  EXPECT_EQ(archivo(5), antes);
}

}  // namespace
}  // namespace sitest
