// CI screens, the CI menu file text, staged CI answers, pay-per-view
// notices and the module clock: decoding and encoding without a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tralun/modelos/rvz620/rvz620_ci_codec.h"
#include "tralun/modelos/rvz620/rvz620_ppv_codec.h"

using namespace norva_modules;
using namespace norva_modules::rvz620;
using Bytes = std::vector<uint8_t>;
using Textos = std::vector<std::string>;

namespace {

// Appends each text and a NUL after it to the header bytes, so the header's braces become the
// leading bytes; for example, {3} with {"uno", "", "tres"} gives 3 'u' 'n' 'o' 0 0 't' 'r' 'e' 's'
// 0.
Bytes conTextos(Bytes cabecera, const Textos& textos) {
  for (const std::string& t : textos) {
    cabecera.insert(cabecera.end(), t.begin(), t.end());
    cabecera.push_back(0);
  }
  return cabecera;
}

// An answer record: N, then the data bytes from frame byte 6.
std::vector<unsigned char> registro(const Bytes& datos) {
  // Byte 5 holds N, and the data starts at byte 6; the 0xEE filler stands in for leftover bytes,
  // so a decoder that reads past N gets nonzero values and the checks catch it.
  std::vector<unsigned char> r(268, 0xEE);  // stale bytes of an older frame
  r[5] = uint8_t(datos.size());
  std::copy(datos.begin(), datos.end(), r.begin() + 6);
  return r;
}

// The cases show that the count byte, the list's capacity and the end of the received bytes each
// cut the list. A text over 254 characters is cut, and reading resumes after its NUL. A last text
// without a NUL ends at the last byte received.
TEST(Rvz620Entradas, CountsAreBoundedByTheListAndByTheBytesReceived) {
  const std::string largo(300, 'x');
  struct Caso {
    const char* que;
    Bytes datos;
    size_t capacidad;
    Textos esperado;
  } casos[] = {
      {"plain", conTextos({3}, {"uno", "", "tres"}), 100, {"uno", "", "tres"}},
      {"300 characters cut to 254, the next read after its NUL", conTextos({2}, {largo, "otro"}), 100,
       {std::string(254, 'x'), "otro"}},
      {"count above the list's capacity", conTextos({5}, {"a", "b", "c", "d", "e"}), 3, {"a", "b", "c"}},
      {"count 255 with two texts received", conTextos({255}, {"a", "b"}), 100, {"a", "b"}},
      {"last text without its NUL", Bytes{2, 'a', 0, 'b', 'c'}, 100, {"a", "bc"}},
      {"count 0", conTextos({0}, {"a"}), 100, {}},
      {"nothing received", Bytes{}, 100, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(leeListaPopup(c.datos.data(), c.datos.size(), c.capacidad), c.esperado);
  }

  // A screen: state in byte 0, count in byte 2; the count never reads the
  // rest of a larger buffer.
  Bytes buffer = conTextos({1, 0, 200}, {"5:1:Titulo", "linea"});
  // The received size is taken before the buffer is padded with 'z'. The count of 200 would
  // otherwise run into the padding.
  const size_t recibidos = buffer.size();
  buffer.resize(10240, 'z');
  PantallaCI p = leePantallaCI(buffer.data(), recibidos, 40);
  EXPECT_EQ(p.estado, 1);
  EXPECT_EQ(p.entradas, (Textos{"5:1:Titulo", "linea"}));
  // With only 2 bytes received, the count in byte 2 is missing, so there are no entries, but the
  // state in byte 0 is still read.
  p = leePantallaCI(buffer.data(), 2, 40);
  EXPECT_EQ(p.estado, 1);
  EXPECT_TRUE(p.entradas.empty());
}

// The counter is the text before the first colon, and the kind is the digits before a second
// colon; a missing, empty or non-numeric kind gives 0. With no colon at all, the counter is "0"
// and the whole text is the body. When the first entry ends at its colon, the table expects the
// kind and body from the next entry.
TEST(Rvz620FicheroCI, ScreensSplitIntoCounterKindAndBody) {
  struct Caso {
    Textos entradas;
    std::string contador;
    int tipo;
    std::string cuerpo;
  } casos[] = {
      {{"5:1:Titulo", "segunda"}, "5", 1, "Titulo\nsegunda\n"},
      {{"12:3:Clave?"}, "12", 3, "Clave?\n"},
      {{"sin separador"}, "0", 0, "sin separador\n"},
      {{"7:sin tipo"}, "7", 0, "sin tipo\n"},
      {{"7::dos seguidos"}, "7", 0, "dos seguidos\n"},
      {{"7:x:letra"}, "7", 0, "letra\n"},
      {{"9:", "2:lista"}, "9", 2, "lista\n"},
      {{}, "0", 0, ""},
  };
  for (const Caso& c : casos) {
    const PantallaXml p = dividePantallaXml(c.entradas);
    EXPECT_EQ(p.contador, c.contador);
    EXPECT_EQ(p.tipo, c.tipo);
    EXPECT_EQ(p.cuerpo, c.cuerpo);
  }
}

// Kinds 1, 2 and 3 become the ids menu, list and enq, and the body is followed by one more
// newline; any other kind gives the same text as the no-screen file.
TEST(Rvz620FicheroCI, FileTextAndItsEscaping) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
  EXPECT_EQ(textoFicheroCI(1, "5", "Titulo\nsegunda\n"),
            decl + "<mmi id=\"menu\" counter=\"5\">\nTitulo\nsegunda\n\n</mmi>\n");
  EXPECT_EQ(textoFicheroCI(2, "1", "x\n"), decl + "<mmi id=\"list\" counter=\"1\">\nx\n\n</mmi>\n");
  EXPECT_EQ(textoFicheroCI(3, "1", "x\n"), decl + "<mmi id=\"enq\" counter=\"1\">\nx\n\n</mmi>\n");
  for (int tipo : {0, 4, 9, -1}) EXPECT_EQ(textoFicheroCI(tipo, "5", "x\n"), textoFicheroCISinPantalla());
  EXPECT_EQ(textoFicheroCISinPantalla(), decl + "<mmi id=\"none\" counter=\"0\"></mmi>\n");

  // The named entities &lt; and &amp; stay as they are. An & that does not start one, including
  // "&ampx" and the numeric "&#60;", becomes &amp;. Bytes below 0x20 other than tab, newline and
  // carriage return are dropped, while 0x7F and 0xE9 are kept; the explicit lengths keep the 0x01
  // and 0x1F bytes in the input string.
  struct Caso {
    std::string entrada, salida;
  } casos[] = {
      {"a &lt; b &amp; c", "a &lt; b &amp; c"},  // already escaped: unchanged
      {"a<b>c", "a&lt;b&gt;c"},
      {"R&D \"x\" 'y'", "R&amp;D &quot;x&quot; &apos;y&apos;"},
      {"&ampx &#60;", "&amp;ampx &amp;#60;"},
      {std::string("t\tl\nc\r\x01\x1f\x7f\xe9", 10), std::string("t\tl\nc\r\x7f\xe9", 8)},
  };
  for (const Caso& c : casos) EXPECT_EQ(completaEscapeXml(c.entrada), c.salida) << c.entrada;
}

// Only the first character picks the bytes: '0' always gives 0x00 0x28 0x64 and ignores the rest,
// '1' and '2' give one byte, and '3' gives 3, a length, then the characters after the '3'. An
// empty order or any other first character fails.
TEST(Rvz620RespuestaAC, StagedBytesByTheFirstCharacter) {
  struct Caso {
    std::string orden;
    bool ok;
    Bytes bytes;
  } casos[] = {
      {"0", true, {0x00, 0x28, 0x64}},
      {"0resto", true, {0x00, 0x28, 0x64}},
      {"1", true, {0x01}},
      {"2", true, {0x02}},
      {"3", true, {0x03, 0x00}},
      {"31234", true, {0x03, 4, '1', '2', '3', '4'}},
      {"", false, {}},
      {"4", false, {}},
      {"x1", false, {}},
  };
  for (const Caso& c : casos) {
    Bytes r;
    EXPECT_EQ(respuestaAccesoCondicional(c.orden, r), c.ok) << c.orden;
    if (c.ok) {
      EXPECT_EQ(r, c.bytes) << c.orden;
    }
  }
  // 40 characters after the '3' are cut to 29, so the answer is 3, 29 and 29 characters, which
  // makes 31 bytes.
  Bytes r;
  ASSERT_TRUE(respuestaAccesoCondicional("3" + std::string(40, 'k'), r));
  EXPECT_EQ(r.size(), 31u);
  EXPECT_EQ(r[1], 29);
}

// estado indexes the data after 0x24, so estado[2] is the 7 and estado[3] is the 9. Byte 0x03
// raises both change flags for kind 1.
TEST(Rvz620AvisosPPV, NoticeAndServiceIdentification) {
  auto r = registro({0x24, 1, 0x03, 7, 9});
  AvisoPPV a = decodificaAvisoPPV(RespuestaTrama(r.data()));
  EXPECT_TRUE(a.eventosCambiados());
  EXPECT_TRUE(a.permisosCambiados());
  EXPECT_EQ(a.estado[2], 7);
  EXPECT_EQ(a.estado[3], 9);
  r = registro({0x24, 2, 0x03, 7, 9});
  a = decodificaAvisoPPV(RespuestaTrama(r.data()));
  EXPECT_FALSE(a.eventosCambiados()) << "only kind 1 carries list changes";

  // The service id is read little-endian from frame bytes 14 and 15: 0x34 then 0x12 gives 0x1234.
  r = registro({0x24, 2, 0, 0, 0, 0, 0, 0, 0x34, 0x12});
  ServicioModulo s = decodificaServicio(RespuestaTrama(r.data()));
  EXPECT_EQ(s.tipo, 2);
  EXPECT_TRUE(s.hayIdentificacion);
  EXPECT_EQ(s.idServicio, 0x1234);
  r = registro({0x24, 2, 0, 0, 0, 0, 0, 0, 0x34});  // byte 15 missing
  s = decodificaServicio(RespuestaTrama(r.data()));
  EXPECT_FALSE(s.hayIdentificacion);
}

TEST(Rvz620Reloj, RequestAndAnswerBounds) {
  // The request is 0x17, three language characters padded with zeros, and the number; a null
  // language sends 0x17 alone.
  EXPECT_EQ(datosPeticionReloj(nullptr, 4), (Bytes{0x17}));
  EXPECT_EQ(datosPeticionReloj("ESP", 1), (Bytes{0x17, 'E', 'S', 'P', 1}));
  EXPECT_EQ(datosPeticionReloj("E", 2), (Bytes{0x17, 'E', 0, 0, 2}));

  // Sign of both offsets: 0xFFC4 is -60 before and after the change.
  auto r = registro({0x17, 3, 10, 20, 30, 15, 6, 124, 0xFF, 0xC4, 0xFF, 0x88, 2, 0, 0, 27, 10, 124});
  // The offsets are big-endian and signed: 0xFFC4 is 65476 - 65536 = -60, and 0xFF88 is 65416 -
  // 65536 = -120. The change date is 2:00:00 on day 27, month 10, year 124.
  RespuestaReloj c = decodificaReloj(RespuestaTrama(r.data()));
  EXPECT_EQ(c.estado, 3);
  ASSERT_TRUE(c.hayHora);
  EXPECT_EQ(c.hora.hora, 10);
  EXPECT_EQ(c.hora.anyo, 124);
  ASSERT_TRUE(c.hayZona);
  EXPECT_EQ(c.offsetAntes, -60);
  EXPECT_EQ(c.offsetDespues, -120);
  EXPECT_EQ(c.cambio.dia, 27);

  // N = 7 lacks the year, N = 17 the zone change's year: nothing of either
  // is taken from the stale bytes beyond N.
  for (size_t n : {6u, 7u}) {
    // The time takes 8 data bytes, from 0x17 through the year. N = 6 or 7 leaves the year, or
    // more, among the 0xEE filler.
    r = registro({0x17, 3, 10, 20, 30, 15, 6, 124});
    r[5] = uint8_t(n);
    EXPECT_FALSE(decodificaReloj(RespuestaTrama(r.data())).hayHora) << n;
  }
  r = registro({0x17, 3, 10, 20, 30, 15, 6, 124, 0xFF, 0xC4, 0xFF, 0x88, 2, 0, 0, 27, 10, 124});
  // The full zone block needs 18 data bytes; with 17 the year of the change is missing, so only
  // the time is kept.
  r[5] = 17;
  c = decodificaReloj(RespuestaTrama(r.data()));
  EXPECT_TRUE(c.hayHora);
  EXPECT_FALSE(c.hayZona);
}

TEST(Rvz620Reloj, LocalDatesOutOfRangeAreRefused) {
  // TZ is saved and set to UTC0 so that local dates convert like UTC; it is restored at the end,
  // or unset if it had no value.
  const char* tz = std::getenv("TZ");
  const std::string antes = tz ? tz : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  EXPECT_EQ(segundosFechaLocal({0, 0, 0, 1, 1, 70}), 0);
  // Fields are hour, minute, second, day, month, years since 1900. 22:13:20 on 14/11/2023 UTC is
  // 1700000000 seconds.
  EXPECT_EQ(segundosFechaLocal({22, 13, 20, 14, 11, 123}), 1700000000);
  // Each bad date breaks one range: hour 24, minute 60, second 61, day 0 or 32, month 0 or 13, and
  // 31 April. Year 60, which is 1960, gives negative seconds, and those are refused too.
  const FechaHoraLocal malas[] = {
      {24, 0, 0, 1, 1, 100}, {0, 60, 0, 1, 1, 100}, {0, 0, 61, 1, 1, 100}, {0, 0, 0, 0, 1, 100},
      {0, 0, 0, 32, 1, 100}, {0, 0, 0, 1, 0, 100},  {0, 0, 0, 1, 13, 100}, {0, 0, 0, 31, 4, 100},
      {0, 0, 0, 1, 1, 60},  // before 1970: negative
  };
  for (const FechaHoraLocal& f : malas)
    EXPECT_EQ(segundosFechaLocal(f), -1) << int(f.hora) << ":" << int(f.minuto) << ":" << int(f.segundo) << " "
                                          << int(f.dia) << "/" << int(f.mes) << "/" << int(f.anyo);
  if (tz) ::setenv("TZ", antes.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
