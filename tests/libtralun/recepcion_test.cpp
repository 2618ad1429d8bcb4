// Receiving with read-ahead: one read takes what the line holds, the frame
// results and byte timeouts stay those of a byte-wise receive, and the reset
// before a send drops what was read ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_fixture.h"
#include "fake_clock.h"

namespace {

using bustest::datos;
using bustest::esperaBytes;
using bustest::pendientes;
using bustest::peticion;
using Bytes = std::vector<uint8_t>;

rack::Frame tramaConDireccion(uint32_t direccion, uint8_t secuencia, bool crc8, Bytes d) {
  rack::Frame f;
  f.type = 2;
  f.seq = secuencia;
  f.address = direccion;
  f.crc8 = crc8;
  f.data = std::move(d);
  return f;
}

unsigned long direccion(const mensaje& m) {
  return (unsigned long)(m[IND_DIRECCION_MENSAJE]) << 16 | (unsigned long)(m[IND_DIRECCION_MENSAJE + 1]) << 8 |
         m[IND_DIRECCION_MENSAJE + 2];
}

class Recepcion : public bustest::BusFixture {
 protected:
  // Puts `bytes` on the line and waits until all of them can be read.
  void enLinea(const Bytes& bytes) {
    const int antes = pendientes(puerto_.fd);
    rack_->sendRaw(bytes);
    ASSERT_TRUE(esperaBytes(puerto_.fd, antes + int(bytes.size())));
  }
  unsigned fd() const { return unsigned(puerto_.fd); }
};

// A frame whose bytes come in two reads, at every point of the frame
// (inside a doubled 0xA5 too): the second part comes during a byte wait, and
// the frame is received as a whole, after exactly that one wait.
TEST_F(Recepcion, FrameSplitAcrossReadsAtEveryPoint) {
  for (bool crc : {false, true}) {
    const rack::Frame f = tramaConDireccion(0xA50005, 3, crc, {0xA5, 0x01, 0xF0, 0xA5});
    const Bytes linea = rack::encodeFrame(f);
    for (size_t corte = 1; corte < linea.size(); ++corte) {
      SCOPED_TRACE(std::to_string(corte) + (crc ? " crc8" : " normal"));
      reset_puerto_tralun(fd());
      const Bytes primera(linea.begin(), linea.begin() + long(corte));
      const Bytes segunda(linea.begin() + long(corte), linea.end());
      ASSERT_NO_FATAL_FAILURE(enLinea(primera));
      testsupport::FakeClock reloj;
      bool enviada = false;
      reloj.driveInputWaits([&] {
        if (enviada) return;
        enviada = true;
        EXPECT_EQ(pendientes(puerto_.fd), 0) << "the first read took the whole first part";
        enLinea(segunda);
      });
      mensaje rx{};
      ASSERT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 100, 3), RES_OK_TRALUN);
      EXPECT_TRUE(enviada);
      EXPECT_TRUE(reloj.inputWaits().empty()) << "the wait found the second part at once";
      EXPECT_EQ(datos(rx), f.data);
      EXPECT_EQ(direccion(rx), 0xA50005u);
      EXPECT_EQ(pendientes(puerto_.fd), 0);
    }
  }
}

// Two frames that came together: one read takes both, the second frame is
// received from what was read ahead without waiting for the line, and the
// receive indexes count as in a byte-wise receive (the read index moves by
// the bytes taken, the write index stays).
TEST_F(Recepcion, TwoFramesInOneRead) {
  const Bytes a = rack::encodeFrame(tramaConDireccion(5, 1, false, {1, 2, 3}));
  const Bytes b = rack::encodeFrame(tramaConDireccion(6, 1, true, {0xA5, 4}));
  Bytes ambas = a;
  ambas.insert(ambas.end(), b.begin(), b.end());
  ASSERT_NO_FATAL_FAILURE(enLinea(ambas));

  mensaje rx{};
  ASSERT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 100, 1), RES_OK_TRALUN);
  EXPECT_EQ(direccion(rx), 5u);
  EXPECT_EQ(datos(rx), (Bytes{1, 2, 3}));
  EXPECT_EQ(pendientes(puerto_.fd), 0) << "both frames taken off the line by one read";
  EXPECT_EQ(hay_bytes_tralun(fd()), int(512 - a.size()));

  testsupport::FakeClock reloj;
  reloj.driveInputWaits();
  ASSERT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 0, 1), RES_OK_TRALUN) << "no poll of the line needed";
  EXPECT_EQ(direccion(rx), 6u);
  EXPECT_EQ(datos(rx), (Bytes{0xA5, 4}));
  EXPECT_TRUE(reloj.inputWaits().empty());
  EXPECT_EQ(hay_bytes_tralun(fd()), int(512 - ambas.size()));

  EXPECT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 30, 1), RES_TIMEOUT_TRALUN) << "nothing left";
  EXPECT_EQ(reloj.inputWaits(), std::vector<uint64_t>{30000u});
}

