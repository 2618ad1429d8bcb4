// The receiving side of transfers and speed changes of the simulated rack.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <numeric>

#include "rack/frame.h"
#include "rack/raw_line.h"
#include "rack/sim_rack.h"
#include "rack/transfer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rack::Transfer;

// The address of every frame built here. pide checks that each answer carries it back.
constexpr uint32_t kDir = 5;

// Every transfer frame is type 3. The first data byte selects the step: 0x80 begin, 0x81 block,
// 0x82 end, and 0x84 speed change further down. The second data byte is the transfer type.
rack::Frame orden(uint8_t seq, Bytes data) {
  rack::Frame f;
  f.type = 3;
  f.seq = seq;
  f.address = kDir;
  f.data = std::move(data);
  return f;
}
rack::Frame inicio(uint8_t tipo, uint32_t tam) {
  // The begin always takes sequence 0 and carries the size big-endian, for example 300 becomes 00
  // 00 01 2C.
  return orden(0, {0x80, tipo, uint8_t(tam >> 24), uint8_t(tam >> 16), uint8_t(tam >> 8), uint8_t(tam)});
}
rack::Frame bloque(uint8_t seq, uint8_t tipo, const Bytes& trozo) {
  Bytes d = {0x81, tipo};
  d.insert(d.end(), trozo.begin(), trozo.end());
  return orden(seq, d);
}
// Trailer bytes after the type are expected back in Transfer::trailer.
rack::Frame fin(uint8_t seq, uint8_t tipo, const Bytes& cola = {}) {
  Bytes d = {0x82, tipo};
  d.insert(d.end(), cola.begin(), cola.end());
  return orden(seq, d);
}

// The fixture wraps a CannedModule at kDir. The 33 comes back as the first byte of its type-4
// answer in the tests below.
class Lado : public ::testing::Test {
 protected:
  rack::TransferModule modulo_{std::make_shared<rack::CannedModule>(kDir, 33)};

  // The answer's data, or nothing when the module stays silent.
  std::optional<Bytes> pide(const rack::Frame& f) {
    // Exactly one answer is expected, echoing the request's sequence, type and address. An empty
    // answer list means silence and becomes nullopt, which the ASSERT_TRUE calls treat as a
    // failure.
    std::vector<rack::Frame> a = modulo_.answer(f);
    if (a.empty()) return std::nullopt;
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].seq, f.seq);
    EXPECT_EQ(a[0].type, f.type);
    EXPECT_EQ(a[0].address, kDir);
    return a[0].data;
  }
};

TEST_F(Lado, AssemblesThePayloadInSequenceOrder) {
  struct {
    uint32_t tam;
    size_t trozo;
    Bytes cola;
  } casos[] = {
      {0, 253, {}},
      {254, 253, {}},
      {506, 253, {0xDE, 0xAD, 0xBE, 0xEF}},
      {8 * 253 + 5, 253, {}},  // the sequence wraps from 7 to 0
      {300, 158, {1, 2, 3, 4}},
  };
  // All cases share modulo_, so transfers pile up, back() is the current case, and five exist at
  // the end.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tam);
    Bytes datos(c.tam);
    // Ascending bytes starting at the size's low byte make each case's payload different, wrapping
    // past 255.
    std::iota(datos.begin(), datos.end(), uint8_t(c.tam));
    EXPECT_EQ(pide(inicio(8, c.tam)), (Bytes{0x80, 8}));
    // Blocks count from 1 because the begin used 0.
    uint8_t seq = 1;
    Bytes esperadas;
    for (size_t desde = 0; desde < c.tam; desde += c.trozo) {
      // The last chunk takes the remainder: 300 bytes in 158-byte chunks send 158 and then 142.
      const size_t k = std::min(c.trozo, c.tam - desde);
      EXPECT_EQ(pide(bloque(seq, 8, Bytes(datos.begin() + long(desde), datos.begin() + long(desde + k)))),
                (Bytes{0x81, 8}));
      esperadas.push_back(seq);
      // Sequences wrap modulo 8. For 8*253+5 bytes the nine blocks take 1..7, 0, 1 and the end
      // takes 2.
      seq = uint8_t((seq + 1) % 8);
    }
    // The end takes the sequence after the last block. With size 0 no block is sent and the end
    // carries 1.
    EXPECT_EQ(pide(fin(seq, 8, c.cola)), (Bytes{0x82, 8}));
    const Transfer t = modulo_.transfers().back();
    EXPECT_EQ(t.state, Transfer::State::Complete) << t.refusal;
    EXPECT_EQ(t.type, 8);
    EXPECT_EQ(t.size, c.tam);
    EXPECT_EQ(t.payload, datos);
    EXPECT_EQ(t.sequences, esperadas);
    EXPECT_EQ(t.trailer, c.cola);
    EXPECT_EQ(t.endSequence, seq);
    EXPECT_EQ(t.retries, 0u);
  }
  EXPECT_EQ(modulo_.transfers().size(), 5u);
}

