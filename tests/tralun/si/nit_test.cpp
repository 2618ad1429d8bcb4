// NIT builder: sections, descriptors, limits, pattern NIT and NIT files,
// checked with libdvbpsi.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "nit_datos.h"
#include "si_checker.h"
#include "sys/log.h"
#include "temp_root.h"
#include "tralun/si/archivo_si.h"
#include "tralun/si/nit.h"
#include "tralun/si/secciones_nit.h"

namespace sitest {
namespace {

using norva_modules::tAlmacenSI;
using norva_modules::tMapaCanales;
using norva_modules::tMapaTS;
using norva_modules::tNIT;

// Options for one build. Braces with a single number, as in Opciones{0} or Opciones{4}, set only
// lcn, the first member, so the LCN mode changes and every other field keeps its default.
struct Opciones {
  int lcn = 1;
  int autoServiceList = 1;
  int autoFrecuencyList = 1;
  int noQuitarTS = 0;
  // When null, construye discards any pattern instead of reading one. The pointee is only read
  // inside construye.
  const Bytes* patron = nullptr;
  std::string nombre = "Red cinco";
  // The NIT built carries the next version: 0 gives version 1, as
  // ThreeCableModulesTwoSharingAStream checks.
  uint8_t version = 0;
  uint32_t nid = 5;
};

// Drives the builder in the order the network's NIT generation does.
void construye(tNIT& nit, tMapaTS& mapa, const tAlmacenSI& listas, const Opciones& o) {
  // The pattern is read or discarded first because copiaDescriptoresRedPatron below only runs when
  // tienePatron() says one was kept.
  if (o.patron != nullptr)
    nit.leeSeccionesPatron(o.patron->data(), o.patron->size());
  else
    nit.descartaPatron();
  nit.nuevaPrimeraSeccion(o.nid, o.version);
  nit.anadeDescriptorNombreRed(o.nombre);
  // The pattern's network descriptors go in after the network name, so the name descriptor always
  // leads the first section.
  if (nit.tienePatron()) nit.copiaDescriptoresRedPatron(o.nid, mapa, o.noQuitarTS);
  // Streams that several modules share are marked before the loop is built. In these tests,
  // modules with one tsid give a single entry.
  nit.marcaTSDuplicados(mapa);
  nit.construyeBucleTS(o.nid, mapa, o.autoServiceList, o.autoFrecuencyList, o.noQuitarTS, o.lcn, listas);
  // The sections must be closed before serializa reads them. Every decoded result in this file is
  // taken after this call.
  nit.finalizaSecciones();
}

// The map is taken by copy because construye needs it writable for the duplicate marks. The caller
// can then change one record and decode again, as the terrestrial test does.
sichecker::Result decodifica(tMapaTS mapa, const tAlmacenSI& listas, const Opciones& o = {}) {
  tNIT nit;
  construye(nit, mapa, listas, o);
  return sichecker::checkNitSections(nit.serializa());
}

// Gathers the entries of every 0x83 descriptor of one stream, in order. A descriptor that does not
// decode fails the test and adds nothing.
std::vector<sichecker::LcnEntry> lcns(const sichecker::NitTs& t) {
  std::vector<sichecker::LcnEntry> v;
  for (const auto& d : sichecker::withTag(t.descriptors, 0x83)) {
    auto l = sichecker::decodeLcn(d);
    EXPECT_TRUE(l.has_value());
    if (l) v.insert(v.end(), l->begin(), l->end());
  }
  return v;
}

std::vector<uint8_t> tags(const std::vector<sichecker::Descriptor>& ds) {
  std::vector<uint8_t> v;
  for (const auto& d : ds) v.push_back(d.tag);
  return v;
}

// All levels up to debug are let through, so log_.has and log_.count can see the builder's debug
// messages.
class NIT : public ::testing::Test {
 protected:
  void SetUp() override { sys::logSetMask(LOG_UPTO(LOG_DEBUG)); }
  testsupport::LogCapture log_;
};

TEST_F(NIT, ThreeCableModulesTwoSharingAStream) {
  tMapaTS mapa;
  const tMapaCanales dos = canales(2, 0x101, 1);
  const tMapaCanales tres = canales(3, 0x201, 10);
  mapa[3] = cable(0x0101, 474000, &dos);
  mapa[5] = cable(0x0101, 482000, &dos);  // same stream on another frequency
  mapa[7] = cable(0x0202, 490000, &tres);
  tAlmacenSI listas;
  // Module 5 gets no list of its own. It shares stream 0x0101 with module 3, and the two come out
  // as one entry.
  listaServicios(listas, 3, 0x101, 2);
  listaServicios(listas, 7, 0x201, 3);
  const sichecker::Result r = decodifica(mapa, listas);
  ASSERT_TRUE(r.ok) << r.dump();
  ASSERT_EQ(r.nits.size(), 1u);
  const sichecker::Nit& n = r.nits[0];
  EXPECT_EQ(n.tableId, 0x40);
  EXPECT_EQ(n.networkId, 5);
  EXPECT_EQ(n.version, 1) << "one above the version given";
  EXPECT_EQ(sichecker::decodeNetworkName(n.descriptors.at(0)), std::optional<std::string>("Red cinco"));
  ASSERT_EQ(n.ts.size(), 2u);
  EXPECT_EQ(n.ts[0].tsid, 0x0101);
  EXPECT_EQ(n.ts[1].tsid, 0x0202);
  EXPECT_EQ(n.ts[0].onid, 0x22D4);
  // Cable: no count of other frequencies, so no frequency list.
  EXPECT_EQ(tags(n.ts[0].descriptors), (std::vector<uint8_t>{0x44, 0x41, 0x5F, 0x83}));
  auto c = sichecker::decodeCable(n.ts[0].descriptors[0]);
  ASSERT_TRUE(c);
  // Cable frequency is BCD in 100 Hz units: 474000 kHz becomes 0474.0000 MHz, that is 0x04740000.
  // Symbol rate 6875 becomes 006.8750, 0x0068750.
  EXPECT_EQ(c->frequency, 0x04740000u);
  EXPECT_EQ(c->symbolRate, 0x0068750u);
  EXPECT_EQ(c->modulation, 3);
  EXPECT_EQ(c->fecInner, 0xF);
  EXPECT_EQ(c->fecOuter, 2);
  // LCN mode 1 puts the private data specifier 0x28 before the channel numbers. Modes 2 and 3 use
  // 0x29, and mode 5 uses 0x233A.
  EXPECT_EQ(n.ts[0].descriptors[2].data, (Bytes{0, 0, 0, 0x28}));
  auto s = sichecker::decodeServiceList(n.ts[1].descriptors.at(1));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 3u);
  EXPECT_EQ((*s)[2].id, 0x203);
  const auto l = lcns(n.ts[1]);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].serviceId, 0x201);
  EXPECT_EQ(l[0].lcn, 10);
  EXPECT_TRUE(l[0].visible);
  EXPECT_EQ(l[2].lcn, 12);
}

