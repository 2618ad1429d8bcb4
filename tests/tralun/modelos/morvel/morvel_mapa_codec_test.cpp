// The transmodulator family's channel map, headend control, item list,
// SI summary and parameter frames, without a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tralun/modelos/morvel/morvel_mapa_codec.h"

using namespace norva_modules;
using namespace norva_modules::morvel;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v big-endian, high byte first, so 0x1234 adds 0x12 then 0x34, the order every frame in
// these tests uses.
void pon16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

TEST(MorvelMapa, OldProtocolEntriesByFirmware) {
  // 01.66: 7-byte entries, no language; 01.67: 10-byte entries with it,
  // "all" when the input SID is 0; a repeated output SID replaces.
  Bytes viejo{kCmdMapa};
  // Each 7-byte entry is LCN, output SID and input SID as 16-bit values, then a status byte; the
  // second entry repeats output SID 100, so it counts as one duplicate and its values (LCN 2,
  // input 201, status 4) are the ones kept.
  for (uint16_t v : {1, 100, 200}) pon16(viejo, v);
  viejo.push_back(3);
  for (uint16_t v : {2, 100, 201}) pon16(viejo, v);
  viejo.push_back(4);
  MapaLeido m = leeMapaAntiguo(viejo.data(), viejo.size(), 0x0142);
  EXPECT_EQ(m.duplicados, 1u);
  ASSERT_EQ(m.mapa.count(100), 1u);
  EXPECT_EQ(m.mapa[100].LCN, 2);
  EXPECT_EQ(m.mapa[100].fk_identificadorOSID, 201);
  EXPECT_EQ(m.mapa[100].Status, 4);
  EXPECT_STREQ(m.mapa[100].Audio, "all");
  // The old frame carries no PMT, yet the reader fills in 37.
  EXPECT_EQ(m.mapa[100].PMT, 37);

  Bytes nuevo{kCmdMapa};
  for (uint16_t v : {7, 300, 301}) pon16(nuevo, v);
  nuevo.insert(nuevo.end(), {'s', 'p', 'a', 9});
  // An input SID of 0 gives "all" even though the entry's language bytes read "xxx".
  for (uint16_t v : {8, 302, 0}) pon16(nuevo, v);
  nuevo.insert(nuevo.end(), {'x', 'x', 'x', 1});
  m = leeMapaAntiguo(nuevo.data(), nuevo.size(), 0x0143);
  ASSERT_EQ(m.mapa.size(), 2u);
  EXPECT_STREQ(m.mapa[300].Audio, "spa");
  EXPECT_EQ(m.mapa[300].Status, 9);
  EXPECT_STREQ(m.mapa[302].Audio, "all");
  // Each length is the command byte plus 15 entries: 1 + 15 × 7 = 106 and 1 + 15 × 10 = 151.
  EXPECT_EQ(longitudMapaAntiguo(0x0142), 106u);
  EXPECT_EQ(longitudMapaAntiguo(0x0143), 151u);
}

