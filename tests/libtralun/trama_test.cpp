// Pure frame encoding and decoding: header, checksum, stuffing, the receive
// state machine and the capture record format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libtralun/pcap_formato.h"
#include "libtralun/trama.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The output is first sized by tamRellenada for the worst case and then cut to the length that
// rellenaTrama returns.
Bytes rellena(const Bytes& trama) {
  Bytes out(tralun::tamRellenada(trama.size()));
  out.resize(tralun::rellenaTrama(trama.data(), trama.size(), out.data()));
  return out;
}

// The header packs the type in bits 0–3, the sequence in bits 4–6 and the mode in bit 7: (5, 2,
// true) gives 0x80 | 0x20 | 0x05 = 0xA5.
TEST(CabeceraTrama, PacksTypeSequenceAndMode) {
  EXPECT_EQ(tralun::cabeceraTrama(5, 2, true), 0xA5);
  EXPECT_EQ(tralun::cabeceraTrama(3, 0, false), 0x03);
  EXPECT_EQ(tralun::cabeceraTrama(15, 7, false), 0x7F);
  // The type is masked to 0x0F and the sequence 9 to 1, giving 0x10 | 0x0F = 0x1F.
  EXPECT_EQ(tralun::cabeceraTrama(0x1F, 9, false), 0x1F);  // type and sequence masked
}

// The checksum over bytes 1 to 7 makes bytes 1 to 8 sum to 0 mod 256. Here 3 + 18 + 165 + 52 + 2 +
// 131 + 7 = 378, 378 mod 256 = 122, so the checksum is 256 − 122 = 0x86.
TEST(ChecksumTrama, MakesTheFrameSumToZero) {
  Bytes t = {0xA5, 0x03, 0x12, 0xA5, 0x34, 0x02, 0x83, 0x07, 0x00};
  t[8] = tralun::checksumTrama(t.data(), 1, 7);
  unsigned suma = 0;
  for (size_t i = 1; i < t.size(); ++i) suma += t[i];
  EXPECT_EQ(suma % 256, 0u);
  Bytes cero = {0xA5, 0x00, 0x00, 0x00, 0x00, 0x00};
  // All-zero bytes give a checksum of 0, not 256.
  EXPECT_EQ(tralun::checksumTrama(cero.data(), 1, 5), 0x00);
}

struct CasoRelleno {
  const char* nombre;
  Bytes trama;
  Bytes linea;
};

void PrintTo(const CasoRelleno& c, std::ostream* os) { *os << c.nombre; }

class Relleno : public ::testing::TestWithParam<CasoRelleno> {};

// 0xA5 is doubled at every offset from 2 on, and never as the start byte or the header byte: 12
// bytes of 0xA5 become 2 + 2 × 10 = 22.
TEST_P(Relleno, DoublesA5FromOffsetTwoOnly) { EXPECT_EQ(rellena(GetParam().trama), GetParam().linea); }

