// Wire formats of the module commands and the bounded multi-frame reads,
// without a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tralun/modulos/modulo_cabecera_tramas.h"

using namespace norva_modules;
using Bytes = std::vector<uint8_t>;

TEST(PeticionInformacion, LayoutsByModuleTypeAndInformationType) {
  struct Caso {
    int idTipo;
    int tipo;  // with the parameter in bits 8-15
    Bytes datos;
  } casos[] = {
      {99, 1, {0x83, 1}},
      {99, 0x0503, {0x83, 3}},
      {21, 0x0503, {0x83, 3, 0x05, 0x01, 0xFF, 0xFF}},
      {21, 0x070B, {0x83, 11, 0x07}},
      {21, 12, {0x83, 12, 'A', 0x12, 0x34, 0x00, 0x02, 0xAB, 0xCD, 0x00, 0xFF}},
      {21, 4, {0x83, 4}},
      {3, 10, {0x83, 10, 0x64}},
      {3, 11, {0x83, 11}},
      {99, 10, {0x83, 10}},
  };
  // Traced for type 21 and 0x0503: the command, the low byte 3, the parameter 5, then 0x01 0xFF
  // 0xFF; type 99 keeps only the command and the low byte.
  for (const Caso& c : casos)
    EXPECT_EQ(datosPeticionInformacion(0x83, c.tipo, c.idTipo, 'A', 0x1234, 0x0002, 0xABCD), c.datos)
        << "module type " << c.idTipo << " information " << c.tipo;
  // With 0x81 the layout is the same, so the parameters go with every request of a read.
  EXPECT_EQ(datosPeticionInformacion(0x81, 0x0503, 21, 0, 0, 0, 0), (Bytes{0x81, 3, 0x05, 0x01, 0xFF, 0xFF}));
}

TEST(PeticionInformacion, PlaceholderOfAFailedRead) {
  // 7, 19 and 0x0107 get the five-byte placeholder and 1 the three-byte one; 0x0107 gives the same
  // as 7.
  EXPECT_EQ(marcadorInformacionFallida(7), (Bytes{0, 0, 1, 0x20, 0}));
  EXPECT_EQ(marcadorInformacionFallida(19), (Bytes{0, 0, 1, 0x20, 0}));
  EXPECT_EQ(marcadorInformacionFallida(1), (Bytes{1, 0x20, 0}));
  EXPECT_EQ(marcadorInformacionFallida(0x0107), (Bytes{0, 0, 1, 0x20, 0}));
}

namespace {
// An answer with command cmd, type 1 and carga bytes of relleno.
Bytes respuesta(uint8_t cmd, unsigned carga, uint8_t relleno = 0x11) {
  Bytes d{cmd, 1};
  d.insert(d.end(), carga, relleno);
  return d;
}
}  // namespace

TEST(LecturaInformacion, StopsCountingAtTheBufferAndNeverWritesBeyondIt) {
  std::vector<unsigned char> buffer(10240 + 16, 0xEE);
  tLecturaInformacion l(buffer.data(), 10240);
  // 60 answers of 250 bytes, 15000 in all, against a bound of 10240; the read still goes on once
  // the buffer is full.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(l.toma(respuesta(0x81, 250).data(), 252), tPasoLectura::kSigue);
  // 40 answers fill 10000 bytes; the 41st would end at 10250, past the bound, so only whole
  // answers are stored and byte 10000 is untouched.
  EXPECT_EQ(l.cuenta(), 10000u);
  EXPECT_EQ(buffer[10000], 0xEE);
  // The 16 bytes past the bound are untouched too.
  EXPECT_EQ(buffer[10240], 0xEE);
  // A full buffer does not keep an end answer from ending the read.
  EXPECT_EQ(l.toma(Bytes{0x82, 1}.data(), 2), tPasoLectura::kFin);
}

TEST(LecturaInformacion, MalformedAnswersFail) {
  unsigned char buffer[64];
  struct Caso {
    const char* nombre;
    Bytes datos;
    unsigned n;
  } casos[] = {
      {"no data byte", {}, 0},
      {"more without type byte", {0x81}, 1},
      {"begin command", {0x80, 1}, 2},
      {"first-request command", {0x83, 1}, 2},
  };
  for (const Caso& c : casos) {
    tLecturaInformacion l(buffer, sizeof buffer);
    EXPECT_EQ(l.toma(c.datos.data(), c.n), tPasoLectura::kFallo) << c.nombre;
    // A failed first answer counts nothing.
    EXPECT_EQ(l.cuenta(), 0u) << c.nombre;
  }
}

