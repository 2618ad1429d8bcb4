// Link and physical layers over the line of the simulated rack, whose own
// encoder and decoder check what the library puts on the wire.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bus_fixture.h"

namespace {

using bustest::datos;
using bustest::peticion;
using Bytes = std::vector<uint8_t>;

// Adds to the bus fixture a way to take the single frame that the rack decoded after one send.
class Enlace : public bustest::BusFixture {
 protected:
  // Waits for the one frame the library sent and returns it.
  rack::Decoded unicoRecibido() {
    // EXPECT rather than ASSERT, so a missing or extra frame is reported and the test still goes
    // on to compare fields.
    EXPECT_TRUE(rack_->waitForFrames(1, 2000));
    std::vector<rack::Decoded> r = rack_->received();
    EXPECT_EQ(r.size(), 1u);
    // An empty default Decoded when nothing arrived lets the caller's field checks fail instead of
    // reading past the end.
    return r.empty() ? rack::Decoded() : r[0];
  }
};

// One send case; `linea` left empty means the wire bytes are only checked against the rack's own
// encoder.
struct CasoEnvio {
  const char* nombre;
  uint32_t direccion;
  uint8_t tipo, secuencia;
  Bytes datos;
  bool crc8;
  Bytes linea;  // expected wire bytes, when given
};

// In the second case, the header of a CRC-8 frame with sequence 2 and type 5 is 0x80|0x20|5 =
// 0xA5, and it goes out once. In the third, data 0xF0 is XORed with 0x55 into 0xA5, and that byte
// is doubled.
TEST_F(Enlace, SendPutsTheFrameOnTheWire) {
  const CasoEnvio casos[] = {
      {"address_byte_doubled", 0x12A534, 3, 0, {}, false, {0xA5, 0x03, 0x12, 0xA5, 0xA5, 0x34, 0x00, 0x12}},
      {"a5_header_sent_once", 0x000001, 5, 2, {}, true, {0xA5, 0xA5, 0x00, 0x00, 0x01, 0x00, 0x5A, 0x25}},
      {"scrambled_f0_doubled", 0x000002, 3, 0, {0xF0}, true,
       {0xA5, 0x83, 0x00, 0x00, 0x02, 0x01, 0xA5, 0xA5, 0xD5, 0xA8}},
      {"normal_with_data", 0x000105, 1, 7, {0x83, 0x0C, 0xA5, 0x00}, false, {}},
      {"crc8_with_data", 0xFFFFFF, 15, 5, {0x85, 0x01, 0x55, 0xFF}, true, {}},
      {"longest_crc8", 0x000003, 3, 1, Bytes(255, 0xF0), true, {}},
  };
  for (const CasoEnvio& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Clearing first makes rawReceived hold only this case's bytes.
    rack_->clearReceived();
    mensaje m = peticion(c.direccion, c.tipo, c.secuencia, c.datos);
    enviar_mensaje_nenlace(&puerto_, &m, c.crc8 ? 1 : 0);
    const rack::Decoded d = unicoRecibido();
    EXPECT_EQ(d.status, rack::Decoded::Ok);
    EXPECT_EQ(d.frame.address, c.direccion);
    EXPECT_EQ(d.frame.type, c.tipo);
    EXPECT_EQ(d.frame.seq, c.secuencia);
    EXPECT_EQ(d.frame.crc8, c.crc8);
    EXPECT_EQ(d.frame.data, c.datos);
    // The library's byte stuffing must match the rack's encoding of the same frame byte for byte.
    EXPECT_EQ(rack_->rawReceived(), rack::encodeFrame(d.frame));
    if (!c.linea.empty()) {
      EXPECT_EQ(rack::hex(rack_->rawReceived()), rack::hex(c.linea));
    }
    // The caller's record: clear data, completed frame bytes.
    EXPECT_EQ(datos(m), c.datos);
    // After the send, the caller's record also holds the start byte, the header as sent and the
    // checksum just after the data.
    EXPECT_EQ(m[0], 0xA5);
    EXPECT_EQ(m[1], d.bytes[1]) << "header as sent";
    EXPECT_EQ(m[IND_DATOS_MENSAJE + c.datos.size()], d.bytes[IND_DATOS_MENSAJE + c.datos.size()]) << "checksum";
    if (c.crc8) {
      EXPECT_EQ(m[IND_DATOS_MENSAJE + c.datos.size() + 1], d.bytes.back()) << "CRC-8";
    }
  }
}

// `errores` lists the stderr lines the receive must print, each ending in a newline and in this
// order.
struct CasoRecepcion {
  std::string nombre;
  Bytes linea;
  unsigned char secuencia;
  int resultado;
  std::vector<std::string> errores;
};

// Every received test frame comes from address 5.
rack::Frame trama(uint8_t tipo, uint8_t secuencia, bool crc8, Bytes datos) {
  rack::Frame f;
  f.type = tipo;
  f.seq = secuencia;
  f.address = 0x000005;
  f.crc8 = crc8;
  f.data = std::move(datos);
  return f;
}

Bytes con(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Flips the low bit of byte `i`, so one byte is wrong while the frame length stays the same.
Bytes cambia(Bytes a, size_t i) {
  a[i] ^= 0x01;
  return a;
}

// Keeps the first `n` bytes, for a frame that stops part of the way through.
Bytes corta(Bytes a, size_t n) {
  a.resize(n);
  return a;
}

TEST_F(Enlace, ReceiveResults) {
  const Bytes normal = rack::encodeFrame(trama(2, 3, false, {1, 2, 3}));
  const Bytes crc = rack::encodeFrame(trama(2, 3, true, {1, 2, 3}));
  const std::string nok = "[ERROR]recibir_mensaje_nenlace: Checksum NOK in message received";
  const std::string crcNok = "[ERROR]recibir_mensaje_nenlace: CRC8 NOK in message received";
  const std::string cs1 = "[ERROR]recibir_mensaje_nenlace: ERROR CHECKSUM1 in message received";
  // Cases cut short end in a timeout. A frame with its sequence off by one is still read, but
  // reported as a sequence error.
  const std::vector<CasoRecepcion> casos = {
      {"normal", normal, 3, RES_OK_TRALUN, {}},
      {"crc8", crc, 3, RES_OK_TRALUN, {}},
      {"garbage_before_start", con({0x00, 0x5A, 0xFF, 0x12}, normal), 3, RES_OK_TRALUN, {}},
      {"nothing", {}, 3, RES_TIMEOUT_TRALUN, {}},
      {"timeout_in_header", corta(normal, 3), 3, RES_TIMEOUT_TRALUN, {}},
      {"timeout_in_data", corta(normal, 7), 3, RES_TIMEOUT_TRALUN, {}},
      {"timeout_before_crc", corta(crc, crc.size() - 1), 3, RES_TIMEOUT_TRALUN, {}},
      {"bad_data_byte", cambia(normal, 6), 3, RES_ERROR_CHECKSUM_TRALUN, {nok, cs1}},
      {"bad_crc8", cambia(crc, crc.size() - 1), 3, RES_ERROR_CHECKSUM_TRALUN, {crcNok, cs1}},
      {"bad_checksum_crc8", cambia(crc, crc.size() - 2), 3, RES_ERROR_CHECKSUM_TRALUN, {nok, crcNok, cs1}},
      {"wrong_sequence", normal, 4, RES_ERROR_SECUENCIA_TRALUN,
       {"[ERROR]recibir_mensaje_nenlace: SEQUENCE ERROR: Expected: 4 Recieved: 3"}},
  };
  for (const CasoRecepcion& c : casos) {
    SCOPED_TRACE(c.nombre);
    mensaje rx{};
    rack_->sendRaw(c.linea);
    testing::internal::CaptureStderr();
    // 50 is the timeout given to the receive; with no bytes on the line the "nothing" case ends
    // there.
    const int r = recibir_mensaje_nenlace(&puerto_, &rx, 50, c.secuencia);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.resultado);
    std::string esperado;
    for (const std::string& e : c.errores) esperado += e + "\n";
    EXPECT_EQ(err, esperado);
    // A sequence error still leaves the type and sequence of the frame in the record.
    if (r == RES_OK_TRALUN || r == RES_ERROR_SECUENCIA_TRALUN) {
      EXPECT_EQ(rx[IND_TIPO_MENSAJE], 2);
      EXPECT_EQ(rx[IND_SECUENCIA_MENSAJE], 3);
    }
    if (r == RES_OK_TRALUN) {
      EXPECT_EQ(datos(rx), (Bytes{1, 2, 3}));
    }
    // Drops whatever the port read ahead, so bytes left from a cut or bad frame cannot begin the
    // next case.
    reset_puerto_tralun(unsigned(puerto_.fd));
  }
}

TEST_F(Enlace, ReceivedCrc8FrameKeepsCopiesAndClearData) {
  const rack::Frame f = trama(4, 6, true, {0xF0, 0x55, 0x00, 0xA5});
  // frameBytes gives the unstuffed bytes, whose last two are the checksum and the CRC-8.
  const Bytes sin = rack::frameBytes(f);
  rack_->send(f);
  mensaje rx{};
  ASSERT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 50, 6), RES_OK_TRALUN);
  EXPECT_EQ(datos(rx), f.data);
  EXPECT_EQ(rx[IND_CHECKSUM_RECIBIDO], sin[sin.size() - 2]);
  EXPECT_EQ(rx[IND_CRC8_RECIBIDO], sin.back());
  // 0x80 is the CRC-8 flag, sequence 6 shifted into the high nibble gives 0x60, and type 4 is the
  // low nibble.
  EXPECT_EQ(rx[IND_CABECERA_MENSAJE], 0x80 | 0x60 | 4);
}