TEST_F(NIT, TerrestrialPairOnOneStreamListsTheOtherFrequency) {
  // Bits 0–1 are the transmission mode, 2–4 the bandwidth, 5–6 the constellation, 7–8 the guard
  // interval and 10–12 the HP code rate. Here 2 + 12 + 64 + 128 + 2048 = 0x8CE.
  const uint32_t palabra = 0x2 | (3 << 2) | (2 << 5) | (1 << 7) | (2 << 10);  // 8k, 8 MHz, 64-QAM, 1/16, 3/4
  tMapaTS mapa;
  mapa[2] = terrestre(0x0301, 474000, palabra);
  mapa[4] = terrestre(0x0301, 522000, palabra);
  // Mode 0 adds no specifier and no channel numbers, so only the delivery descriptor and the
  // frequency list remain.
  sichecker::Result r = decodifica(mapa, {}, Opciones{0});
  ASSERT_TRUE(r.ok) << r.dump();
  ASSERT_EQ(r.nits.at(0).ts.size(), 1u);
  const auto& ds = r.nits[0].ts[0].descriptors;
  ASSERT_EQ(tags(ds), (std::vector<uint8_t>{0x5A, 0x62}));
  auto t = sichecker::decodeTerrestrial(ds[0]);
  ASSERT_TRUE(t);
  // The terrestrial frequency is binary in 10 Hz units: 474000 kHz × 100 = 47400000 = 0x02D34440.
  // The list below uses the same units.
  EXPECT_EQ(t->centreFrequency, 0x02D34440u);
  EXPECT_TRUE(t->otherFrequency);
  EXPECT_EQ(t->bandwidth, 3);
  EXPECT_EQ(t->constellation, 2);
  EXPECT_EQ(t->guardInterval, 1);
  EXPECT_EQ(t->transmissionMode, 2);
  EXPECT_EQ(t->codeRateHp, 2);
  auto f = sichecker::decodeFrequencyList(ds[1]);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->codingType, 3);
  EXPECT_EQ(f->frequencies, (std::vector<uint32_t>{522000u * 100}));

  // Different DVB-T words: still one stream, flagged, an empty list.
  mapa[4].parametrosDVBT = palabra ^ 1;
  // Flipping bit 0 changes only the transmission mode. The descriptor {0xFF} is the list's coding
  // byte alone: reserved bits set, coding type 3, no frequencies.
  r = decodifica(mapa, {}, Opciones{0});
  ASSERT_TRUE(r.ok) << r.dump();
  ASSERT_EQ(r.nits[0].ts.size(), 1u);
  EXPECT_TRUE(sichecker::decodeTerrestrial(r.nits[0].ts[0].descriptors[0])->otherFrequency);
  EXPECT_EQ(r.nits[0].ts[0].descriptors.at(1).data, (Bytes{0xFF}));

  // Without the automatic list: the flag stays, no list.
  Opciones sinLista{0};
  sinLista.autoFrecuencyList = 0;
  r = decodifica(mapa, {}, sinLista);
  EXPECT_EQ(tags(r.nits.at(0).ts.at(0).descriptors), (std::vector<uint8_t>{0x5A}));
}

