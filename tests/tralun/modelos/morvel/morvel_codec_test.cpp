// The transmodulator family's pure decoding: sub-model classification,
// identification, status and configuration layouts with their clamps and
// short answers, the clock, the conditional-access orders and the firmware
// transfer type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tralun/modelos/morvel/morvel_codec.h"

using namespace norva_modules;
using namespace norva_modules::morvel;

namespace {

using Bytes = std::vector<uint8_t>;

// An answer record: N in byte 5, the data from byte 6; the bytes after the
// data hold 0xEE, as stale bytes of an earlier, longer answer would.
struct Registro {
  unsigned char b[268];
  explicit Registro(const Bytes& datos) {
    std::memset(b, 0xEE, sizeof b);
    b[5] = uint8_t(datos.size());
    std::memcpy(b + 6, datos.data(), datos.size());
  }
  RespuestaTrama trama() const { return RespuestaTrama(b); }
};

// Data bytes of frame bytes 6 .. 6 + n - 1, all 0, with `pon` placed at
// their frame positions.
Bytes datos(size_t n, std::initializer_list<std::pair<unsigned, uint8_t>> pon = {}) {
  Bytes d(n, 0);
  for (auto [pos, v] : pon)
    if (pos - 6 < n) d[pos - 6] = v;
  return d;
}

TEST(MorvelClasificacion, TableOfSubModels) {
  struct Caso {
    uint32_t s, clase, red, grupo;
  } casos[] = {
      {0, 0, 0, 0},   {1, 0, 0, 2},   {2, 0, 0, 1},   {3, 0, 0, 2},   {4, 1, 1, 2},   {5, 0, 0, 2},
      {6, 0, 0, 1},   {7, 0, 0, 0},   {8, 1, 1, 3},   {9, 1, 1, 1},   {10, 1, 1, 2},  {11, 2, 1, 0},
      {12, 1, 1, 3},  {13, 1, 1, 1},  {14, 1, 2, 2},  {15, 1, 2, 3},  {16, 1, 2, 1},  {17, 0, 255, 255},
      {18, 1, 2, 2},  {19, 1, 2, 3},  {20, 0, 255, 255}, {40, 0, 255, 255}, {65535, 0, 255, 255},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(claseSubtipo(c.s), c.clase) << c.s;
    EXPECT_EQ(tipoRedSubtipo(c.s), c.red) << c.s;
    EXPECT_EQ(grupoSubtipo(c.s), c.grupo) << c.s;
  }
}

TEST(MorvelIdentificacion, PlainAndExtendedAndSubModelAbove30) {
  // Sub-model 0: the class-1 block is not taken, however the answer looks.
  Identificacion id;
  Registro a({21, 0, 0, 0x01, 0x52, 0x02, 'K', 'E', 'L', 0, 'X', 0, 0, 0, 9, 1, 2, 3, 4, 0x77});
  decodificaIdentificacion(a.trama(), id);
  EXPECT_EQ(id.tipoModulo, 21);
  EXPECT_EQ(id.subtipo, 0u);
  EXPECT_EQ(id.versionFirmware, 0x0152u);
  EXPECT_EQ(id.nombreModelo, "KEL");
  EXPECT_EQ(id.versionFPGA, 0u);
  EXPECT_EQ(id.hwDisponibles, 0);

  // Sub-model 14 (class 1): a full name of 8 characters, bytes 20-25; the
  // hardware byte only with bit 1 of the options byte.
  for (uint8_t opciones : {0x02, 0x00}) {
    Identificacion x;
    Registro b({21, 0, 14, 0x03, 0x03, opciones, 'Z', 'O', 'X', '9', 'A', 'B', 'C', 'D', 5, 0x01, 0x02, 0x03, 0x04, 0x77});
    decodificaIdentificacion(b.trama(), x);
    EXPECT_EQ(x.nombreModelo, "ZOX9ABCD");
    EXPECT_EQ(x.byteIdentificacion, 5);
    EXPECT_EQ(x.versionFPGA, 0x0102u);
    EXPECT_EQ(x.versionHW, 0x0304u);
    EXPECT_EQ(x.hwDisponibles, opciones ? 0x77 : 0);
  }

  // Sub-model 40 is stored as 0, and an answer reporting 40 again is the
  // same identification (the object is not replaced at every pass).
  Identificacion s;
  Registro c({21, 0, 40, 0x01, 0x00, 0});
  decodificaIdentificacion(c.trama(), s);
  EXPECT_EQ(s.subtipo, 0u);
  EXPECT_TRUE(mismaIdentificacion(c.trama(), s.subtipo, s.versionFirmware));
  Registro otraVersion({21, 0, 40, 0x01, 0x01, 0});
  EXPECT_FALSE(mismaIdentificacion(otraVersion.trama(), s.subtipo, s.versionFirmware));
  Registro otroSubtipo({21, 0, 1, 0x01, 0x00, 0});
  EXPECT_FALSE(mismaIdentificacion(otroSubtipo.trama(), s.subtipo, s.versionFirmware));

  // A short answer: the name stops at N, nothing stale is read.
  Identificacion corta;
  Registro d({21, 0, 0, 0x01, 0x00, 0, 'K', 'E'});
  decodificaIdentificacion(d.trama(), corta);
  EXPECT_EQ(corta.nombreModelo, "KE");
}

TEST(MorvelEstado, LayoutsByClassAndNetworkKind) {
  // Sub-model 0 (class 0, kind 0): status word 11-12, then the secondary word.
  Estado e;
  Registro a(datos(11, {{6, 0x1F}, {7, 2}, {8, 0xAB}, {9, 0xCD}, {10, 0xEF}, {11, 0x12}, {12, 0x34},
                        {13, 1}, {14, 2}, {15, 3}, {16, 4}}));
  decodificaEstado(a.trama(), 0, e);
  EXPECT_EQ(e.estado, 0x1F);
  EXPECT_EQ(e.alarma, 2);
  EXPECT_EQ(e.estadoRed, 0x1234u);
  EXPECT_EQ(e.secundario, 0x01020304u);
  EXPECT_EQ(e.sync, 1);
  EXPECT_EQ(e.flags, 0);

  // Sub-model 4 (class 1, kind 1): status word, four bytes, flags, detailed.
  Estado f;
  Registro b(datos(16, {{6, 0x0F}, {11, 0}, {12, 7}, {13, 1}, {14, 2}, {15, 3}, {16, 4}, {17, 0x03},
                        {18, 0x80}, {19, 0}, {20, 0x60}, {21, 0x01}}));
  decodificaEstado(b.trama(), 4, f);
  EXPECT_EQ(f.estadoRed, 7u);
  EXPECT_EQ(f.niveles[3], 4);
  EXPECT_EQ(f.flags, 3);
  EXPECT_EQ(f.detallado, 0x80006001u);
  EXPECT_EQ(f.sync, 0);

  // Sub-model 14 (class 1, kind 2): no status word; the extra byte only
  // with N = 15.
  for (size_t n : {size_t(14), size_t(15)}) {
    Estado g;
    Registro c(datos(n, {{11, 9}, {15, 0x01}, {16, 0}, {17, 0}, {18, 0}, {19, 0x05}, {20, 0x42}}));
    decodificaEstado(c.trama(), 14, g);
    EXPECT_EQ(g.niveles[0], 9);
    EXPECT_EQ(g.flags, 1);
    EXPECT_EQ(g.detallado, 5u);
    EXPECT_EQ(g.byteExtra, n == 15 ? 0x42 : 0) << n;
  }

  // A status of two bytes: the rest reads as 0, never the stale 0xEE.
  Estado h;
  Registro d({0x1F, 0x01});
  decodificaEstado(d.trama(), 4, h);
  EXPECT_EQ(h.detallado, 0u);
  EXPECT_EQ(h.extra[0], 0);
}

TEST(MorvelConfiguracion, LayoutAClampsByGroupAndClass) {
  struct Caso {
    uint32_t subtipo;
    uint32_t fin, sr, fout;
    uint32_t finEsperada, srEsperada, foutEsperada;
  } casos[] = {
      {0, 5099, 6901, 85801, 5100, 1500, 5100},   // group 0, class 0
      {0, 85800, 6900, 5100, 85800, 6900, 5100},
      {2, 47001, 1, 50000, 47001, 1, 50000},       // group 1: rate unchanged
      {2, 47000, 1, 0, 47000, 1, 5100},
      {1, 2151, 5999, 0, 950, 6000, 5100},         // group 2
      {4, 1000, 45000, 858000, 1000, 45000, 858000},  // class 1
      {4, 1000, 45000, 50999, 1000, 45000, 51000},
  };
  for (const Caso& c : casos) {
    Configuracion cfg;
    Registro r(datos(20, {{6, uint8_t(c.fin >> 16)}, {7, uint8_t(c.fin >> 8)}, {8, uint8_t(c.fin)},
                          {9, uint8_t(c.fout >> 16)}, {10, uint8_t(c.fout >> 8)}, {11, uint8_t(c.fout)},
                          {12, uint8_t(c.sr >> 8)}, {13, uint8_t(c.sr)}}));
    EXPECT_TRUE(decodificaConfiguracion(r.trama(), c.subtipo, 0, 0, cfg).tomada);
    EXPECT_EQ(cfg.frecEntrada, c.finEsperada) << c.subtipo << " " << c.fin;
    EXPECT_EQ(cfg.srEntrada, c.srEsperada) << c.subtipo << " " << c.sr;
    EXPECT_EQ(cfg.frecSalida, c.foutEsperada) << c.subtipo << " " << c.fout;
  }

  // Bytes 14-20 of a group-1 module, the '/' mark of the attenuation, ONID
  // and TSID; the output symbol rate is the status word's copy.
  Configuracion cfg;
  Registro r(datos(19, {{14, 6}, {15, 0}, {16, 2}, {17, 0x2F}, {18, 2}, {19, 1}, {20, 3}, {21, 0x12}, {22, 0x34},
                        {23, 0x56}, {24, 0x78}}));
  decodificaConfiguracion(r.trama(), 2, 4321, 0, cfg);
  EXPECT_EQ(cfg.modoEntrada, 0);
  EXPECT_EQ(cfg.modoSalida, 1);
  EXPECT_EQ(cfg.opcionSalida, 2);
  EXPECT_EQ(cfg.marcaCodigo, 0);
  EXPECT_EQ(cfg.atenuacion, 0);  // '/' is 47, out of range
  EXPECT_EQ(cfg.anchoBanda, 2);
  EXPECT_EQ(cfg.inversion, 1);
  EXPECT_EQ(cfg.conmutador, 0);
  EXPECT_EQ(cfg.onid, 0x1234u);
  EXPECT_EQ(cfg.tsid, 0x5678u);
  EXPECT_EQ(cfg.srSalida, 4321u);
  Registro r2(datos(19, {{17, 46}}));
  decodificaConfiguracion(r2.trama(), 2, 0, 0, cfg);
  EXPECT_EQ(cfg.marcaCodigo, 1);
  EXPECT_EQ(cfg.atenuacion, 46);

  // Unknown group: no layout for sub-model 17.
  Configuracion d;
  d.frecEntrada = 7;
  const ResultadoConfiguracion res = decodificaConfiguracion(r.trama(), 17, 0, 0, d);
  EXPECT_FALSE(res.tomada);
  EXPECT_EQ(d.frecEntrada, 7u);
}

TEST(MorvelConfiguracion, Class1AndLayoutBNamesCutToWhatWasReceived) {
  // Layout A, class 1 (sub-model 4): option word, re-send byte, NIT name,
  // level and code.
  Bytes a = datos(50, {{25, 0x1A}, {26, 0x2B}, {27, 0}, {28, 0}, {29, 0x02}, {30, 0xA3}, {31, 1}, {32, 0x01},
                       {33, 0x02}, {49, 0xC5}});
  const char* nombre = "Nombre de red 1";
  for (int i = 0; i < 15; ++i) a[34 - 6 + i] = uint8_t(nombre[i]);
  a.resize(54 - 6);
  Configuracion c;
  Registro ra(a);
  ResultadoConfiguracion res = decodificaConfiguracion(ra.trama(), 4, 0, 0, c);
  EXPECT_EQ(c.srSalida, 0x1A2Bu);
  EXPECT_EQ(c.modoOpcion, 2);
  EXPECT_EQ(c.modoBits89, 2);
  EXPECT_EQ(c.flagBit5, 1);
  EXPECT_EQ(c.flagBit7, 1);
  EXPECT_TRUE(res.reenvioPedido);
  EXPECT_EQ(c.nid, 0x0102u);
  EXPECT_STREQ(c.textoNIT, "Nombre de red ");  // N - 28 = 20, at most 14
  EXPECT_EQ(c.nivelSalida, 5u);

  // Short class-1 answers: N - 28 is small or negative, never a negative
  // length, and the stale bytes past N are never read.
  for (size_t n : {size_t(20), size_t(28), size_t(30), size_t(31)}) {
    Configuracion x;
    Bytes d(n, 'n');
    Registro rx(d);
    decodificaConfiguracion(rx.trama(), 4, 0, 0, x);
    EXPECT_EQ(std::string(x.textoNIT), std::string(n > 28 ? n - 28 : 0, 'n')) << n;
    EXPECT_STREQ(x.codigo, "") << n;
  }

  // Layout B (sub-model 14): N = 40 gives 10 characters, N = 60 gives 14;
  // modulation word fields, network byte, table PIDs, code.
  for (size_t n : {size_t(40), size_t(60)}) {
    Bytes d = datos(n, {{15, 0x6B}, {16, 0xED}, {25, 9}, {48, 0x01}, {49, 0x00}, {50, 0x3A}, {51, 0x47}});
    for (size_t i = 34; i < 48 && i - 6 < n; ++i) d[i - 6] = 'x';
    if (n >= 56) d[53 - 6] = 'E', d[54 - 6] = 'S', d[55 - 6] = 'P';
    Configuracion b;
    Registro rb(d);
    decodificaConfiguracion(rb.trama(), 14, 0, 0x01, b);
    EXPECT_EQ(std::string(b.textoNIT), std::string(n == 40 ? 10 : 14, 'x')) << n;
    EXPECT_EQ(b.modulacion, 0x6BEDu);
    // 0xED = 111 011 01; 0x6B = 0 1 1 010 1 1
    const uint8_t tabla[8] = {1, 3, 3, 3, 1, 2, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.tabla[i], tabla[i]) << i;
    EXPECT_EQ(b.red, 9);
    if (n == 60) {
      EXPECT_EQ(b.pidTablas, 0x0100u);
      EXPECT_EQ(b.hw[0], 1);
      EXPECT_EQ(b.hw[1], 1);
      EXPECT_EQ(b.hw[2], 0);
      EXPECT_EQ(b.hwNibble, 0x0A);
      EXPECT_EQ(b.nivelSalida, 7u);
      EXPECT_STREQ(b.codigo, "ESP");
    }
  }
}

TEST(MorvelReloj, RequestByFirmwareAndAnswersTooShort) {
  EXPECT_EQ(datosPeticionReloj("CET", 2, 261), (Bytes{0x25}));
  EXPECT_EQ(datosPeticionReloj("CET", 2, 262), (Bytes{0x25, 'C', 'E', 'T', 2}));
  EXPECT_EQ(datosPeticionReloj(nullptr, 2, 262), (Bytes{0x25}));

  Registro completa({0x25, 1, 22, 13, 20, 14, 11, 123});
  RespuestaReloj h = decodificaReloj(completa.trama());
  EXPECT_TRUE(h.hayHora);
  EXPECT_EQ(h.anyo, 123);
  // Seven data bytes end before the year: no time, and byte 13 is not read.
  Registro siete({0x25, 1, 22, 13, 20, 14, 11});
  h = decodificaReloj(siete.trama());
  EXPECT_EQ(h.valida, 1);
  EXPECT_FALSE(h.hayHora);
  EXPECT_EQ(h.anyo, 0);
  EXPECT_EQ(segundosReloj(RespuestaReloj{1, true, 25, 0, 0, 1, 1, 100}), -1);
}

TEST(MorvelOrdenCA, OrdersByFirstCharacter) {
  struct Caso {
    std::string texto;
    bool aceptada;
    Bytes bytes;
    int longitud;
    uint8_t pendiente;
  } casos[] = {
      {"0", true, {0x00, 0x28, 0x64}, 3, 1},
      {"1xyz", true, {0x01}, 1, 1},
      {"2", true, {0x02}, 1, 1},
      {"3ABC", true, {0x03, 0x03, 'A', 'B', 'C', 0x00}, 5, 1},
      {"3", true, {0x03, 0x00, 0x00}, 2, 1},
      {"7", false, {}, 0, 0},
      {"", false, {}, 0, 0},
  };
  for (const Caso& c : casos) {
    OrdenCA o;
    EXPECT_EQ(preparaOrdenCA(c.texto, o), c.aceptada) << c.texto;
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(o.bytes[i], c.bytes[i]) << c.texto << " " << i;
    EXPECT_EQ(o.longitud, c.longitud) << c.texto;
    EXPECT_EQ(o.pendiente, c.pendiente) << c.texto;
  }
  // "4" records the order, keeps the count and leaves nothing to send.
  OrdenCA o;
  preparaOrdenCA("1", o);
  EXPECT_TRUE(preparaOrdenCA("4", o));
  EXPECT_EQ(o.bytes[0], 0x04);
  EXPECT_EQ(o.longitud, 1);
  EXPECT_EQ(o.pendiente, 0);

  // A "3" text of 40 characters is cut to the 29 the order holds: length
  // byte 29, count 31, the zero in the last byte of the 32.
  OrdenCA l;
  const std::string largo = "3" + std::string(40, 'k');
  ASSERT_TRUE(preparaOrdenCA(largo, l));
  EXPECT_EQ(l.bytes[1], 29);
  EXPECT_EQ(l.longitud, 31);
  EXPECT_EQ(l.bytes[30], 'k');
  EXPECT_EQ(l.bytes[31], 0);
}

TEST(MorvelFirmware, TypeOfTheHeaderAndProgressOfLargeImages) {
  EXPECT_EQ(tipoTransferenciaFirmware("MORVEL1\nFIRMWARE\n"), 8);
  EXPECT_EQ(tipoTransferenciaFirmware("MORVEL1\nFPGA\n"), 9);
  EXPECT_EQ(tipoTransferenciaFirmware("MORVEL1\nNIT\n"), 10);
  EXPECT_EQ(tipoTransferenciaFirmware("MORVEL1\nFX\n"), 0);
  EXPECT_EQ(tipoTransferenciaFirmware("MORVEL1\nF"), 0);
  EXPECT_EQ(datosAnuncioFirmware("AB").size(), 18u);
  EXPECT_EQ(datosAnuncioFirmware("MORVEL1\nFIRMWARE\nextra")[16], 'E');
  EXPECT_EQ(datosAnuncioFirmware("MORVEL1\nFIRMWARE\nextra")[17], '\n');
  // 50 MB: sent * 100 does not fit 32 bits.
  EXPECT_EQ(porcentaje(40000000u, 50000000u), 80u);
  EXPECT_EQ(porcentaje(0, 0), 100u);
}

}  // namespace