TEST_F(Enlace, WrongSequenceLeavesCrc8DataScrambled) {
  rack_->send(trama(3, 1, true, {0x10, 0x20}));
  mensaje rx{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 50, 2), RES_ERROR_SECUENCIA_TRALUN);
  testing::internal::GetCapturedStderr();
  // Given a sequence error, the data stay as they came on the line, each byte XORed with 0x55
  // (0x10 becomes 0x45).
  EXPECT_EQ(datos(rx), (Bytes{0x10 ^ 0x55, 0x20 ^ 0x55}));
  EXPECT_EQ(rx[IND_TIPO_MENSAJE], 3);
  EXPECT_EQ(rx[IND_SECUENCIA_MENSAJE], 1);
}

TEST_F(Enlace, LongestFramesBothWays) {
  // 255 data bytes is the largest count that the one-byte length field can hold.
  Bytes todos(255);
  for (size_t i = 0; i < todos.size(); ++i) todos[i] = uint8_t(i);
  for (bool crc : {false, true}) {
    rack_->send(trama(3, 0, crc, todos));
    mensaje rx{};
    ASSERT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 50, 0), RES_OK_TRALUN) << crc;
    EXPECT_EQ(datos(rx), todos);
  }
}

TEST_F(Enlace, PhysicalSendNeverReadsBeyondTheMessage) {
  mensaje m{};
  for (unsigned char& b : m.bytes) b = 0xA5;
  // With every byte 0xA5, each byte after the first two is doubled. The length of 100000 must
  // still stop at the end of the record, giving 2 + 2*(sizeof(mensaje)-2) bytes.
  enviar_mensaje_nfisico(&puerto_, &m, 100000);
  ASSERT_TRUE(rack_->waitIdle(2000));
  EXPECT_EQ(rack_->rawReceived().size(), 2u + 2u * (sizeof(mensaje) - 2));
}