TEST(MorvelMapa, BlockEntriesAndTheirBlockedPidsWithinTheBytesReceived) {
  std::vector<ServicioSalida> filas(2);
  filas[0] = {10, 1000, 500, 256, "eng", {33, 34}};
  filas[1] = {11, 1001, 0, 257, "x", {}};
  const Bytes b = bloqueMapa(filas);
  // The layout is two header bytes (b[1] is the row count), 14 fixed bytes per row, then 2 bytes
  // per blocked PID; only row 0 has PIDs, so 2 + 28 + 4 = 34.
  ASSERT_EQ(b.size(), 2u + 14 * 2 + 2 * 2);
  EXPECT_EQ(b[1], 2);
  // The second row's language is shorter than 3: "all".
  EXPECT_EQ(std::string(b.begin() + 2 + 14 + 4 + 6, b.begin() + 2 + 14 + 4 + 9), "all");

  // The length passed leaves out the two header bytes; anunciados is the count from b[1], even
  // when fewer rows can be read.
  MapaLeido m = leeMapaBloque(b.data(), b.data() + 2, b.size() - 2);
  ASSERT_EQ(m.mapa.size(), 2u);
  EXPECT_EQ(m.anunciados, 2u);
  EXPECT_EQ(m.mapa[1000].BlockedPIDs, (std::set<unsigned>{33, 34}));
  EXPECT_EQ(m.mapa[1000].PMT, 256);
  EXPECT_STREQ(m.mapa[1000].Audio, "eng");
  EXPECT_STREQ(m.mapa[1001].Audio, "all");

  // Cut inside the second entry: only the first is read; a PID count
  // beyond the data ends the list.
  m = leeMapaBloque(b.data(), b.data() + 2, 14 + 4 + 10);
  EXPECT_EQ(m.mapa.size(), 1u);
  // 17 bytes hold the first row's fixed part and three of its four PID bytes: the row stays, with
  // only PID 33.
  m = leeMapaBloque(b.data(), b.data() + 2, 14 + 3);
  ASSERT_EQ(m.mapa.size(), 1u);
  EXPECT_EQ(m.mapa[1000].BlockedPIDs, (std::set<unsigned>{33}));
}

// The nit flag follows LCN and entry-count changes, and otros follows input-SID and entry-count
// changes; status, PMT and blocked PIDs raise neither.
TEST(MorvelMapa, ComparisonFlagsByField) {
  tMapaCanales base;
  base[1] = tCanalMapeado{};
  base[1].SID = 1;
  base[1].LCN = 5;
  base[1].fk_identificadorOSID = 9;
  struct Caso {
    const char* nombre;
    void (*cambia)(tMapaCanales&);
    bool nit, otros;
  } casos[] = {
      {"status, audio, PMT, PIDs", [](tMapaCanales& m) { m[1].Status = 3, m[1].PMT = 7, m[1].BlockedPIDs = {4}; }, false,
       false},
      {"input SID", [](tMapaCanales& m) { m[1].fk_identificadorOSID = 8; }, false, true},
      {"LCN", [](tMapaCanales& m) { m[1].LCN = 6; }, true, false},
      {"entry count", [](tMapaCanales& m) { m[2] = m[1]; }, true, true},
  };
  for (const Caso& c : casos) {
    tMapaCanales otro = base;
    c.cambia(otro);
    const CambiosMapa r = comparaMapas(base, otro);
    EXPECT_EQ(r.nit, c.nit) << c.nombre;
    EXPECT_EQ(r.otros, c.otros) << c.nombre;
  }
}

TEST(MorvelMapa, FrameLimits) {
  // The old frame carries 15 entries padded to its length.
  std::vector<ServicioSalida> filas(20);
  for (size_t i = 0; i < filas.size(); ++i) filas[i].SID = int32_t(i + 1);
  const Bytes v = datosMapaAntiguo(filas, 0x0143);
  ASSERT_EQ(v.size(), 151u);
  // Entry 15 begins at 1 + 14 × 10; its SID is its second 16-bit field, so offset +3 is that SID's
  // low byte, 15.
  EXPECT_EQ(v[1 + 14 * 10 + 3], 15) << "the last entry is row 15";
  EXPECT_EQ(datosMapaAntiguo({}, 0x0142).size(), 106u);

  // A blocked-PID frame holds 125 PIDs (N = 253).
  std::set<unsigned> pids;
  for (unsigned p = 1; p <= 130; ++p) pids.insert(p);
  // With the set sorted, the frame stops after PID 125, so the last byte is that PID's low byte
  // and the header takes 3 bytes.
  const Bytes d = datosEnviaPidsBloqueados(0x1234, pids);
  EXPECT_EQ(d.size(), 3u + 2 * kMaxPidsTrama);
  EXPECT_EQ(d[d.size() - 1], 125);
  std::set<unsigned> leidos{1};
  // The answer is the command byte, SID 0x1234, PID pairs (0,7) and (0,8), and one odd byte that
  // is dropped; PID 1 already in the set is kept.
  const Bytes respuesta{kCmdPidsBloqueados, 0x12, 0x34, 0, 7, 0, 8, 0};
  leePidsBloqueados(respuesta.data(), respuesta.size(), leidos);
  EXPECT_EQ(leidos, (std::set<unsigned>{1, 7, 8})) << "added to, a half pair ignored";
}