INSTANTIATE_TEST_SUITE_P(
    Casos, Relleno,
    ::testing::Values(
        CasoRelleno{"address_byte", {0xA5, 0x03, 0x12, 0xA5, 0x34, 0x00, 0x12},
                    {0xA5, 0x03, 0x12, 0xA5, 0xA5, 0x34, 0x00, 0x12}},
        CasoRelleno{"header_a5_once", {0xA5, 0xA5, 0x00, 0x00, 0x01, 0x00, 0x5A},
                    {0xA5, 0xA5, 0x00, 0x00, 0x01, 0x00, 0x5A}},
        CasoRelleno{"length_data_and_checksum",
                    {0xA5, 0x03, 0x00, 0x00, 0x01, 0xA5, 0xA5, 0xA5},
                    {0xA5, 0x03, 0x00, 0x00, 0x01, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
        CasoRelleno{"nothing_to_double", {0xA5, 0x03, 0x00, 0x00, 0x01, 0x00, 0xFC},
                    {0xA5, 0x03, 0x00, 0x00, 0x01, 0x00, 0xFC}},
        CasoRelleno{"worst_case_fits", Bytes(12, 0xA5), Bytes(2 + 2 * 10, 0xA5)}),
    [](const auto& caso) { return std::string(caso.param.nombre); });

// The receive state machine fed with wire bytes.
struct CasoReceptor {
  const char* nombre;
  Bytes linea;
  tralun::ReceptorTrama::Estado estado;
  Bytes guardado;  // the stored frame bytes
};

void PrintTo(const CasoReceptor& c, std::ostream* os) { *os << c.nombre; }

class Receptor : public ::testing::TestWithParam<CasoReceptor> {};

TEST_P(Receptor, StoresTheFrameWithoutStuffing) {
  const CasoReceptor& c = GetParam();
  unsigned char buf[268];
  std::memset(buf, 0xEE, sizeof buf);
  tralun::ReceptorTrama r(buf);
  // The wire bytes are fed one at a time, and only the final state and the stored bytes are
  // checked.
  for (unsigned char b : c.linea) r.entra(b);
  EXPECT_EQ(r.estado(), c.estado);
  EXPECT_EQ(Bytes(buf, buf + r.guardados()), c.guardado);
}

// Bytes before the start are skipped, a doubled 0xA5 from offset 2 on is stored once, a frame with
// bit 7 set in its header keeps one more byte after the checksum, a cut frame stays in
// LEYENDO_INFO with what came, and garbage alone stores nothing.
INSTANTIATE_TEST_SUITE_P(
    Casos, Receptor,
    ::testing::Values(
        CasoReceptor{"garbage_before_start", {0x00, 0xFF, 0x12, 0xA5, 0x03, 0x00, 0x00, 0x01, 0x00, 0xFC},
                     tralun::ReceptorTrama::TRAMA_RECIBIDA, {0xA5, 0x03, 0x00, 0x00, 0x01, 0x00, 0xFC}},
        CasoReceptor{"doubled_address_byte", {0xA5, 0x03, 0x12, 0xA5, 0xA5, 0x34, 0x00, 0x12},
                     tralun::ReceptorTrama::TRAMA_RECIBIDA, {0xA5, 0x03, 0x12, 0xA5, 0x34, 0x00, 0x12}},
        CasoReceptor{"single_a5_header_then_doubled_address",
                     {0xA5, 0xA5, 0xA5, 0xA5, 0x00, 0x01, 0x00, 0x01, 0x02},
                     tralun::ReceptorTrama::TRAMA_RECIBIDA, {0xA5, 0xA5, 0xA5, 0x00, 0x01, 0x00, 0x01, 0x02}},
        CasoReceptor{"crc8_frame_complete",
                     {0xA5, 0x83, 0x00, 0x00, 0x01, 0x01, 0x10, 0x6B, 0x77},
                     tralun::ReceptorTrama::TRAMA_RECIBIDA, {0xA5, 0x83, 0x00, 0x00, 0x01, 0x01, 0x10, 0x6B, 0x77}},
        CasoReceptor{"a5_inside_frame_does_not_restart",
                     {0xA5, 0x03, 0x00, 0x00, 0x01, 0x02, 0xA5, 0x11, 0x42},
                     tralun::ReceptorTrama::TRAMA_RECIBIDA, {0xA5, 0x03, 0x00, 0x00, 0x01, 0x02, 0xA5, 0x11, 0x42}},
        CasoReceptor{"cut_in_the_data", {0xA5, 0x03, 0x00, 0x00, 0x01, 0x03, 0x10},
                     tralun::ReceptorTrama::LEYENDO_INFO, {0xA5, 0x03, 0x00, 0x00, 0x01, 0x03, 0x10}},
        CasoReceptor{"only_garbage", {0x01, 0x02, 0x5A}, tralun::ReceptorTrama::ESPERANDO_INICIO, {}}),
    [](const auto& caso) { return std::string(caso.param.nombre); });

// The header 0x83 has bit 7 set, and the length byte at offset 5 is 2, so the data ends at offset
// 7; the checksum and the CRC-8 go to the fixed slots 261 and 262, not right after the data.
TEST(Receptor, CopiesChecksumAndCrcAndFindsTheDataEnd) {
  unsigned char buf[268] = {};
  tralun::ReceptorTrama r(buf);
  for (unsigned char b : Bytes{0xA5, 0x83, 0x00, 0x00, 0x01, 0x02, 0x10, 0x20}) r.entra(b);
  EXPECT_EQ(r.finDatos(), 7u);
  EXPECT_EQ(r.estado(), tralun::ReceptorTrama::LEYENDO_CHECKSUM);
  r.entra(0x4B);
  r.entra(0x99);
  EXPECT_EQ(r.estado(), tralun::ReceptorTrama::TRAMA_RECIBIDA);
  EXPECT_EQ(buf[261], 0x4B);
  EXPECT_EQ(buf[262], 0x99);
  // Once the frame is complete, entra refuses any further byte and returns false.
  EXPECT_FALSE(r.entra(0xA5));  // nothing is taken after the end
}

// A length of 0xFF puts the data at 6 to 260, the checksum at 261 and the CRC-8 at 262, so 6 + 255
// + 2 = 263 bytes are stored.
TEST(Receptor, LongestFrameFitsTheMessage) {
  unsigned char buf[268] = {};
  tralun::ReceptorTrama r(buf);
  Bytes linea = {0xA5, 0x83, 0x00, 0x00, 0x01, 0xFF};
  // Every 0xA5 in the data is replaced by 0, so no byte is doubled and each wire byte is one
  // stored byte.
  for (int i = 0; i < 255; ++i) linea.push_back(uint8_t(i == 0xA5 ? 0x00 : i));
  linea.push_back(0x11);  // checksum at 261
  linea.push_back(0x22);  // CRC-8 at 262
  for (unsigned char b : linea) r.entra(b);
  EXPECT_EQ(r.estado(), tralun::ReceptorTrama::TRAMA_RECIBIDA);
  EXPECT_EQ(r.guardados(), 263u);
  EXPECT_EQ(buf[261], 0x11);
  EXPECT_EQ(buf[262], 0x22);
}

// This is the classic pcap file header: magic 0xA1B2C3D4 written little-endian, version 2.4, zero
// timezone, accuracy and snap length, and link type 147.
TEST(FormatoPcap, FileHeaderIsClassicLittleEndianUserLinkType) {
  unsigned char h[tralun::kTamCabeceraPcap];
  tralun::cabeceraPcap(h);
  const Bytes esperado = {0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00, 0x04, 0x00, 0, 0, 0, 0,
                          0,    0,    0,    0,    0,    0,    0,    0,    147, 0, 0, 0};
  EXPECT_EQ(Bytes(h, h + sizeof h), esperado);
}

// The record header holds seconds and microseconds, then the captured and original lengths, all
// little-endian; 11 is one direction byte plus the 10-byte frame (6 header bytes + 2 data bytes +
// checksum + CRC slot).
TEST(FormatoPcap, RecordCarriesDirectionAndFrameWithCrcSlot) {
  mensaje m{};
  const Bytes trama = {0xA5, 0x03, 0x00, 0x00, 0x02, 0x02, 0x83, 0x07, 0x6F, 0xAB};
  std::memcpy(m.bytes, trama.data(), trama.size());
  unsigned char r[tralun::kMaxRegistroPcap];
  const size_t n = tralun::registroPcap(m, 1, 0x01020304UL, 0x0A0B0CUL, r);
  ASSERT_EQ(n, 16u + 1 + 10);
  const Bytes cabecera = {0x04, 0x03, 0x02, 0x01, 0x0C, 0x0B, 0x0A, 0x00, 11, 0, 0, 0, 11, 0, 0, 0};
  EXPECT_EQ(Bytes(r, r + 16), cabecera);
  EXPECT_EQ(r[16], 1);
  EXPECT_EQ(Bytes(r + 17, r + n), trama);
}

}  // namespace