// A repeated frame with the same sequence gets the same answer but adds nothing. Here one begin,
// one block and one end are repeated, so retries is 3, while frames() counts all seven frames
// received.
TEST_F(Lado, RetriesAreAnsweredAgainAndTakenOnce) {
  const Bytes a(10, 0xA5), b(7, 0x11);
  ASSERT_TRUE(pide(inicio(12, 17)));
  ASSERT_TRUE(pide(inicio(12, 17)));  // the controller missed the answer
  ASSERT_TRUE(pide(bloque(1, 12, a)));
  EXPECT_EQ(pide(bloque(1, 12, a)), (Bytes{0x81, 12}));
  ASSERT_TRUE(pide(bloque(2, 12, b)));
  ASSERT_TRUE(pide(fin(3, 12)));
  EXPECT_EQ(pide(fin(3, 12)), (Bytes{0x82, 12}));
  ASSERT_EQ(modulo_.transfers().size(), 1u);
  const Transfer t = modulo_.transfers()[0];
  EXPECT_EQ(t.state, Transfer::State::Complete);
  Bytes todo = a;
  todo.insert(todo.end(), b.begin(), b.end());
  EXPECT_EQ(t.payload, todo);
  EXPECT_EQ(t.retries, 3u);
  EXPECT_EQ(modulo_.frames().size(), 7u);
  // The rack's record gets the transfer once, the retried end included.
  std::lock_guard<std::mutex> l(modulo_.mutex());
  const std::vector<rack::Module::Change> c = modulo_.takeChanges();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].kind, rack::Module::Change::Kind::Transfer);
  EXPECT_EQ(c[0].code, 12);
  EXPECT_EQ(c[0].size, 17u);
}