TEST(MorvelMapa, HeadendControlRequests) {
  EXPECT_EQ(datosControlCabecera(0x0140, false, 0, nullptr), (Bytes{0x14, 1, 2, 0, 0, 0, 0}));
  const uint8_t bloque[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The write frame puts id 0x1234 at bytes 7 and 8 and the caller's 10 bytes at 9 to 18, so w[18]
  // is the block's last byte.
  const Bytes w = datosControlCabecera(0x0141, true, 0x1234, bloque);
  ASSERT_EQ(w.size(), 19u);
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 9), (Bytes{0x14, 2, 1, 0, 0, 0, 0, 0x12, 0x34}));
  EXPECT_EQ(w[18], 10);
}

// A 7-byte item header (id, flags, rate, data length) is followed by resto; a largo of 0 or more
// replaces the length it announces.
Bytes item(uint16_t id, uint8_t flags, uint16_t rate, const Bytes& resto, int largo = -1) {
  Bytes b;
  pon16(b, id);
  b.push_back(flags);
  pon16(b, rate);
  pon16(b, uint16_t(largo < 0 ? resto.size() : size_t(largo)));
  b.insert(b.end(), resto.begin(), resto.end());
  return b;
}

TEST(MorvelItems, ListsByTypeAndCutAtTheFirstItemThatDoesNotFit) {
  const auto lista = [](uint16_t n, const std::vector<Bytes>& items) {
    // The list header is 8 bytes: two zero bytes, a 16-bit item count and a 4-byte rate
    // multiplier, so a rate of 3 reads as 30.
    Bytes b{0, 0};
    pon16(b, n);
    b.insert(b.end(), {0, 0, 0, 10});  // rate multiplier 10
    for (const Bytes& i : items) b.insert(b.end(), i.begin(), i.end());
    return b;
  };
  // List 0: four more bytes.
  Bytes b = lista(1, {item(5, 1, 3, {}, 0)});
  b.insert(b.end(), {7, 8, 0x01, 0x02});
  ListaItems l = leeListaItems(b.data(), b.size(), 0, 0x0152);
  ASSERT_EQ(l.items.size(), 1u);
  EXPECT_EQ(l.items[0].tasa, 30u);
  // The extra bytes 7, 8 and 0x0102 (258) show up in datos joined by the literal text "0x00".
  EXPECT_EQ(l.items[0].datos, "70x0080x00258");

  // List 1: a service byte 0 gives no row; an identifier stands in for a
  // first value of 0; texts from the rest.
  Bytes s1{2, 0, 0, 0x00, 0x21};
  for (char c : std::string("One")) s1.push_back(uint8_t(c));
  s1.push_back(0);
  for (char c : std::string("Prov")) s1.push_back(uint8_t(c));
  b = lista(2, {item(9, 0, 1, {0, 1, 2}), item(44, 2, 1, s1)});
  l = leeListaItems(b.data(), b.size(), 1, 0x0152);
  ASSERT_EQ(l.items.size(), 1u);
  EXPECT_FALSE(l.cortada);
  EXPECT_TRUE(l.items[0].servicio);
  EXPECT_EQ(l.items[0].sid, 44);
  EXPECT_EQ(l.items[0].valor2, 0x21);
  EXPECT_EQ(l.items[0].datos, "20x00440x00330x00One0x00Prov");
  // Before 01.66 no ids.
  l = leeListaItems(b.data(), b.size(), 1, 0x0141);
  ASSERT_EQ(l.items.size(), 1u);
  EXPECT_FALSE(l.items[0].servicio);

  // Three announced, the second item's length runs past what was received:
  // the first is kept and the parse stops.
  b = lista(3, {item(1, 0, 1, {5, 'a', 0}), item(2, 0, 1, {5, 'b'}, 200)});
  l = leeListaItems(b.data(), b.size(), 1, 0x0141);
  EXPECT_TRUE(l.cortada);
  EXPECT_EQ(l.items.size(), 1u);
  // Other lists: the 7 bytes alone; a header cut short gives nothing.
  b = lista(2, {item(1, 0, 2, {}, 0), item(2, 0, 2, {}, 0)});
  EXPECT_EQ(leeListaItems(b.data(), b.size(), 4, 0x0152).items.size(), 2u);
  // Five bytes end before the 8-byte list header does.
  EXPECT_TRUE(leeListaItems(b.data(), 5, 4, 0x0152).items.empty());
}