// 500 services over several modules: the NIT stays valid across sections;
// the stream too big for any section loses its trailing descriptors, logged.
TEST_F(NIT, FiveHundredServicesStayValidAcrossSections) {
  tMapaTS mapa;
  tAlmacenSI listas;
  // Sized before the loop, so the pointers that cable() stores into each record never dangle
  // through reallocation.
  std::vector<tMapaCanales> mapas(6);
  int sid = 1;
  // 300 services in one module gives its stream more channel numbers than one section can take.
  const int porModulo[] = {300, 40, 40, 40, 40, 40};
  for (int i = 0; i < 6; ++i) {
    mapas[size_t(i)] = canales(porModulo[i], sid, sid);
    mapa[i + 1] = cable(uint32_t(0x400 + i), uint32_t(474000 + 8000 * i), &mapas[size_t(i)]);
    listaServicios(listas, i + 1, sid, porModulo[i]);
    sid += porModulo[i];
  }
  tNIT nit;
  construye(nit, mapa, listas, Opciones{});
  const sichecker::Result r = sichecker::checkNitSections(nit.serializa());
  ASSERT_TRUE(r.ok) << r.dump();
  ASSERT_GE(r.sections.size(), 2u);
  for (size_t i = 0; i < r.sections.size(); ++i) {
    // Byte 6 is section_number and byte 7 is last_section_number, checked on every section.
    EXPECT_EQ(r.sections[i][6], i);
    EXPECT_EQ(r.sections[i][7], r.sections.size() - 1);
  }
  size_t servicios = 0;
  size_t canales = 0;
  ASSERT_EQ(r.nits.size(), 1u);
  ASSERT_EQ(r.nits[0].ts.size(), 6u);
  for (const auto& t : r.nits[0].ts) {
    for (const auto& d : sichecker::withTag(t.descriptors, 0x41)) {
      const auto l = sichecker::decodeServiceList(d);
      ASSERT_TRUE(l.has_value()) << d.data.size();
      servicios += l->size();
    }
    canales += lcns(t).size();
  }
  EXPECT_EQ(servicios, 500u);
  EXPECT_EQ(canales, 200u) << "the 300 channel numbers of the big stream did not fit";
  // 300 services at 83 per list (249 bytes) make four service lists. All five 0x83 descriptors of
  // 63 entries are dropped, one log line each.
  EXPECT_EQ(tags(r.nits[0].ts[0].descriptors), (std::vector<uint8_t>{0x44, 0x41, 0x41, 0x41, 0x41, 0x5F}));
  EXPECT_EQ(log_.count("construyeBucleTS: Transport stream 1024 does not fit one NIT section: descriptor 0x83"), 5u) << log_.dump();
}