TEST(LecturaInformacion, EndlessMoreAnswersEndTheRead) {
  unsigned char buffer[64];
  tLecturaInformacion l(buffer, sizeof buffer);
  // Counts accepted answers; the ASSERT_LE below stops the test if the read never ends.
  unsigned tomadas = 0;
  while (l.toma(Bytes{0x81, 1}.data(), 2) == tPasoLectura::kSigue) ASSERT_LE(++tomadas, 100000u);
  // Exactly kMaxRespuestasInformacion answers are accepted; the next one ends the read.
  EXPECT_EQ(tomadas, kMaxRespuestasInformacion);
}

namespace {
Bytes primeraBloque(uint32_t tam, Bytes carga) {
  Bytes d{0x81, 20, uint8_t(tam >> 24), uint8_t(tam >> 16), uint8_t(tam >> 8), uint8_t(tam)};
  for (uint8_t b : carga) d.push_back(b);  // insert() trips a false array-bounds warning of g++ 12
  return d;
}

// Frees whatever suelta handed over; std::free does nothing on null.
struct Areas {
  unsigned char* datos = nullptr;
  unsigned char* primera = nullptr;
  unsigned tam = 0;
  ~Areas() {
    std::free(datos);
    std::free(primera);
  }
};
}  // namespace

TEST(LecturaBloque, SplitsFirstPartAndDataAndBoundsEveryCopy) {
  // A 2-byte first part.
  tLecturaBloque l(2);
  // Announced size 5 with payload 1..4: 1 2 fill the first part and 3 4 start the data.
  Bytes a = primeraBloque(5, {1, 2, 3, 4});
  ASSERT_EQ(l.toma(a.data(), unsigned(a.size())), tPasoLectura::kSigue);
  Bytes b{0x81, 20, 5, 6, 7, 8, 9, 10};  // three bytes more than announced
  ASSERT_EQ(l.toma(b.data(), unsigned(b.size())), tPasoLectura::kSigue);
  ASSERT_EQ(l.toma(Bytes{0x82, 20}.data(), 2), tPasoLectura::kFin);
  Areas r;
  l.suelta(&r.datos, &r.tam, &r.primera);
  ASSERT_NE(r.datos, nullptr);
  ASSERT_NE(r.primera, nullptr);
  EXPECT_EQ(Bytes(r.primera, r.primera + 2), (Bytes{1, 2}));
  EXPECT_EQ(r.tam, 5u);
  // Of 5..10 only 5, 6, 7 fit after 3, 4 to reach the size of 5.
  EXPECT_EQ(Bytes(r.datos, r.datos + 5), (Bytes{3, 4, 5, 6, 7}));
}

TEST(LecturaBloque, MalformedFirstAnswersFailWithoutAllocating) {
  struct Caso {
    const char* nombre;
    Bytes datos;
  } casos[] = {
      {"size cut short", {0x81, 20, 0, 0, 1}},
      {"more without type", {0x81}},
      {"size beyond the limit", primeraBloque(kMaxTamBloque + 1, {})},
      {"size of 4 GiB", primeraBloque(0xFFFFFFFFu, {})},
      {"wrong command", {0x84, 20, 0, 0, 0, 1}},
  };
  for (const Caso& c : casos) {
    tLecturaBloque l(4);
    EXPECT_EQ(l.toma(c.datos.data(), unsigned(c.datos.size())), tPasoLectura::kFallo) << c.nombre;
    Areas r;
    l.suelta(&r.datos, &r.tam, &r.primera);
    // After a failed first answer suelta reports size 0.
    EXPECT_EQ(r.tam, 0u) << c.nombre;
  }
}

TEST(LecturaBloque, AModuleThatKeepsSendingBeyondTheSizeIsCutOff) {
  // No first part, so every payload byte counts toward the size.
  tLecturaBloque l(0);
  Bytes a = primeraBloque(3, {1, 2, 3});
  ASSERT_EQ(l.toma(a.data(), unsigned(a.size())), tPasoLectura::kSigue);
  unsigned tomadas = 0;
  Bytes mas{0x81, 20, 9, 9};
  while (l.toma(mas.data(), unsigned(mas.size())) == tPasoLectura::kSigue) ASSERT_LE(++tomadas, 1000u);
  // kMaxRespuestasBloqueSinDatos answers that add nothing are accepted before the cutoff.
  EXPECT_EQ(tomadas, kMaxRespuestasBloqueSinDatos);
  Areas r;
  l.suelta(&r.datos, &r.tam, &r.primera);
  // The three bytes within the size are kept after the cutoff.
  EXPECT_EQ(Bytes(r.datos, r.datos + 3), (Bytes{1, 2, 3}));
}

TEST(LecturaBloque, AnEmptyBlockEndsWithNothingToHandOver) {
  tLecturaBloque l(2);
  ASSERT_EQ(l.toma(Bytes{0x82, 20}.data(), 2), tPasoLectura::kFin);
  Areas r;
  l.suelta(&r.datos, &r.tam, &r.primera);
  // An end as the first answer leaves both pointers null.
  EXPECT_EQ(r.datos, nullptr);
  EXPECT_EQ(r.primera, nullptr);
}