TEST(MorvelItems, SummaryCodeAndServicesWithinTheBytesReceived) {
  // The first byte is the code, expected to be 1, then a 16-bit count and 3-byte entries (a 16-bit
  // service and one byte); bytes keeps everything after the first three.
  const Bytes bien{1, 0, 2, 0x10, 0x01, 7, 0x10, 0x02, 8};
  ResumenSI r = leeResumenSI(bien.data(), bien.size());
  EXPECT_TRUE(r.codigoValido);
  EXPECT_EQ(r.bytes, Bytes(bien.begin() + 3, bien.end()));
  EXPECT_EQ(r.servicios, (std::map<int, uint8_t>{{0x1001, 7}, {0x1002, 8}}));
  r = leeResumenSI(bien.data(), bien.size() - 1);
  EXPECT_EQ(r.servicios.size(), 1u) << "a service cut short is left out";
  const Bytes mal{2, 0, 1, 1, 2, 3};
  r = leeResumenSI(mal.data(), mal.size());
  EXPECT_FALSE(r.codigoValido);
  EXPECT_TRUE(r.bytes.empty());
}

TEST(MorvelEnvio, ParameterFrameFields) {
  const uint8_t maximos[8] = {3, 7, 3, 3, 1, 7, 1, 1};
  EXPECT_EQ(empaquetaModulacion(maximos), std::make_pair(uint8_t(0x7F), uint8_t(0xFF)));
  const uint8_t hw[3] = {1, 0, 1};
  EXPECT_EQ(byteModoHw(hw, 5), 0x25);
  const uint8_t sinHw[3] = {0, 1, 1};
  EXPECT_EQ(byteModoHw(sinHw, 0x1F), 0x0F);

  struct Caso {
    MascarasOpcion m;
    uint32_t poner, quitar;
  } casos[] = {
      {mascarasOpcion(true, 0, false, 0, false, 0, false, 0), 0, 0x300},
      {mascarasOpcion(true, 1, false, 0, false, 0, false, 0), 0x100, 0x200},
      {mascarasOpcion(true, 2, true, 2, false, 0, false, 0), 0x203, 0x100},
      {mascarasOpcion(false, 0, true, 1, true, 1, true, 0), 0x21, 0x82},
      {mascarasOpcion(true, 7, true, 9, false, 0, false, 0), 0, 0},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(c.m.poner, c.poner);
    EXPECT_EQ(c.m.quitar, c.quitar);
  }
  // The frame is 0x17, the list number, then each value as 16 bits: 100 gives 0x0064 and 200 gives
  // 0x00C8.
  EXPECT_EQ(datosListaBloqueo(3, "100,200"), (Bytes{0x17, 3, 0x00, 0x64, 0x00, 0xC8}));
  std::string muchos;
  for (int i = 0; i < 130; ++i) muchos += std::to_string(i) + ",";
  // The 130 numbers are capped at 126 values, 2 + 252 bytes.
  EXPECT_EQ(datosListaBloqueo(1, muchos).size(), 2u + 2 * 126);
  // Numbers read as the board's 32-bit strtol reads them, on any machine:
  // held at its ends, then cut to 16 bits.
  EXPECT_EQ(datosListaBloqueo(3, "99999999999999999999,-99999999999999999999,4294967297,abc"),
            (Bytes{0x17, 3, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
}

}  // namespace