TEST_F(NIT, LengthLimitsAreKept) {
  // Name over 255 bytes: cut.
  Opciones largo;
  // 300 bytes go in, and the descriptor keeps 255, the most its one-byte length holds.
  largo.nombre = std::string(300, 'n');
  sichecker::Result r = decodifica({}, {}, largo);
  ASSERT_TRUE(r.ok) << r.dump();
  EXPECT_EQ(sichecker::decodeNetworkName(r.nits[0].descriptors.at(0))->size(), 255u);
  EXPECT_TRUE(log_.has("anadeDescriptorNombreRed: Network name of 300 bytes cut to 255"));

  // 100 services with channel numbers: lists of 83 and 17 services,
  // channel descriptors of 63 and 37.
  tMapaTS mapa;
  const tMapaCanales cien = canales(100);
  mapa[1] = cable(1, 474000, &cien);
  tAlmacenSI listas;
  listaServicios(listas, 1, 1, 100);
  r = decodifica(mapa, listas);
  ASSERT_TRUE(r.ok) << r.dump();
  std::vector<size_t> tam;
  for (const auto& d : r.nits[0].ts.at(0).descriptors) tam.push_back(d.data.size());
  // 11 is the cable descriptor, 249 and 51 are 83 and 17 services of 3 bytes, 4 is the specifier,
  // and 252 and 148 are 63 and 37 channels of 4 bytes.
  EXPECT_EQ(tam, (std::vector<size_t>{11, 249, 51, 4, 252, 148}));

  // More streams than 256 sections hold: the last ones are left out.
  mapa.clear();
  listas.clear();
  for (int i = 1; i <= 260; ++i) {
    mapa[i] = cable(uint32_t(i), uint32_t(100000 + i));
    // 320 services give lists of 83, 83, 83 and 71. With its delivery descriptor, each stream
    // fills a section alone.
    listaServicios(listas, i, 1, 320);  // 4 lists, 968 bytes: one stream per section
  }
  tNIT nit;
  construye(nit, mapa, listas, Opciones{0});
  r = sichecker::checkNitSections(nit.serializa());
  ASSERT_TRUE(r.ok) << r.dump();
  // section_number is one byte, so 256 sections is the limit. Streams 257 to 260 are dropped, with
  // one "sections are full" line each.
  EXPECT_EQ(r.sections.size(), 256u);
  EXPECT_EQ(r.nits.at(0).ts.size(), 256u);
  EXPECT_EQ(r.nits[0].ts.back().tsid, 256);
  EXPECT_EQ(log_.count("sections are full"), 4u);
}

TEST_F(NIT, ChannelNumbersByModeAndWidth) {
  struct Caso {
    int modo;
    std::vector<int> lcn;
    Bytes esperado;  // the descriptors behind the delivery descriptor
  };
  // In the 0x83 bodies, each entry is the service id, then 0xFC00 or'd with the LCN. In mode 1,
  // LCN 5 gives 0xFC 0x05 and LCN 1024 is dropped. In mode 2, 2047 gives 0xC7FF and 2048 is
  // dropped. In mode 5, 300 gives 0xFD2C.
  const std::vector<Caso> casos = {
      {1, {5, 0, 65000}, {0x5F, 4, 0, 0, 0, 0x28, 0x83, 4, 0, 1, 0xFC, 5}},
      {1, {1024, 7}, {0x5F, 4, 0, 0, 0, 0x28, 0x83, 4, 0, 2, 0xFC, 7}},
      {2, {2047, 2048}, {0x5F, 4, 0, 0, 0, 0x29, 0x83, 4, 0, 1, 0xC7, 0xFF}},
      {3, {}, {0x5F, 4, 0, 0, 0, 0x29, 0x87, 5, 0, 0, 0x39, 0x30, 0x30}},
      {5, {300}, {0x5F, 4, 0, 0, 0x23, 0x3A, 0x83, 4, 0, 1, 0xFD, 0x2C}},
  };
  for (const Caso& c : casos) {
    tMapaTS mapa;
    tMapaCanales servicios;
    for (size_t i = 0; i < c.lcn.size(); ++i) {
      servicios[int(i + 1)].SID = int(i + 1);
      servicios[int(i + 1)].LCN = c.lcn[i];
    }
    mapa[1] = cable(1, 474000, &servicios);
    tNIT nit;
    construye(nit, mapa, {}, Opciones{c.modo});
    const Bytes b = nit.serializa();
    // The offset skips the 8 header bytes plus the network descriptors length (10), the 11-byte
    // name descriptor, the loop length (2), the 6-byte entry head and the 13-byte cable
    // descriptor. The last 4 bytes, the CRC, are cut off.
    const size_t inicio = 10 + 2 + 9 + 2 + 6 + 13;  // name, loop length, entry header, cable
    ASSERT_GE(b.size(), inicio + c.esperado.size() + 4) << "mode " << c.modo;
    EXPECT_EQ(Bytes(b.begin() + long(inicio), b.end() - 4), c.esperado) << "mode " << c.modo;
  }
  EXPECT_EQ(log_.count("does not fit LCN mode"), 2u) << log_.dump();

  // Mode 4: first in the entry, no specifier.
  tMapaTS mapa;
  const tMapaCanales uno = canales(1, 9, 3);
  mapa[1] = cable(1, 474000, &uno);
  const sichecker::Result r = decodifica(mapa, {}, Opciones{4});
  EXPECT_EQ(tags(r.nits.at(0).ts.at(0).descriptors), (std::vector<uint8_t>{0x83, 0x44}));
}

