// The NIT's descriptor tables read whole: which tags a stream of the network
// takes over from the pattern, which tags a kept foreign stream loses under
// each pair of list switches, where the logical channel descriptor goes
// behind a carried private data specifier in each mode, and where each field
// of the DVB-T word lands in the terrestrial delivery descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nit_datos.h"
#include "si_checker.h"
#include "tralun/si/nit.h"

namespace nitpatrontablas {
namespace {

using norva_modules::tAlmacenSI;
using norva_modules::tMapaCanales;
using norva_modules::tMapaTS;
using norva_modules::tNIT;
using sitest::Bytes;
using sitest::PDesc;
using sitest::PTs;

struct Interruptores {
  int lcn = 0;
  int autoServiceList = 0;
  int autoFrecuencyList = 0;
  int noQuitarTS = 0;
};

// The network's NIT, built in the order its generation drives the builder,
// with one cable module on stream 1 and `patron` as the pattern NIT.
sichecker::Nit construye(const Bytes& patron, const Interruptores& o) {
  const tMapaCanales servicios = sitest::canales(2, 0x101, 7);
  tMapaTS mapa;
  mapa[3] = sitest::cable(1, 474000, &servicios);
  tNIT nit;
  nit.leeSeccionesPatron(patron.data(), patron.size());
  nit.nuevaPrimeraSeccion(5, 0);
  nit.anadeDescriptorNombreRed("Red");
  nit.copiaDescriptoresRedPatron(5, mapa, o.noQuitarTS);
  nit.marcaTSDuplicados(mapa);
  nit.construyeBucleTS(5, mapa, o.autoServiceList, o.autoFrecuencyList, o.noQuitarTS, o.lcn, tAlmacenSI{});
  nit.finalizaSecciones();
  const sichecker::Result r = sichecker::checkNitSections(nit.serializa());
  EXPECT_TRUE(r.ok) << r.dump();
  EXPECT_EQ(r.nits.size(), 1u);
  return r.nits.empty() ? sichecker::Nit{} : r.nits[0];
}

std::vector<uint8_t> tags(const std::vector<sichecker::Descriptor>& ds) {
  std::vector<uint8_t> v;
  for (const auto& d : ds) v.push_back(d.tag);
  return v;
}

TEST(NitPatronTablas, EachTagOfAPatternStreamIsCarriedOrLeftOut) {
  const std::vector<uint8_t> fuera = {0x41, 0x42, 0x43, 0x44, 0x5A, 0x62, 0x6D, 0x79};
  const std::vector<uint8_t> dentro = {0x40, 0x45, 0x46, 0x47, 0x4A, 0x58, 0x59, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
                                       0x61, 0x63, 0x6C, 0x6E, 0x73, 0x77, 0x78, 0x7A, 0x7F, 0x80, 0x83,
                                       0x86, 0x87, 0x88, 0x90, 0xFE, 0xFF};
  struct Caso {
    uint8_t tag;
    bool llevado;
  };
  std::vector<Caso> casos;
  for (uint8_t t : fuera) casos.push_back({t, false});
  for (uint8_t t : dentro) casos.push_back({t, true});
  for (const Caso& c : casos) {
    SCOPED_TRACE(::testing::Message() << "tag 0x" << std::hex << int(c.tag));
    const Bytes cuerpo{c.tag, 0xA5, 0x5A};
    // The tag between two markers on the network's stream, and alone on a
    // stream of another network that is not kept.
    const Bytes patron = sitest::seccionNIT(
        77, {}, {{1, 0x22D4, {{0xF0, {1}}, {c.tag, cuerpo}, {0xF1, {2}}}}, {9, 0x22D4, {{c.tag, cuerpo}}}});
    const sichecker::Nit n = construye(patron, {});
    ASSERT_EQ(n.ts.size(), 1u);
    const std::vector<sichecker::Descriptor>& ds = n.ts[0].descriptors;
    if (c.llevado) {
      ASSERT_EQ(tags(ds), (std::vector<uint8_t>{0x44, 0xF0, c.tag, 0xF1}));
      EXPECT_EQ(ds[2].data, cuerpo);
    } else {
      EXPECT_EQ(tags(ds), (std::vector<uint8_t>{0x44, 0xF0, 0xF1}));
    }
  }
}

TEST(NitPatronTablas, AKeptForeignStreamLosesTheListsTheNetworkDoesNotMake) {
  // A stream of the pattern that no module feeds, with two of each list and
  // the tags a stream of the network would leave out.
  const std::vector<PDesc> descs = {{0x41, {0, 9, 1}}, {0x42, {1}}, {0x62, {0xFE}}, {0x5A, Bytes(11, 0)},
                                    {0x41, {0, 8, 1}}, {0x6D, {2}}, {0x62, {0xFD}}, {0x79, {3}}};
  const Bytes patron = sitest::seccionNIT(77, {}, {{9, 0x22D4, descs}});
  struct Caso {
    int servicios, frecuencias;
    std::vector<uint8_t> tags;
  };
  const Caso casos[] = {
      {1, 1, {0x41, 0x42, 0x62, 0x5A, 0x41, 0x6D, 0x62, 0x79}},
      {0, 1, {0x42, 0x62, 0x5A, 0x6D, 0x62, 0x79}},
      {1, 0, {0x41, 0x42, 0x5A, 0x41, 0x6D, 0x79}},
      {0, 0, {0x42, 0x5A, 0x6D, 0x79}},
      {2, 1, {0x42, 0x62, 0x5A, 0x6D, 0x62, 0x79}},  // only 1 switches a list on
      {1, 2, {0x41, 0x42, 0x5A, 0x41, 0x6D, 0x79}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(::testing::Message() << "autoServiceList " << c.servicios << " autoFrecuencyList " << c.frecuencias);
    Interruptores o;
    o.noQuitarTS = 1;
    o.autoServiceList = c.servicios;
    o.autoFrecuencyList = c.frecuencias;
    const sichecker::Nit n = construye(patron, o);
    ASSERT_EQ(n.ts.size(), 2u);
    EXPECT_EQ(n.ts[1].tsid, 9);
    EXPECT_EQ(tags(n.ts[1].descriptors), c.tags);
  }
  // Not kept when the switch is off.
  EXPECT_EQ(construye(patron, {}).ts.size(), 1u);
}

TEST(NitPatronTablas, LogicalChannelsSitBehindACarriedSpecifierOfTheirMode) {
  struct Especificador {
    uint16_t valor;
    std::vector<int> modos;  // the LCN modes it belongs to
  };
  const Especificador especificadores[] = {{0x0028, {1}}, {0x0029, {2, 3}}, {0x233A, {5}}, {0x0001, {}}};
  for (int modo = 1; modo <= 5; ++modo) {
    const uint8_t lcn = modo == 3 ? 0x87 : 0x83;
    const uint16_t propio = modo == 1 ? 0x0028 : modo == 5 ? 0x233A : 0x0029;
    for (const Especificador& e : especificadores) {
      SCOPED_TRACE(::testing::Message() << "mode " << modo << " specifier 0x" << std::hex << e.valor);
      const Bytes valor{0, 0, uint8_t(e.valor >> 8), uint8_t(e.valor)};
      const Bytes patron =
          sitest::seccionNIT(77, {}, {{1, 0x22D4, {{0xF0, {1}}, {0x5F, valor}, {0xF1, {2}}}}});
      Interruptores o;
      o.lcn = modo;
      const sichecker::Nit n = construye(patron, o);
      ASSERT_EQ(n.ts.size(), 1u);
      const std::vector<sichecker::Descriptor>& ds = n.ts[0].descriptors;
      bool suyo = false;
      for (int m : e.modos) suyo = suyo || m == modo;
      if (modo == 4) {
        EXPECT_EQ(tags(ds), (std::vector<uint8_t>{0x83, 0x44, 0xF0, 0x5F, 0xF1}));
      } else if (suyo) {
        EXPECT_EQ(tags(ds), (std::vector<uint8_t>{0x44, 0xF0, 0x5F, lcn, 0xF1}));
      } else {
        ASSERT_EQ(tags(ds), (std::vector<uint8_t>{0x44, 0xF0, 0x5F, 0xF1, 0x5F, lcn}));
        EXPECT_EQ(ds[4].data, (Bytes{0, 0, uint8_t(propio >> 8), uint8_t(propio)}));
      }
      ASSERT_GE(ds.size(), 3u);
      EXPECT_EQ(ds[modo == 4 ? 3 : 2].data, valor) << "the carried specifier keeps its body";
    }
  }
  // A specifier too short to hold a value matches no mode.
  for (const Bytes& corto : {Bytes{}, Bytes{0, 0, 0}}) {
    SCOPED_TRACE(corto.size());
    const Bytes patron = sitest::seccionNIT(77, {}, {{1, 0x22D4, {{0x5F, corto}}}});
    Interruptores o;
    o.lcn = 1;
    EXPECT_EQ(tags(construye(patron, o).ts.at(0).descriptors), (std::vector<uint8_t>{0x44, 0x5F, 0x5F, 0x83}));
  }
}

// Each field of the DVB-T word alone, at its lowest and highest value, in
// the bytes 4 to 6 of the terrestrial delivery descriptor.
TEST(NitPatronTablas, EachFieldOfTheTerrestrialWordLandsOnItsBits) {
  struct Caso {
    const char* campo;
    uint32_t palabra;
    uint8_t b4, b5, b6;
  };
  const Caso casos[] = {
      {"none", 0, 0x1F, 0x00, 0x00},
      {"transmission_mode 1", 1u << 0, 0x1F, 0x00, 0x02},
      {"transmission_mode 3", 3u << 0, 0x1F, 0x00, 0x06},
      {"bandwidth 1", 1u << 2, 0x3F, 0x00, 0x00},
      {"bandwidth 7", 7u << 2, 0xFF, 0x00, 0x00},
      {"constellation 1", 1u << 5, 0x1F, 0x40, 0x00},
      {"constellation 3", 3u << 5, 0x1F, 0xC0, 0x00},
      {"guard_interval 1", 1u << 7, 0x1F, 0x00, 0x08},
      {"guard_interval 3", 3u << 7, 0x1F, 0x00, 0x18},
      {"in-depth interleaver", 1u << 9, 0x1F, 0x20, 0x00},
      {"code_rate-HP 1", 1u << 10, 0x1F, 0x01, 0x00},
      {"code_rate-HP 7", 7u << 10, 0x1F, 0x07, 0x00},
      {"MPE-FEC", 1u << 13, 0x1B, 0x00, 0x00},
      {"time slicing", 1u << 14, 0x17, 0x00, 0x00},
      {"bits above 14", 0xFFFF8000u, 0x1F, 0x00, 0x00},
      {"all", 0x7FFFu, 0xF3, 0xE7, 0x1E},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.campo);
    tMapaTS mapa;
    mapa[2] = sitest::terrestre(0x0301, 474000, c.palabra);
    tNIT nit;
    nit.descartaPatron();
    nit.nuevaPrimeraSeccion(5, 0);
    nit.anadeDescriptorNombreRed("Red");
    nit.marcaTSDuplicados(mapa);
    nit.construyeBucleTS(5, mapa, 0, 0, 0, 0, tAlmacenSI{});
    nit.finalizaSecciones();
    const sichecker::Result r = sichecker::checkNitSections(nit.serializa());
    ASSERT_TRUE(r.ok) << r.dump();
    const std::vector<sichecker::Descriptor>& ds = r.nits.at(0).ts.at(0).descriptors;
    ASSERT_EQ(tags(ds), (std::vector<uint8_t>{0x5A}));
    EXPECT_EQ(ds[0].data, (Bytes{0x02, 0xD3, 0x44, 0x40, c.b4, c.b5, c.b6, 0xFF, 0xFF, 0xFF, 0xFF}));
  }
}

}  // namespace
}  // namespace nitpatrontablas
