// The detector messages' tables read whole: every output level code, every
// byte of the input and output requests, every status code against the
// validity rule, every reading's place, byte order and unit, and the
// identification fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sigwatch/detector_mensajes.h"

namespace {

using namespace norva;
using B = std::vector<uint8_t>;

TEST(DetectorTablas, EveryOutputLevelCode) {
  const uint8_t codigos[31] = {16,  30,  34,  38,  43,  48,  53,  58,  64,  70,  77,  84,  91,  98,  105, 112,
                               119, 126, 133, 140, 146, 152, 158, 164, 170, 175, 181, 186, 192, 198, 255};
  for (int i = 0; i < 31; ++i) {
    detector::tParametrosSalida p;
    p.salModulada = i;
    B d;
    ASSERT_TRUE(detector::datosSalida(p, d)) << i;
    ASSERT_EQ(d.size(), 13u) << i;
    EXPECT_EQ(d[4], codigos[i]) << "modulated output " << i;
  }
}

// Output request: 02, divider high and low, 00, level, carrier ratio and
// modulation depth (low bytes), four zeros, video standard (low byte), 00;
// volume and mute never sent. Divider (f + 122000) / 25, remainder dropped.
TEST(DetectorTablas, EveryByteOfTheOutputRequest) {
  const struct {
    int frecuencia;
    uint16_t divisor;
  } divisores[] = {
      {865000, 39480}, {865024, 39480}, {865025, 39481}, {0, 4880}, {-122000, 0}, {1516375, 65535}, {1516400, 0},
      {47000, 6760},   {47024, 6760},
  };
  for (const auto& c : divisores) {
    EXPECT_EQ(detector::divisorSalida(c.frecuencia), c.divisor) << c.frecuencia;
    detector::tParametrosSalida p;
    p.frecuencia = c.frecuencia;
    p.salModulada = 7;
    p.relPortadoras = 0x1A5;
    p.profModulacion = 0x2C3;
    p.normaVideo = 0x307;
    p.volumen = 0x55;
    p.mute = true;
    B d;
    ASSERT_TRUE(detector::datosSalida(p, d));
    EXPECT_EQ(d, (B{2, uint8_t(c.divisor >> 8), uint8_t(c.divisor & 0xFF), 0, 58, 0xA5, 0xC3, 0, 0, 0, 0, 0x07, 0}))
        << c.frecuencia;
    // Volume and mute change nothing.
    p.volumen = 0;
    p.mute = false;
    B sinVolumen;
    ASSERT_TRUE(detector::datosSalida(p, sinVolumen));
    EXPECT_EQ(sinVolumen, d);
  }
}

// Input request: 01, frequency bits 23-16, 15-8, 7-0, channel kind and input
// (low bytes); the model request: 04 and the model.
TEST(DetectorTablas, EveryByteOfTheInputAndModelRequests) {
  const struct {
    int frecuencia, tipoCanal, entrada;
    B datos;
  } casos[] = {
      {865000, 1, 2, {1, 0x0D, 0x32, 0xE8, 1, 2}},
      {0x123456, 0, 0, {1, 0x12, 0x34, 0x56, 0, 0}},
      {0xFFFFFF, 1, 1, {1, 0xFF, 0xFF, 0xFF, 1, 1}},
      {0x7ABCDEF, 0x101, 0x202, {1, 0xAB, 0xCD, 0xEF, 1, 2}},  // bits above 23 and above the low bytes dropped
      {0, 0, 2, {1, 0, 0, 0, 0, 2}},
  };
  for (const auto& c : casos) EXPECT_EQ(detector::datosEntrada(c.frecuencia, c.tipoCanal, c.entrada), c.datos) << c.frecuencia;
  for (int m : {0, 1, 2}) EXPECT_EQ(detector::datosModelo(m), (B{4, uint8_t(m)})) << m;
}

// Valid only for the states 0x4F and 0x03 without alarm; every other state
// and every alarm byte decode all the same.
TEST(DetectorTablas, EveryStatusCodeAndAlarmByte) {
  for (int estado = 0; estado < 256; ++estado) {
    for (int alarmas : {0, 1, 2, 0x10, 0x80, 0xFF}) {
      const B d{uint8_t(estado), uint8_t(alarmas), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      detector::tEstadoDetector e;
      ASSERT_TRUE(detector::decodificaEstado(d.data(), d.size(), e));
      EXPECT_EQ(e.estado, estado);
      EXPECT_EQ(e.alarmas, alarmas);
      EXPECT_EQ(e.valido, (estado == 0x4F || estado == 0x03) && alarmas == 0) << estado << " " << alarmas;
    }
  }
}

// Each reading from its own pair of bytes, most significant first, in its
// unit: microvolts to millivolts, hundredths of a dBuV to dBuV, half degrees
// to degrees.
TEST(DetectorTablas, EveryReadingsPlaceByteOrderAndUnit) {
  const B d{0x4F, 0, 0x12, 0x34, 0x23, 0x45, 0x34, 0x56, 0x45, 0x67, 0x00, 0x79, 0xEE};
  detector::tEstadoDetector e;
  ASSERT_TRUE(detector::decodificaEstado(d.data(), d.size(), e));
  EXPECT_EQ(e.tensionLoop, 0x1234u);
  EXPECT_EQ(e.tensionRF, 0x2345u);
  EXPECT_EQ(e.nivelLoop, 0x3456u);
  EXPECT_EQ(e.nivelRF, 0x4567u);
  EXPECT_EQ(e.temperatura, 0x79u);
  const detector::tNivelesDetector n = detector::convierteNiveles(e);
  EXPECT_FLOAT_EQ(n.tensionLoop, 4.660f);
  EXPECT_FLOAT_EQ(n.tensionRF, 9.029f);
  EXPECT_FLOAT_EQ(n.nivelLoop, 133.98f);
  EXPECT_FLOAT_EQ(n.nivelRF, 177.67f);
  EXPECT_FLOAT_EQ(n.temperatura, 60.5f);
  // The largest readings.
  const B m{0x03, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(detector::decodificaEstado(m.data(), m.size(), e));
  const detector::tNivelesDetector x = detector::convierteNiveles(e);
  EXPECT_FLOAT_EQ(x.tensionLoop, 65.535f);
  EXPECT_FLOAT_EQ(x.nivelRF, 655.35f);
  EXPECT_FLOAT_EQ(x.temperatura, 32767.5f);
}

// Model id from data bytes 1-2 (big-endian), firmware from bytes 3 (major)
// and 4 (minor) as two decimal digits each, model text bytes 6-13; bytes 0
// and 5 unused.
TEST(DetectorTablas, IdentificationFieldsInTheirPlaces) {
  const struct {
    B datos;
    uint32_t idModelo;
    const char* firmware;
    const char* modelo;
  } casos[] = {
      {{0xAA, 0, 0, 0, 0, 0xBB, 'K', 'R', 'O', '-', '3', '1', '0', ' '}, 0, "00.00", "KRO-310 "},
      {{0, 0, 1, 1, 2, 0, 'K', 'R', 'O', '-', '3', '2', '0', 'X'}, 1, "01.02", "KRO-320X"},
      {{0, 0, 2, 10, 11, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 2, "10.11", "ABCDEFGH"},
      {{0, 1, 0, 99, 9, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 256, "99.09", "abcdefgh"},
      {{0, 0x12, 0x34, 0, 99, 0, '1', '2', '3', '4', '5', '6', '7', '8'}, 0x1234, "00.99", "12345678"},
  };
  for (const auto& c : casos) {
    detector::tIdentificacionDetector id;
    ASSERT_TRUE(detector::decodificaIdentificacion(c.datos.data(), c.datos.size(), id));
    EXPECT_EQ(id.idModelo, c.idModelo) << c.modelo;
    EXPECT_EQ(id.firmware, c.firmware) << c.modelo;
    EXPECT_EQ(id.modelo, c.modelo);
  }
}

}  // namespace