// A late frame read ahead with the end of an earlier one never waits for the
// next request: the reset before the send drops it, and the next receive
// sees only what comes after the send.
TEST_F(Recepcion, LateFrameReadAheadIsDroppedBeforeTheNextSend) {
  const Bytes tarde = rack::encodeFrame(tramaConDireccion(5, 0, false, {7, 7}));
  Bytes linea = rack::encodeFrame(tramaConDireccion(4, 0, false, {1}));
  linea.insert(linea.end(), tarde.begin(), tarde.end());
  ASSERT_NO_FATAL_FAILURE(enLinea(linea));
  mensaje rx{};
  ASSERT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 100, 0), RES_OK_TRALUN);
  ASSERT_EQ(pendientes(puerto_.fd), 0) << "the late frame is in the read-ahead, not on the line";

  mensaje tx = peticion(9, 3, 0, {0x83});  // no module at 9: nothing answers
  enviar_mensaje_nenlace(&puerto_, &tx, 0);
  EXPECT_EQ(hay_bytes_tralun(fd()), 0);
  {
    testsupport::FakeClock reloj;
    reloj.driveInputWaits();
    EXPECT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 100, 0), RES_TIMEOUT_TRALUN);
    EXPECT_EQ(reloj.inputWaitMicros(), 100000u);
  }

  // And through a whole exchange: the answer of the module asked is taken,
  // no frame of another address is seen first.
  addModule(2)->setAnswer(0, {0x11});
  ASSERT_NO_FATAL_FAILURE(enLinea(tarde));
  unsigned char b = 0;
  ASSERT_EQ(leer_byte_tralun(fd(), &b, 0), 1);
  const int ajenos = getNumMensajesAjenosRecibidos_tralun();
  mensaje peticion2 = peticion(2, 0, 1, {});
  EXPECT_EQ(TxRx_mensaje_tralun(&puerto_, &peticion2, &rx, 300, 1, 0, 0, nullptr), RES_OK_TRALUN);
  EXPECT_EQ(direccion(rx), 2u);
  EXPECT_EQ(datos(rx), Bytes{0x11});
  EXPECT_EQ(getNumMensajesAjenosRecibidos_tralun(), ajenos);
}

// Byte timeouts count from the last byte, whatever came with it in the same
// read: a frame cut short times out after timeout / 10 steps of 10 ms, waited
// as one wait of the line.
TEST_F(Recepcion, TimeoutAfterACutFrameIsThePerByteOne) {
  const Bytes linea = rack::encodeFrame(tramaConDireccion(5, 0, true, {1, 2, 3, 4}));
  const struct {
    size_t bytes;
    int timeout;
    size_t esperas;  // steps of 10 ms
  } casos[] = {{0, 0, 0}, {0, 50, 5}, {3, 100, 10}, {linea.size() - 1, 100, 10}, {linea.size() - 1, 9, 0},
               {7, 2000, 200}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, timeout " + std::to_string(c.timeout));
    reset_puerto_tralun(fd());
    if (c.bytes > 0) {
      ASSERT_NO_FATAL_FAILURE(enLinea(Bytes(linea.begin(), linea.begin() + long(c.bytes))));
    }
    testsupport::FakeClock reloj;
    reloj.driveInputWaits();
    mensaje rx{};
    EXPECT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, c.timeout, 0), RES_TIMEOUT_TRALUN);
    EXPECT_EQ(reloj.inputWaits().size(), c.esperas > 0 ? 1u : 0u);
    EXPECT_EQ(reloj.inputWaitMicros(), c.esperas * 10000u);
    EXPECT_EQ(pendientes(puerto_.fd), 0);
  }
}

}  // namespace