// Each case uses a fresh module. The bad frame gets no answer and leaves the transfer Refused with
// a reason text. In the size case, 150 bytes are announced and the second 100-byte block would
// pass them.
TEST_F(Lado, AWrongFrameIsRefusedAndEndsTheTransfer) {
  const Bytes trozo(100, 0x42);
  struct Caso {
    const char* nombre;
    std::vector<rack::Frame> antes;  // answered
    rack::Frame malo;                // refused
    std::string motivo;              // empty: no transfer open at all
  } casos[] = {
      {"a block skipped", {inicio(8, 300), bloque(1, 8, trozo)}, bloque(3, 8, trozo),
       "block with sequence 3 where 2 was due"},
      {"a first block with sequence 0", {inicio(8, 300)}, bloque(0, 8, trozo),
       "block with sequence 0 where 1 was due"},
      {"another type", {inicio(8, 300)}, bloque(1, 9, trozo), "block of type 9"},
      {"beyond the size", {inicio(8, 150), bloque(1, 8, trozo)}, bloque(2, 8, trozo),
       "block beyond the announced size"},
      {"an early end", {inicio(8, 300), bloque(1, 8, trozo)}, fin(2, 8), "end after 100 of 300 bytes"},
      // An end repeating the sequence of a block is neither a retry of it nor due.
      {"an end out of sequence", {inicio(8, 100), bloque(1, 8, trozo)}, fin(1, 8),
       "end with sequence 1 where 2 was due"},
      {"a block without a begin", {}, bloque(1, 8, trozo), ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    rack::TransferModule m(std::make_shared<rack::CannedModule>(kDir, 33));
    for (const auto& f : c.antes) ASSERT_FALSE(m.answer(f).empty());
    EXPECT_TRUE(m.answer(c.malo).empty());
    // An empty reason marks the case with no transfer open, where nothing is recorded at all.
    if (c.motivo.empty()) {
      EXPECT_TRUE(m.transfers().empty());
      continue;
    }
    ASSERT_EQ(m.transfers().size(), 1u);
    EXPECT_EQ(m.transfers()[0].state, Transfer::State::Refused);
    EXPECT_EQ(m.transfers()[0].refusal, c.motivo);
    // Nothing of that transfer is answered any more ...
    EXPECT_TRUE(m.answer(fin(2, 8)).empty());
    // ... until a new begin.
    ASSERT_FALSE(m.answer(inicio(8, 100)).empty());
    // After the refusal, a fresh begin of 100 bytes takes one 100-byte block, and the end at
    // sequence 2 completes it.
    ASSERT_FALSE(m.answer(bloque(1, 8, trozo)).empty());
    ASSERT_FALSE(m.answer(fin(2, 8)).empty());
    EXPECT_EQ(m.transfers().back().state, Transfer::State::Complete);
  }
}

// A second begin while receiving leaves the first transfer Abandoned with the 253 bytes it had.
// The new one restarts at sequence 1, and its first byte 2 shows that its payload holds only the
// second round's blocks.
TEST_F(Lado, ANewBeginAbandonsTheTransferInProgress) {
  ASSERT_TRUE(pide(inicio(8, 506)));
  ASSERT_TRUE(pide(bloque(1, 8, Bytes(253, 1))));
  ASSERT_TRUE(pide(inicio(8, 506)));
  ASSERT_TRUE(pide(bloque(1, 8, Bytes(253, 2))));
  ASSERT_TRUE(pide(bloque(2, 8, Bytes(253, 3))));
  ASSERT_TRUE(pide(fin(3, 8)));
  const std::vector<Transfer> t = modulo_.transfers();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].state, Transfer::State::Abandoned);
  EXPECT_EQ(t[0].payload.size(), 253u);
  EXPECT_EQ(t[1].state, Transfer::State::Complete);
  EXPECT_EQ(t[1].payload.front(), 2);
}

// silenceAfter(2) answers two transfer frames and then stays silent. frames() reaches 5: the
// begin, the block and the three unanswered blocks. The type-4 frame is not among them and shows
// up in the inner module's requests instead.
TEST_F(Lado, SilenceAfterSomeFramesAndOtherFramesGoToTheWrappedModule) {
  auto interno = std::static_pointer_cast<rack::CannedModule>(modulo_.inner());
  modulo_.silenceAfter(2);
  ASSERT_TRUE(pide(inicio(8, 506)));
  ASSERT_TRUE(pide(bloque(1, 8, Bytes(253, 1))));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pide(bloque(2, 8, Bytes(253, 2))));
  // Silence concerns the transfer side only.
  rack::Frame id = orden(2, {});
  id.type = 4;
  EXPECT_EQ(pide(id), (Bytes{33, 0, 0}));
  EXPECT_EQ(interno->requests().size(), 1u);
  EXPECT_EQ(modulo_.frames().size(), 5u);
  // Silenced blocks are not taken, so the transfer still waits with 253 bytes.
  EXPECT_EQ(modulo_.transfers()[0].state, Transfer::State::Receiving);
  EXPECT_EQ(modulo_.transfers()[0].payload.size(), 253u);

  // -1 lifts the silence, and the repeated block with sequence 2 is then accepted as due.
  modulo_.silenceAfter(-1);
  EXPECT_TRUE(pide(bloque(2, 8, Bytes(253, 2))));
  EXPECT_TRUE(pide(fin(3, 8)));
  EXPECT_EQ(modulo_.transfers()[0].state, Transfer::State::Complete);
}