TEST_F(NIT, PatternStreamsAndNetworkDescriptorsAreCarried) {
  // Two linkage bodies: the first names stream 1, which a module feeds, and the second names
  // stream 9, which none feeds.
  const Bytes enlaceMio{0x00, 0x01, 0x22, 0xD4, 0x00, 0x10, 0x04};
  const Bytes enlaceAjeno{0x00, 0x09, 0x22, 0xD4, 0x00, 0x10, 0x04};
  const Bytes patron =
      seccionNIT(77, {{0x40, {'P'}}, {0x4A, enlaceMio}, {0x4A, enlaceAjeno}, {0x42, {0}}, {0x73, {'x'}}},
                 {{0x0001, 0x22D4, {{0x44, Bytes(11, 0)}, {0x5F, {0, 0, 0, 0x28}}, {0x86, {1}}, {0x41, {0, 1, 1}}}},
                  {0x0009, 0x22D4, {{0x41, {0, 9, 1}}, {0x62, {0xFE}}, {0x90, {2}}}}},
                 0, 1);
  // A second pattern section, whose network specifier comes out last among the network
  // descriptors.
  const Bytes segunda = seccionNIT(77, {{0x5F, {0, 0, 0, 1}}}, {}, 1, 1);
  Bytes dos = patron;
  dos.insert(dos.end(), segunda.begin(), segunda.end());

  tMapaTS mapa;
  const tMapaCanales uno = canales(1, 5, 8);
  mapa[1] = cable(1, 474000, &uno);
  Opciones o{1};
  o.patron = &dos;
  o.autoServiceList = 0;
  sichecker::Result r = decodifica(mapa, {}, o);
  ASSERT_TRUE(r.ok) << r.dump();
  const sichecker::Nit& n = r.nits.at(0);
  // Without noQuitarTS, the linkage to stream 9 and the 0x42 descriptor are left out.
  EXPECT_EQ(tags(n.descriptors), (std::vector<uint8_t>{0x40, 0x4A, 0x73, 0x5F}));
  EXPECT_EQ(n.descriptors[1].data, enlaceMio);
  ASSERT_EQ(n.ts.size(), 1u);
  // The LCN descriptor sits right behind the carried specifier.
  EXPECT_EQ(tags(n.ts[0].descriptors), (std::vector<uint8_t>{0x44, 0x5F, 0x83, 0x86}));

  // Keeping the pattern's streams: the foreign linkage and stream stay,
  // without the lists the network does not make itself.
  o.noQuitarTS = 1;
  r = decodifica(mapa, {}, o);
  ASSERT_TRUE(r.ok) << r.dump();
  EXPECT_EQ(tags(r.nits[0].descriptors), (std::vector<uint8_t>{0x40, 0x4A, 0x4A, 0x73, 0x5F}));
  ASSERT_EQ(r.nits[0].ts.size(), 2u);
  EXPECT_EQ(r.nits[0].ts[1].tsid, 9);
  // With autoServiceList 0, the kept stream 9 drops its 0x41, while 0x62 and 0x90 stay.
  EXPECT_EQ(tags(r.nits[0].ts[1].descriptors), (std::vector<uint8_t>{0x62, 0x90}));
}

