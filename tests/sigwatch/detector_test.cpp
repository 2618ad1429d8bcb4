// The RF detector's messages (pure) and its port against the simulated
// detector: wire bytes, answer rules, conversions and the identification.
#include <gtest/gtest.h>

#include <cstring>

#include "banco_detector.h"
#include "log_capture.h"
#include "rack/frame.h"
#include "rfdetector/wire.h"
#include "sigwatch/detector_mensajes.h"

#include <functional>

namespace {

using namespace norva;

// The divider for 865000 is (865000 + 122000) / 25 = 39480, sent high byte first as 0x9A, 0x38.
// Level index 0 is code 16, and no other field is set, so every other data byte is 0.
TEST(DetectorMensajes, OutputSettingsDividerAndLevelTable) {
  detector::tParametrosSalida p;
  p.frecuencia = 865000;
  std::vector<uint8_t> d;
  ASSERT_TRUE(detector::datosSalida(p, d));
  EXPECT_EQ(d, (std::vector<uint8_t>{2, 0x9A, 0x38, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 987010 / 25 is 39480.4, and integer division gives 39480 again, so bytes 1 and 2 do not
  // change.
  p.frecuencia = 865010;  // the remainder is dropped
  ASSERT_TRUE(detector::datosSalida(p, d));
  EXPECT_EQ(d[1], 0x9A);
  EXPECT_EQ(d[2], 0x38);
  struct {
    int indice;
    bool ok;
    uint8_t codigo;
  } casos[] = {{0, true, 16}, {15, true, 112}, {29, true, 198}, {30, true, 255}, {31, false, 0}, {-1, false, 0}};
  for (const auto& c : casos) {
    p.salModulada = c.indice;
    d.clear();
    EXPECT_EQ(detector::datosSalida(p, d), c.ok) << c.indice;
    if (c.ok) {
      EXPECT_EQ(d[4], c.codigo) << c.indice;
    } else {
      EXPECT_TRUE(d.empty()) << c.indice;
    }
  }
  // The structure is reset so that index 0 is used again. Only the low byte of each wide field is
  // sent: 0x1FF gives 0xFF in byte 5.
  p = detector::tParametrosSalida();
  p.relPortadoras = 0x1FF;
  p.profModulacion = 7;
  p.normaVideo = 3;
  ASSERT_TRUE(detector::datosSalida(p, d));
  EXPECT_EQ(d[5], 0xFF);
  EXPECT_EQ(d[6], 7);
  EXPECT_EQ(d[11], 3);
}

// Decoding needs at least 12 bytes, so 11 bytes or none fail. A frame that decodes is valid only
// for state 0x4F or 0x03 with a zero alarm byte.
TEST(DetectorMensajes, StatusValidityLengthAndConversions) {
  struct {
    std::vector<uint8_t> datos;
    bool decodifica, valido;
  } casos[] = {
      {{0x4F, 0, 0x05, 0xDC, 0x05, 0xDC, 0x17, 0xA2, 0x17, 0x70, 0, 60}, true, true},
      {{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60}, true, true},
      {{0x4F, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60}, true, false},
      {{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60}, true, false},
      {{0x4F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},  // 11 bytes
      {{}, false, false},
  };
  for (const auto& c : casos) {
    detector::tEstadoDetector e;
    EXPECT_EQ(detector::decodificaEstado(c.datos.data(), c.datos.size(), e), c.decodifica);
    if (c.decodifica) {
      EXPECT_EQ(e.valido, c.valido);
    }
  }
  // From the first case, 0x05DC is 1500 µV, which is 1.5 mV. 0x17A2 is 6050 hundredths, which is
  // 60.5 dBuV. The last byte, 60 half degrees, is 30.0 degrees.
  detector::tEstadoDetector e;
  const auto& d = casos[0].datos;
  ASSERT_TRUE(detector::decodificaEstado(d.data(), d.size(), e));
  EXPECT_EQ(e.tensionRF, 1500u);
  EXPECT_EQ(e.nivelLoop, 6050u);
  EXPECT_EQ(e.nivelRF, 6000u);
  const detector::tNivelesDetector n = detector::convierteNiveles(e);
  EXPECT_FLOAT_EQ(n.tensionRF, 1.5f);
  EXPECT_FLOAT_EQ(n.nivelLoop, 60.5f);
  EXPECT_FLOAT_EQ(n.temperatura, 30.0f);
}

TEST(DetectorMensajes, IdentificationFields) {
  // The model id comes from bytes 1 and 2, which hold 0x0005 = 5. Bytes 0 and 5 carry 9 and are
  // ignored. The 14-byte record is rejected when only 13 bytes are given.
  const uint8_t d[14] = {9, 0, 5, 1, 2, 9, 'K', 'R', 'O', '-', '3', '3', '0', ' '};
  detector::tIdentificacionDetector id;
  ASSERT_TRUE(detector::decodificaIdentificacion(d, sizeof d, id));
  EXPECT_EQ(id.idModelo, 5u);
  EXPECT_EQ(id.firmware, "01.02");
  EXPECT_EQ(id.modelo, "KRO-330 ");
  EXPECT_FALSE(detector::decodificaIdentificacion(d, 13, id));
}

using DetectorRF = banco::Detector;

// Each frame starts with 0xA5, then the message type, three 0xFF bytes, a data length, the data
// and a final byte. The input request carries 6 data bytes and the model request 2, as their
// length bytes show.
TEST_F(DetectorRF, RequestsMatchTheWireVectorsByteForByte) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  rack_.clearReceived();
  int est, ala;
  unsigned a, b, c, e, f;
  uint8_t v;
  struct {
    std::function<bool()> op;
    std::vector<uint8_t> cable;
  } casos[] = {
      {[&] { return d.leeEstado(est, ala, a, b, c, e, f, v); }, {0xA5, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x03}},
      {[&] { return d.leeParametros(); }, {0xA5, 0x01, 0xFF, 0xFF, 0xFF, 0x00, 0x02}},
      {[&] { return d.leeIdentificacion(); }, {0xA5, 0x04, 0xFF, 0xFF, 0xFF, 0x00, 0xFF}},
      {[&] { return d.setParametrosEntrada(865000, 1, 2); },
       {0xA5, 0x03, 0xFF, 0xFF, 0xFF, 0x06, 0x01, 0x0D, 0x32, 0xE8, 0x01, 0x02, 0xCF}},
      {[&] { return d.setModelo(2); }, {0xA5, 0x03, 0xFF, 0xFF, 0xFF, 0x02, 0x04, 0x02, 0xF8}},
  };
  for (const auto& caso : casos) {
    rack_.clearReceived();
    EXPECT_TRUE(caso.op());
    rack_.settle();
    // The simulated detector must settle before the bytes it received are read.
    EXPECT_EQ(rack::hex(rack_.rawReceived()), rack::hex(caso.cable));
  }
  // The output settings, against the detector's own encoder.
  detector::tParametrosSalida p;
  p.frecuencia = 865000;
  p.salModulada = 15;
  rack_.clearReceived();
  // The expected frame is built from datosSalida with type 3, so it does not repeat the table
  // checked earlier.
  EXPECT_TRUE(d.setParametrosSalida(p));
  rack_.settle();
  std::vector<uint8_t> datos;
  ASSERT_TRUE(detector::datosSalida(p, datos));
  EXPECT_EQ(rack::hex(rack_.rawReceived()), rack::hex(rfdetector::wireFrame(3, datos)));
  // The simulator keeps what each order set. The input frequency and model 2 come from the earlier
  // loop cases and are still in effect after the output order.
  EXPECT_EQ(detector_->outputSettings(), datos);
  EXPECT_EQ(detector_->input().frequency, 865000u);
  EXPECT_EQ(detector_->unitModel(), 2);
}

// Both indices are rejected before anything is written to the line. Each rejection logs one line.
TEST_F(DetectorRF, OutputLevelIndexOutsideTheTableSendsNothing) {
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  testsupport::LogCapture log;
  rack_.clearReceived();
  detector::tParametrosSalida p;
  p.salModulada = 31;
  EXPECT_FALSE(d.setParametrosSalida(p));
  p.salModulada = -3;
  EXPECT_FALSE(d.setParametrosSalida(p));
  rack_.settle();
  EXPECT_TRUE(rack_.rawReceived().empty());
  EXPECT_EQ(log.count("setParametrosSalida: "), 2u) << log.dump();
}

TEST_F(DetectorRF, IdentificationAndReadingsThroughTheLine) {
  detector_->setIdentification(2, 0x0102, "KRO-330 ");
  rfdetector::Levels l;
  l.loopLevel = 6050;
  l.rfLevel = 5800;
  l.rfVoltage = 1500;
  detector_->setLevelSource([l](uint32_t, int, int) { return l; });
  detector_->setTemperature(60);
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  EXPECT_EQ(d.idModelo(), 2u);
  EXPECT_EQ(d.firmware(), "01.02");
  EXPECT_EQ(d.modelo(), "KRO-330 ");
  int est = 0, ala = 0;
  float tl, trf, nl, nrf, t;
  uint8_t v = 9;
  ASSERT_TRUE(d.leeNiveles(est, ala, tl, trf, nl, nrf, t, v));
  EXPECT_EQ(est, 0x4F);
  EXPECT_EQ(ala, 0);
  // State 0x4F with no alarm marks the readings valid.
  EXPECT_EQ(v, 1);
  EXPECT_FLOAT_EQ(trf, 1.5f);
  EXPECT_FLOAT_EQ(nl, 60.5f);
  EXPECT_FLOAT_EQ(nrf, 58.0f);
  EXPECT_FLOAT_EQ(t, 30.0f);
  // Alarm bits: the readings come back, not valid, and the call succeeds.
  detector_->setState(0x4F, 0x10);
  ASSERT_TRUE(d.leeNiveles(est, ala, tl, trf, nl, nrf, t, v));
  EXPECT_EQ(ala, 0x10);
  EXPECT_EQ(v, 0);
  EXPECT_FLOAT_EQ(nrf, 58.0f);
}

// The id 5 is kept even though it is logged as invalid. The firmware bytes 0x0A and 0x0B print as
// two decimal digits each, giving "10.11".
TEST_F(DetectorRF, InvalidModelIdIsKeptAndLogged) {
  detector_->setIdentification(5, 0x0A0B, "KRO-999 ");
  testsupport::LogCapture log;
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  EXPECT_EQ(d.idModelo(), 5u);
  EXPECT_EQ(d.firmware(), "10.11");
  EXPECT_TRUE(log.has("leeIdentificacion: Invalid model id: 5")) << log.dump();
}

// A good status answer is read first, so that a failing answer would show if it left readings from
// an earlier one.
TEST_F(DetectorRF, ShortOrWrongTypeAnswersFailAndLeaveNoStaleReadings) {
  rfdetector::Levels l;
  l.rfLevel = 7000;
  detector_->setLevelSource([l](uint32_t, int, int) { return l; });
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  detector::tEstadoDetector bueno;
  ASSERT_TRUE(d.leeEstado(bueno));
  EXPECT_EQ(bueno.nivelRF, 7000u);

  testsupport::LogCapture log;
  // The first round gives short answers and the second round gives the wrong type. The input order
  // accepts a short answer but rejects the wrong type. Each round logs one line for each request.
  for (int fallo = 0; fallo < 2; ++fallo) {
    detector_->setShortAnswers(fallo == 0);
    detector_->setWrongType(fallo == 1);
    int est = -1, ala = -1;
    unsigned a = 1, b = 2, c = 3, e = 4, f = 5;
    uint8_t v = 7;
    EXPECT_FALSE(d.leeEstado(est, ala, a, b, c, e, f, v)) << fallo;
    EXPECT_EQ(est, -1);
    EXPECT_EQ(e, 4u);  // untouched: nothing of the earlier answer is read
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(d.leeIdentificacion()) << fallo;
    EXPECT_EQ(d.setParametrosEntrada(1000, 0, 1), fallo == 0) << fallo;
  }
  EXPECT_EQ(log.count("leeEstado: Error sending status request command"), 2u) << log.dump();
  EXPECT_EQ(log.count("leeIdentificacion: Error sending identification request command"), 2u);
  // The model order takes any good answer, whatever its type.
  EXPECT_TRUE(d.setModelo(1));
}

// With no answers the port still opens. The identification request is logged failing five times,
// and the texts fall back to "ERR" and the id to 0.
TEST_F(DetectorRF, SilentDetectorOpensWithErrTextsAndModelIdZero) {
  silencio(true);
  testsupport::LogCapture log;
  tDetectorRF d;
  ASSERT_TRUE(abre(d));
  EXPECT_EQ(d.firmware(), "ERR");
  EXPECT_EQ(d.modelo(), "ERR");
  EXPECT_EQ(d.idModelo(), 0u);
  EXPECT_EQ(log.count("leeIdentificacion: Error sending identification request command"), 5u) << log.dump();
  EXPECT_TRUE(log.has("init: Error reading identification"));
  // Five attempts of three tries, each try waiting 2000 ms for a byte.
  EXPECT_GE(reloj_->inputWaitMicros(), 5u * 3u * 2000000u);
}

// No simulated line exists at this path, so init fails and names the path on stderr.
TEST(DetectorRFSinLinea, MissingDeviceFailsToOpen) {
  testsupport::TempRoot root;
  tDetectorRF d;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(d.init("/dev/rfdetector"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/dev/rfdetector"), std::string::npos) << err;
}

}  // namespace
