// Capture of the bus frames into a pcap file, read back byte by byte and by
// the packet analyser tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bus_fixture.h"
#include "sys/clock.h"
#include "temp_root.h"

namespace {

using bustest::kTimeoutMs;
using bustest::peticion;
using Bytes = std::vector<uint8_t>;

// One capture record as parsed back: the four header words in file order (seconds, microseconds,
// captured length, original length), then the captured bytes.
struct Registro {
  uint32_t segundos, microsegundos, capturado, original;
  // The tests expect 1 here for a frame sent and 0 for a frame received.
  Bytes datos;  // direction byte and frame
};

// Little-endian word at offset i, so the bytes d4 c3 b2 a1 give 0xa1b2c3d4; the caller must leave
// four bytes from i.
uint32_t le32(const std::string& s, size_t i) {
  return uint32_t(uint8_t(s[i])) | uint32_t(uint8_t(s[i + 1])) << 8 | uint32_t(uint8_t(s[i + 2])) << 16 |
         uint32_t(uint8_t(s[i + 3])) << 24;
}

// The records of a capture file; fails the test when the file is malformed.
std::vector<Registro> registros(const std::string& fichero) {
  std::vector<Registro> out;
  // The 24-byte global header is checked word by word: magic, version 2.4 (major 2 in the low
  // half), two zero words, snapshot length 0 and link type 147, which capinfos reports as user0.
  EXPECT_GE(fichero.size(), 24u);
  if (fichero.size() < 24) return out;
  EXPECT_EQ(le32(fichero, 0), 0xa1b2c3d4u);
  EXPECT_EQ(le32(fichero, 4), 0x00040002u) << "version 2.4";
  EXPECT_EQ(le32(fichero, 8), 0u);
  EXPECT_EQ(le32(fichero, 12), 0u);
  EXPECT_EQ(le32(fichero, 16), 0u) << "snapshot length";
  EXPECT_EQ(le32(fichero, 20), 147u) << "link type";
  size_t i = 24;
  // Each record starts with a 16-byte header; a shorter tail ends the loop, and the final check on
  // i then fails the test.
  while (i + 16 <= fichero.size()) {
    Registro r{le32(fichero, i), le32(fichero, i + 4), le32(fichero, i + 8), le32(fichero, i + 12), {}};
    i += 16;
    EXPECT_LE(i + r.capturado, fichero.size());
    // A record claiming more bytes than remain stops parsing here, so i stays short of the size
    // and the final check fails too.
    if (i + r.capturado > fichero.size()) break;
    r.datos.assign(fichero.begin() + long(i), fichero.begin() + long(i + r.capturado));
    i += r.capturado;
    out.push_back(r);
  }
  EXPECT_EQ(i, fichero.size());
  return out;
}

// Takes a by value so the caller's vector is left as it was.
Bytes concatena(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Captura : public bustest::BusFixture {
 protected:
  // The base SetUp must run first; module 2 then answers a type 0 request with the data 0x11 0x22.
  void SetUp() override {
    bustest::BusFixture::SetUp();
    ruta_ = root_.path("/var/log/tralun.pcap");
    modulo_ = addModule(2);
    modulo_->setAnswer(0, {0x11, 0x22});
  }

  // Every exchange of these tests is answered: a generous timeout only
  // matters on a slow machine (the board's build under emulation).
  int txrx(mensaje& tx, unsigned int* modo = nullptr) {
    mensaje rx{};
    // The received frame is dropped: these tests read the capture file, not the answer.
    return TxRx_mensaje_tralun(&puerto_, &tx, &rx, 20 * kTimeoutMs, 1, 1, 0, modo);
  }

  testsupport::TempRoot root_;
  std::string ruta_;
  std::shared_ptr<rack::CannedModule> modulo_;
};

TEST_F(Captura, ExchangeIsRecordedInBothDirections) {
  // The call returns the path it will write to, equal in text to the one given.
  ASSERT_STREQ(set_pcap_logfile(ruta_.c_str()), ruta_.c_str());
  mensaje tx = peticion(2, 0, 0, {});
  const time_t antes = sys::now();
  ASSERT_EQ(txrx(tx), RES_OK_TRALUN);
  const std::vector<Registro> r = registros(testsupport::readFile(ruta_));
  ASSERT_EQ(r.size(), 2u);
  const Bytes pedido = rack_->received().at(0).bytes;
  // 9 bytes = 1 direction byte + the 7-byte request as the rack saw it + 1 CRC-8 slot.
  EXPECT_EQ(r[0].capturado, 9u);
  EXPECT_EQ(r[0].original, 9u);
  EXPECT_EQ(r[0].datos, concatena(concatena({1}, pedido), {0x00})) << "the CRC-8 slot is recorded in normal mode too";
  rack::Frame respuesta;
  respuesta.type = 0;
  respuesta.address = 2;
  respuesta.data = {0x11, 0x22};
  // Two data bytes more than the request: 1 + 9 + 1 = 11.
  EXPECT_EQ(r[1].capturado, 11u);
  EXPECT_EQ(r[1].datos, concatena(concatena({0}, rack::frameBytes(respuesta)), {0x00}));
  for (const Registro& x : r) {
    EXPECT_GE(time_t(x.segundos), antes);
    EXPECT_LE(time_t(x.segundos), sys::now());
    EXPECT_LT(x.microsegundos, 1000000u);
  }
  struct stat st;
  ASSERT_EQ(::stat(ruta_.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once; with umask 022
  // the expected mode is 0644.
  const mode_t mascara = ::umask(0);
  ::umask(mascara);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mascara) << "created with mode 0644";
}

// In CRC-8 mode the capture keeps the header and checks of the wire frame but records the two data
// bytes unscrambled.
TEST_F(Captura, Crc8FramesAreRecordedWithClearData) {
  modulo_->setMode(rack::Module::Mode::Crc8);
  modulo_->setCommandAnswer(0x83, {0x82, 0x07});
  set_pcap_logfile(ruta_.c_str());
  unsigned int modo = 1;
  mensaje tx = peticion(2, 3, 0, {0x83, 0x07});
  ASSERT_EQ(txrx(tx, &modo), RES_OK_TRALUN);
  const std::vector<Registro> r = registros(testsupport::readFile(ruta_));
  ASSERT_EQ(r.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    rack::Frame f;
    f.type = 3;
    f.address = 2;
    f.crc8 = true;
    f.data = i == 0 ? Bytes{0x83, 0x07} : Bytes{0x82, 0x07};
    Bytes linea = rack::frameBytes(f);  // scrambled data, header bit 7, checks as on the wire
    // The data bytes sit at offsets 6 and 7 of the frame; they are overwritten with the clear
    // values.
    linea[6] = f.data[0];
    linea[7] = f.data[1];
    EXPECT_EQ(r[i].datos, concatena({uint8_t(i == 0 ? 1 : 0)}, linea)) << i;
  }
}

// Each receive result and how many records it leaves: a checksum failure writes nothing, and a
// timeout still writes one received record.
TEST_F(Captura, RecordsPerReceiveResult) {
  rack::Frame f;
  f.type = 1;
  f.seq = 2;
  f.address = 3;
  f.data = {9};
  const Bytes bueno = rack::encodeFrame(f);
  Bytes malo = bueno;
  // Flipping one bit of the data byte makes the frame fail its checksum.
  malo[6] ^= 0x40;
  const struct {
    const char* nombre;
    Bytes linea;
    int resultado;
    size_t registros;
  } casos[] = {
      {"valid", bueno, RES_OK_TRALUN, 1},
      {"timeout", {}, RES_TIMEOUT_TRALUN, 1},
      {"checksum", malo, RES_ERROR_CHECKSUM_TRALUN, 0},
      {"sequence", concatena({}, rack::encodeFrame([&] { rack::Frame g = f; g.seq = 3; return g; }())),
       RES_ERROR_SECUENCIA_TRALUN, 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ::unlink(ruta_.c_str());
    set_pcap_logfile(ruta_.c_str());
    rack_->sendRaw(c.linea);
    mensaje rx{};
    // Stderr is captured only to keep the error cases' messages out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(recibir_mensaje_nenlace(&puerto_, &rx, 50, 2), c.resultado);
    testing::internal::GetCapturedStderr();
    const std::string fichero = testsupport::readFile(ruta_);
    if (c.registros == 0) {
      EXPECT_EQ(fichero, "");
    } else {
      const std::vector<Registro> r = registros(fichero);
      ASSERT_EQ(r.size(), c.registros);
      EXPECT_EQ(r[0].datos[0], 0) << "received";
    }
  }
}

TEST_F(Captura, FileMovedAwayBetweenFramesStartsAgainWithAHeader) {
  set_pcap_logfile(ruta_.c_str());
  mensaje tx = peticion(2, 0, 0, {});
  ASSERT_EQ(txrx(tx), RES_OK_TRALUN);
  // After the rename the next exchange finds no file at the path and starts a new one with a
  // header, so each file holds one exchange of two records.
  ASSERT_EQ(std::rename(ruta_.c_str(), (ruta_ + ".1").c_str()), 0);
  ASSERT_EQ(txrx(tx), RES_OK_TRALUN);
  EXPECT_EQ(registros(testsupport::readFile(ruta_)).size(), 2u);
  EXPECT_EQ(registros(testsupport::readFile(ruta_ + ".1")).size(), 2u);
}

TEST_F(Captura, MissingDirectoryIsReportedPerFrameAndTheExchangeGoesOn) {
  const std::string ruta = root_.dir() + "/no/such/dir/bus.pcap";
  set_pcap_logfile(ruta.c_str());
  mensaje tx = peticion(2, 0, 0, {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(txrx(tx), RES_OK_TRALUN);
  // The request and the response each try to open the log, hence two identical lines, and the
  // exchange still returns OK.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ERROR]write_tralun_msg_to_pcap: Error abriendo log: No such file or directory\n"
            "[ERROR]write_tralun_msg_to_pcap: Error abriendo log: No such file or directory\n");
}

// The operator's path may be a link (a capture put on another disk): the
// frames go to its target, which a dangling link's first frame creates with
// the file header, and later frames are appended to.
TEST_F(Captura, ALinkAtThePathIsFollowed) {
  const std::string destino = root_.path("/otro/disco/tralun.pcap");
  ASSERT_EQ(::symlink(destino.c_str(), ruta_.c_str()), 0);
  set_pcap_logfile(ruta_.c_str());
  mensaje tx = peticion(2, 0, 0, {});
  testing::internal::CaptureStderr();
  EXPECT_EQ(txrx(tx), RES_OK_TRALUN);
  EXPECT_EQ(registros(testsupport::readFile(destino)).size(), 2u) << "made through the dangling link";
  EXPECT_EQ(txrx(tx), RES_OK_TRALUN);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(registros(testsupport::readFile(destino)).size(), 4u) << "appended through the link";
  // lstat shows the path is still a link, not a regular file written in its place.
  struct stat st {};
  ASSERT_EQ(::lstat(ruta_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Captura, PathIsCopiedAndNullSwitchesCaptureOff) {
  char ruta[256];
  std::snprintf(ruta, sizeof ruta, "%s", ruta_.c_str());
  const char* copia = set_pcap_logfile(ruta);
  // A pointer other than the caller's buffer shows the path was copied, so changing the buffer
  // below does not move the capture.
  EXPECT_NE(copia, ruta);
  ruta[0] = 'X';  // the caller's buffer may change afterwards
  mensaje tx = peticion(2, 0, 0, {});
  ASSERT_EQ(txrx(tx), RES_OK_TRALUN);
  EXPECT_EQ(registros(testsupport::readFile(ruta_)).size(), 2u);
  // A null path returns null and stops capture: the second exchange adds no records.
  EXPECT_EQ(set_pcap_logfile(nullptr), nullptr);
  ASSERT_EQ(txrx(tx), RES_OK_TRALUN);
  EXPECT_EQ(registros(testsupport::readFile(ruta_)).size(), 2u);
}

// Output of a shell command ("" when it fails).
std::string salida(const std::string& orden) {
  // Only the command's stdout is read, to EOF; its stderr is kept out by the callers'
  // redirections.
  std::string out;
  FILE* p = ::popen(orden.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool hayHerramienta(const char* nombre) {
  // command -v prints the tool's path only when the shell finds it, so empty output means absent.
  return !salida(std::string("command -v ") + nombre + " 2>/dev/null").empty();
}

TEST_F(Captura, PacketAnalyserToolsReadTheCapture) {
  if (!hayHerramienta("capinfos") || !hayHerramienta("tshark")) GTEST_SKIP() << "capinfos or tshark not installed";
  set_pcap_logfile(ruta_.c_str());
  modulo_->setCommandAnswer(0x83, {0x81, 0x07, 0xA5, 0xA5, 0x01});
  unsigned int modo = 0;
  mensaje estado = peticion(2, 0, 0, {});
  mensaje lectura = peticion(2, 3, 1, {0x83, 0x07});
  ASSERT_EQ(txrx(estado), RES_OK_TRALUN);
  ASSERT_EQ(txrx(lectura, &modo), RES_OK_TRALUN);
  modo = 1;
  ASSERT_EQ(txrx(lectura, &modo), RES_OK_TRALUN);

  // -T -r -c -E print one tab-separated line with no header: file name, encapsulation and packet
  // count, here 6 records from three exchanges.
  const std::string info = salida("capinfos -T -r -c -E '" + ruta_ + "' 2>/dev/null");
  EXPECT_EQ(info, ruta_ + "\tuser0\t6\n") << info;
  const std::string longitudes =
      salida("tshark -r '" + ruta_ + "' -T fields -e frame.len -e frame.cap_len 2>/dev/null");
  // Request 9, status answer with 2 data bytes 11, read request with 2 data bytes 11, answer with
  // 5 data bytes 14; CRC-8 mode adds nothing, as its slot is always recorded.
  EXPECT_EQ(longitudes, "9\t9\n11\t11\n11\t11\n14\t14\n11\t11\n14\t14\n") << longitudes;
}

}  // namespace