TEST_F(NIT, PatternReaderKeepsTheCompleteSections) {
  const Bytes s0 = seccionNIT(77, {{0x73, {1}}}, {{1, 2, {{0x90, {1, 2}}}}}, 0, 2);
  const Bytes s1 = seccionNIT(77, {}, {{3, 4, {}}}, 7, 9);  // numbers are not checked
  const Bytes s2 = seccionNIT(77, {}, {}, 2, 2);
  Bytes tres = s0;
  tres.insert(tres.end(), s1.begin(), s1.end());
  tres.insert(tres.end(), s2.begin(), s2.end());
  struct Caso {
    const char* nombre;
    Bytes datos;
    int secciones;
  };
  Bytes danada = s0;
  // Byte 11 is the length byte of the 0x73 descriptor. 0x20 makes it run past the end of the
  // section.
  danada[11] = 0x20;  // the network loop announces more than the section holds
  const std::vector<Caso> casos = {
      {"three", tres, 3},
      {"cut in the third", Bytes(tres.begin(), tres.end() - 3), 2},
      {"cut in the header", Bytes(tres.begin(), tres.begin() + 5), 0},
      {"loop past its section", danada, 0},
      {"empty", {}, 0},
  };
  for (const Caso& c : casos) {
    tNIT nit;
    // The count returned equals the sections kept. A section cut short, and every section after
    // it, is not kept.
    EXPECT_EQ(nit.leeSeccionesPatron(c.datos.data(), c.datos.size()), c.secciones) << c.nombre;
    EXPECT_EQ(nit.patron()->secciones.size(), size_t(c.secciones)) << c.nombre;
  }
  tNIT nit;
  nit.leeSeccionesPatron(tres.data(), tres.size());
  const auto& p = nit.patron()->secciones;
  EXPECT_EQ(p[0].network_id, 77u);
  EXPECT_EQ(p[0].version_number, 4);
  EXPECT_EQ(p[0].descriptoresRed.at(0).datos, (Bytes{1}));
  EXPECT_EQ(p[0].transportes.at(0).descriptores.at(0).datos, (Bytes{1, 2}));
  EXPECT_EQ(p[1].transportes.at(0).transport_stream_id, 3u);
}

