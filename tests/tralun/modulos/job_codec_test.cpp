/*
 * Checks the JOB answer decoder on frames built with prueba::Registro::conDatos and read through
 * RespuestaTrama. job::decodificaValores fills a job::Valores, and job::decodificaIdentificacion
 * returns a job::Identificacion whose name comes from job::nombreModelo. The cases cover fields
 * kept inside their ranges or given a fixed replacement value, a byte whose target field depends
 * on the answer's mode, short answers on a record that still holds older bytes, and a model name
 * taken from the module's own text or from the catalogue.
 */
#include <gtest/gtest.h>

#include "tralun/modulos/job_codec.h"
#include "trama_prueba.h"

using namespace norva_modules;
using prueba::Registro;

namespace {

// The starting Valores is taken by value and handed back, so any field the frame does not set
// keeps the caller's value; the mode test relies on this to see that valorC or valorC2 stays
// unchanged.
job::Valores decodifica(std::vector<uint8_t> datos, job::Valores v = {}) {
  const Registro r = Registro::conDatos(datos);
  job::decodificaValores(RespuestaTrama(r.data()), v);
  return v;
}

// The cases show 0x45 and 0x30 kept as 69 and 48, and 0x15 kept as 21; 0x14, 0x46 and a nonzero
// high byte (0x130) all come out as 21 instead.
TEST(JobValores, ChannelKeepsItsRange) {
  const struct {
    uint8_t alto, bajo;
    uint32_t canal;
  } casos[] = {{0x00, 0x45, 69}, {0x00, 0x46, 21}, {0x00, 0x14, 21}, {0x00, 0x15, 21},
               {0x00, 0x30, 48}, {0x01, 0x30, 21}};
  for (const auto& c : casos)
    EXPECT_EQ(decodifica({c.alto, c.bajo, 0, 0, 60, 0, 0}).canal, c.canal) << int(c.bajo);
}

// With mode 1 the byte goes to valorC2 and valorC keeps 33; a mode byte of 2 reads as mode 0 and
// the byte goes to valorC. The last two checks show 41 in mode 0 and 10 in mode 1 stored as 0.
TEST(JobValores, ByteNineGoesToTheValueOfTheAnswersMode) {
  job::Valores previo;
  previo.valorC = 33;
  previo.valorC2 = 5;
  job::Valores v = decodifica({0, 30, 0, 7, 60, 1, 0}, previo);
  EXPECT_EQ(v.modoD, 1);
  EXPECT_EQ(v.valorC2, 7);
  EXPECT_EQ(v.valorC, 33);  // unchanged

  v = decodifica({0, 30, 0, 7, 60, 2, 0}, previo);  // mode 2 reads as 0
  EXPECT_EQ(v.modoD, 0);
  EXPECT_EQ(v.valorC, 7);
  EXPECT_EQ(v.valorC2, 5);

  EXPECT_EQ(decodifica({0, 30, 0, 41, 60, 0, 0}, previo).valorC, 0);
  EXPECT_EQ(decodifica({0, 30, 0, 10, 60, 1, 0}, previo).valorC2, 0);
}

// valorE keeps 100 but 59 and 101 become 60; valorB keeps 4 but 5 becomes 0; a valorF byte of 9
// becomes 0.
TEST(JobValores, OtherFieldsAndTheirReplacements) {
  EXPECT_EQ(decodifica({0, 30, 0, 0, 59, 0, 0}).valorE, 60);
  EXPECT_EQ(decodifica({0, 30, 0, 0, 100, 0, 0}).valorE, 100);
  EXPECT_EQ(decodifica({0, 30, 0, 0, 101, 0, 0}).valorE, 60);
  EXPECT_EQ(decodifica({0, 30, 4, 0, 60, 0, 0}).valorB, 4);
  EXPECT_EQ(decodifica({0, 30, 5, 0, 60, 0, 0}).valorB, 0);
  EXPECT_EQ(decodifica({0, 30, 0, 0, 60, 0, 9}).valorF, 0);
}

// The expected values are the decoder's own defaults, with valorE at its replacement 60, not bytes
// left in the record from the older frame.
TEST(JobValores, ShortAnswerOnAReusedRecordDoesNotPublishStaleBytes) {
  // Only the channel arrives; the record still holds an older longer frame.
  const Registro r = Registro::conDatos({0x00, 0x30}, 3);
  job::Valores v;
  job::decodificaValores(RespuestaTrama(r.data()), v);
  EXPECT_EQ(v.canal, 48u);
  EXPECT_EQ(v.valorB, 0);
  EXPECT_EQ(v.modoD, 0);
  EXPECT_EQ(v.valorC, 0);
  EXPECT_EQ(v.valorE, 60);
}

// With the flag bytes set, the name is the module's text up to its NUL. With them at zero it comes
// from the catalogue (JOB-410). A text without a NUL is cut to 8 characters, and a model index of
// 2 falls back to 0.
TEST(JobIdentificacion, ModelNameFromTheModuleOrTheCatalogue) {
  const Registro propio =
      Registro::conDatos({37, 0x00, 0x00, 0x02, 0x01, 1, 1, 'A', 'B', 'C', 0, 'Z', 'Z', 'Z', 'Z'});
  const job::Identificacion a = job::decodificaIdentificacion(RespuestaTrama(propio.data()));
  EXPECT_EQ(a.tipoModulo, 37u);
  EXPECT_EQ(a.firmware, 0x0201u);
  EXPECT_TRUE(a.flagA);
  EXPECT_EQ(a.nombre(job::nombreModelo), "ABC");

  const Registro catalogo =
      Registro::conDatos({37, 0x00, 0x00, 0x02, 0x01, 0, 0, 'A', 'B', 'C', 0, 0, 0, 0, 0});
  EXPECT_EQ(job::decodificaIdentificacion(RespuestaTrama(catalogo.data())).nombre(job::nombreModelo),
            "JOB-410");

  const Registro largo = Registro::conDatos(
      {37, 0x00, 0x01, 0, 0, 0, 1, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'});
  const job::Identificacion c = job::decodificaIdentificacion(RespuestaTrama(largo.data()));
  EXPECT_EQ(c.indiceModelo, 1u);
  EXPECT_EQ(c.nombre(job::nombreModelo), "ABCDEFGH");

  const Registro indice = Registro::conDatos({37, 0x00, 0x02, 0, 0, 0, 0});
  const job::Identificacion d = job::decodificaIdentificacion(RespuestaTrama(indice.data()));
  EXPECT_EQ(d.indiceModelo, 0u);
  EXPECT_EQ(d.nombre(job::nombreModelo), "JOB-410");
  EXPECT_STREQ(job::nombreModelo(1), "WUD-xxx");
}

}  // namespace