// Rates with a termios constant map to it. Other rates, 0 included, give a value that tests false.
TEST(LineSpeed, KnownSpeedsOnly) {
  EXPECT_EQ(rack::lineSpeedOf(9600), speed_t(B9600));
  EXPECT_EQ(rack::lineSpeedOf(38400), speed_t(B38400));
  EXPECT_EQ(rack::lineSpeedOf(57600), speed_t(B57600));
  EXPECT_EQ(rack::lineSpeedOf(115200), speed_t(B115200));
  EXPECT_FALSE(rack::lineSpeedOf(0));
  EXPECT_FALSE(rack::lineSpeedOf(12345));
}

// Over the pseudo-terminal: the answers reach the other end in the wrapped
// module's mode, and a speed change moves the rack's line.
TEST(TransferModuleOnTheRack, SpeedChangeSwitchesTheLine) {
  rack::SimRack r;
  auto interno = std::make_shared<rack::CannedModule>(kDir, 33);
  // In CRC-8 mode the answers reaching the line carry the crc8 flag checked below.
  interno->setMode(rack::Module::Mode::Crc8);
  // Giving the module the rack lets a speed-change frame move the rack's line.
  auto m = std::make_shared<rack::TransferModule>(interno, &r);
  r.addModule(m);
  r.setLineSpeed(B9600);
  r.start();
  const int fd = rack::openRawLine(r.slavePath());
  ASSERT_GE(fd, 0);

  // Writes one encoded frame and reads until at least one frame decodes or 2 seconds pass. On
  // timeout the list is empty.
  auto pregunta = [&](const rack::Frame& f) {
    const Bytes b = rack::encodeFrame(f);
    EXPECT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size()));
    // A fresh decoder per question keeps bytes of an earlier exchange from mixing in.
    rack::FrameDecoder d;
    std::vector<rack::Decoded> out;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.empty() && std::chrono::steady_clock::now() < limite) {
      uint8_t buf[256];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) d.feed(buf, size_t(n), out);
    }
    return out;
  };

  // The three bytes after 0x84 are the rate big-endian: 00 E1 00 is 57600.
  std::vector<rack::Decoded> a = pregunta(orden(0, {0x84, 0x00, 0xE1, 0x00}));  // 57600
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0].frame.crc8);
  EXPECT_EQ(a[0].frame.data, (Bytes{0x84, 0x00, 0xE1, 0x00}));
  EXPECT_EQ(r.lineSpeed(), speed_t(B57600));

  // 12345 bit/s is refused: no answer once the rack has taken the frame.
  const Bytes rara = rack::encodeFrame(orden(0, {0x84, 0x00, 0x30, 0x39}));
  ASSERT_EQ(::write(fd, rara.data(), rara.size()), ssize_t(rara.size()));
  // There is no answer to wait for, so the test waits until the rack has taken this second frame
  // and gone idle before checking that nothing came back.
  ASSERT_TRUE(r.waitForFrames(2, 2000));
  ASSERT_TRUE(r.waitIdle(2000));
  uint8_t b;
  EXPECT_LE(::read(fd, &b, 1), 0);
  EXPECT_EQ(r.lineSpeed(), speed_t(B57600));
  // Both requested rates are recorded, the refused 12345 included.
  EXPECT_EQ(m->speedChanges(), (std::vector<uint32_t>{57600, 12345}));

  // Frames for the wrapped module still get through at the new speed.
  rack::Frame id = orden(3, {});
  id.type = 4;
  a = pregunta(id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.data, (Bytes{33, 0, 0}));
  ::close(fd);
}

}  // namespace