TEST_F(NIT, FileIsWrittenComparedAndReadBack) {
  testsupport::TempRoot root;
  // Builds NITs with `streams` cable entries of 300 listed services each, no name, and the given
  // version passed in.
  auto hace = [](uint8_t version, int streams) {
    auto nit = std::make_unique<tNIT>();
    tMapaTS mapa;
    tAlmacenSI listas;
    for (int i = 1; i <= streams; ++i) {
      mapa[i] = cable(uint32_t(i), uint32_t(474000 + i), 0);
      listaServicios(listas, i, 1, 300);
    }
    Opciones o{0};
    o.nombre = "";
    o.version = version;
    construye(*nit, mapa, listas, o);
    return nit;
  };
  // One section of section_length 30: a file of 53 bytes.
  auto una = std::make_unique<tNIT>();
  tMapaTS mapa;
  // A record with only a tsid gets no delivery descriptor. Section_length is then 5 + 2 + 11 + 2 +
  // 6 + 4 = 30, so 33 bytes with the first three.
  mapa[1].tsid = 1;  // no delivery descriptor: an entry of 6 bytes
  Opciones nueve{0};
  nueve.nombre = "123456789";
  construye(*una, mapa, {}, nueve);
  EXPECT_EQ(una->secciones().tamTotal, 33u);
  una->generar_NIT_file(9);
  unsigned char* leido = nullptr;
  const int32_t n = norva_modules::leer_archivo_NIT_a_buffer(9, &leido, 0);
  const std::unique_ptr<unsigned char[]> f(leido);
  ASSERT_EQ(n, 53);
  EXPECT_EQ(Bytes(f.get() + 12, f.get() + 16), (Bytes{37, 0, 0, 0}));
  EXPECT_EQ(f[3], 1);
  // The CRC run over the whole file gives 0, so the file ends with a CRC-32 of the bytes before
  // it.
  EXPECT_EQ(norva_modules::ttablaSI::calculaCrc32(0xFFFFFFFF, f.get(), n), 0u);
  EXPECT_TRUE(sichecker::checkNitFile(Bytes(f.get(), f.get() + n)).ok);

  // Same NIT, next version: equal with one section, not with two.
  auto a = hace(7, 1);
  auto b = hace(8, 1);
  a->generar_NIT_file(10);
  unsigned char* fa = nullptr;
  const int32_t na = norva_modules::leer_archivo_NIT_a_buffer(10, &fa, 0);
  const std::unique_ptr<unsigned char[]> ga(fa);
  // With one section, the next version compares as equal. A second stream makes the contents
  // differ.
  EXPECT_EQ(b->esIgualAArchivo(ga.get(), na), 1);
  EXPECT_EQ(hace(7, 2)->esIgualAArchivo(ga.get(), na), 0);
  auto c = hace(7, 2);
  c->generar_NIT_file(11);
  unsigned char* fc = nullptr;
  const int32_t nc = norva_modules::leer_archivo_NIT_a_buffer(11, &fc, 0);
  const std::unique_ptr<unsigned char[]> gc(fc);
  EXPECT_EQ(hace(7, 2)->esIgualAArchivo(gc.get(), nc), 1);
  EXPECT_EQ(hace(8, 2)->esIgualAArchivo(gc.get(), nc), 0) << "two sections always compare as changed";
  // A length too short to hold the file compares as not equal.
  EXPECT_EQ(b->esIgualAArchivo(gc.get(), 19), 0);

  // A missing pattern file is not looked for among the NIT files.
  unsigned char* nada = nullptr;
  // Third argument 1: a missing file gives 0, leaves the pointer null and logs the failure.
  EXPECT_EQ(norva_modules::leer_archivo_NIT_a_buffer(10, &nada, 1), 0);
  EXPECT_EQ(nada, nullptr);
  EXPECT_TRUE(log_.has("leer_archivo_NIT_a_buffer: impossible to read the NIT file"));
}

TEST(SeccionesNIT, RunsAreBoundedAndRewrittenAsOther) {
  const Bytes s0 = seccionNIT(3, {}, {{1, 2, {}}}, 0, 1);
  const Bytes s1 = seccionNIT(3, {}, {}, 1, 1);
  Bytes run = s0;
  run.insert(run.end(), s1.begin(), s1.end());
  Bytes conCola = run;
  conCola.push_back(0xAA);
  struct Caso {
    const char* nombre;
    Bytes datos;
    size_t longitud;
  };
  const std::vector<Caso> casos = {
      {"two sections", run, run.size()},
      {"trailing byte not counted", conCola, run.size()},
      {"second section cut", Bytes(run.begin(), run.end() - 1), 0},
      {"only the first", s0, 0},
      {"seven bytes", Bytes(s0.begin(), s0.begin() + 7), 0},
  };
  // The run's length counts only up to its last section. A missing or cut section gives 0, even
  // when the sections before it are whole.
  for (const Caso& c : casos) EXPECT_EQ(norva_modules::longitudRunNIT(c.datos.data(), c.datos.size()), c.longitud) << c.nombre;

  Bytes otra = conCola;
  // Rewriting as NIT other gives table id 0x41 and CRCs that still check. The byte past the run
  // stays as it was.
  ASSERT_TRUE(norva_modules::reescribeComoNITOtra(otra.data(), otra.size()));
  EXPECT_EQ(otra.back(), 0xAA);
  otra.pop_back();
  const sichecker::Result r = sichecker::checkNitSections(otra);
  ASSERT_TRUE(r.ok) << r.dump();
  EXPECT_EQ(r.nits.at(0).tableId, 0x41);
  EXPECT_EQ(r.nits[0].networkId, 3);
  Bytes cortada(run.begin(), run.end() - 1);
  const Bytes antes = cortada;
  // A run that is not complete is refused and its bytes are left unchanged.
  EXPECT_FALSE(norva_modules::reescribeComoNITOtra(cortada.data(), cortada.size()));
  EXPECT_EQ(cortada, antes);
  // 4 is the version that seccionNIT puts in by default.
  EXPECT_EQ(norva_modules::versionRunNIT(run.data(), run.size()), 4);
}

}  // namespace
}  // namespace sitest