TEST_F(Enlace, SingleByteSend) {
  // A single byte is sent as it is, without doubling.
  enviar_byte_tralun(unsigned(puerto_.fd), char(0xA5));
  ASSERT_TRUE(rack_->waitIdle(2000));
  EXPECT_EQ(rack_->rawReceived(), Bytes{0xA5});
}

TEST_F(Enlace, ChecksumOfBytesOneToLen) {
  // The checksum is good when bytes 1..len add up to 0 modulo 256: 0x03+0x01+0xFC = 0x100. With
  // len 5 the sum is 0x04, and a len of 0 or less sums nothing.
  unsigned char t[] = {0xA5, 0x03, 0x00, 0x00, 0x01, 0x00, 0xFC};
  EXPECT_EQ(comprobar_checksum(t, 6), RES_OK_TRALUN);
  EXPECT_EQ(comprobar_checksum(t, 5), RES_ERROR_CHECKSUM_TRALUN);
  EXPECT_EQ(comprobar_checksum(t, 0), RES_OK_TRALUN);
  EXPECT_EQ(comprobar_checksum(t, -3), RES_OK_TRALUN);
}

TEST_F(Enlace, TraceSwitchesOfTheLayers) {
  // Both calls leave their layer's trace on, so the second does not replace the first.
  set_debug_tralun(TRALUN_DEBUG_NEN);
  set_debug_tralun(TRALUN_DEBUG_NFIS);
  mensaje m = peticion(1, 3, 0, {});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  enviar_mensaje_nenlace(&puerto_, &m, 0);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The link trace goes to stdout and the physical trace to stderr. Seven bytes are start, header,
  // three address bytes, length and checksum.
  EXPECT_EQ(out, "[DEBUG]enviar_mensaje_nenlace: Sending mesage in normal mode\n");
  EXPECT_EQ(err,
            "[DEBUG]enviar_mensaje_nfisico:  enviar_mensaje_nfisico, nbytes: 7\n"
            "[DEBUG]enviar_mensaje_nfisico:  enviar_mensaje_nfisico, buffer final nbytes: 7\n");

  rack_->send(trama(3, 0, true, {0x42}));
  mensaje rx{};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 50, 0), RES_OK_TRALUN);
  out = testing::internal::GetCapturedStdout();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "[DEBUG]recibir_mensaje_nenlace: Checksum OK in message received\n"
            "[DEBUG]recibir_mensaje_nenlace: CRC8 OK in message received\n");
  EXPECT_NE(err.find("[DEBUG]recibir_mensaje_nfisico: state= READING_HEADER, leido: 83"), std::string::npos) << err;
  EXPECT_NE(err.find("[DEBUG]recibir_mensaje_nfisico: state= READING_INFO, data_end: 6\n"), std::string::npos);
  EXPECT_NE(err.find("[DEBUG]recibir_mensaje_nfisico: state= READING_CRC\n"), std::string::npos);
  EXPECT_NE(err.find("[DEBUG]recibir_mensaje_nfisico: res_op= TRAMA_RECIBIDA\n"), std::string::npos);
  // Nine bytes are the seven of a frame with no data, plus one data byte and the CRC-8.
  EXPECT_NE(err.find("Recibido (res: 1) : 9 bytes. Datos: \nRECIBIDO "), std::string::npos);
  // The dump shows the data byte 0x42 in clear after header 0x83 (CRC-8 flag, sequence 0, type 3).
  EXPECT_NE(err.find(" A5 83 00 00 05 01 42 "), std::string::npos) << "dump with clear data: " << err;

  // Any other level switches the link and request-answer traces off only.
  set_debug_tralun(static_cast<tralun_debug_levels>(4));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // In CRC-8 mode the physical trace still prints, and the frame is one byte longer for the CRC.
  enviar_mensaje_nenlace(&puerto_, &m, 1);
  out = testing::internal::GetCapturedStdout();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("nbytes: 8"), std::string::npos);
}

}  // namespace
