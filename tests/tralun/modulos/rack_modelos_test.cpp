// The simulated direct-drive modules keep their own state: what a command
// writes is what the next read reports.
#include <gtest/gtest.h>

#include "rack/models/job_module.h"
#include "rack/models/kop_module.h"
#include "rack/models/wud_module.h"

namespace {

using rack::Frame;
using Bytes = std::vector<uint8_t>;

// Every request uses sequence 2 and address 5, so responde can check both are echoed.
Frame peticion(uint8_t tipo, Bytes datos = {}) {
  Frame f;
  f.type = tipo;
  f.seq = 2;
  f.address = 5;
  f.data = std::move(datos);
  return f;
}

Bytes responde(rack::Module& m, const Frame& f) {
  // More or fewer than one answer frame comes back as {0xEE, count}; e.g. no answer gives {0xEE,
  // 0}.
  const std::vector<Frame> r = m.answer(f);
  if (r.size() != 1) return {0xEE, uint8_t(r.size())};
  // The answer must echo the request's type and sequence and the module's address 5.
  EXPECT_EQ(r[0].type, f.type);
  EXPECT_EQ(r[0].seq, f.seq);
  EXPECT_EQ(r[0].address, 5u);
  return r[0].data;
}

TEST(RackKop, CommandsChangeTheNextConfigurationRead) {
  rack::models::KopModule kop(5, 3, 0x0201);
  // The 3 and 0x0201 given to the constructor appear in the identification as 3, 0x02, 0x01.
  EXPECT_EQ(responde(kop, peticion(4)),
            (Bytes{8, 0, 3, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x23, 0x45, 0, 0, 0}));
  const struct {
    Bytes orden;
    unsigned byte;
    Bytes leidos;
  } casos[] = {
      {{1, 0x0A, 0x11}, 6, {0x0A, 0x11}}, {{2, 20}, 8, {20}},      {{11, 3}, 9, {3}},
      {{3, 99}, 10, {99}},                {{4, 8}, 11, {8}},       {{5, 1}, 12, {1}},
      {{6, 4, 5}, 13, {4, 5}},            {{7, 100}, 15, {100}},   {{8, 2}, 16, {2}},
      {{9, 1}, 17, {1}},                  {{10, 1}, 18, {1}},
  };
  for (const auto& c : casos) {
    // An accepted command is answered with its code alone.
    EXPECT_EQ(responde(kop, peticion(3, c.orden)), Bytes{c.orden[0]});
    const Bytes conf = responde(kop, peticion(1));
    ASSERT_EQ(conf.size(), 13u);
    // Configuration data begin at frame byte 6, so frame byte b is conf[b - 6]; e.g. command 2
    // writes 20 to byte 8, read at conf[2].
    for (size_t i = 0; i < c.leidos.size(); ++i) EXPECT_EQ(conf[c.byte - 6 + i], c.leidos[i]) << int(c.orden[0]);
  }
  // Wrong length or unknown code: no answer, nothing applied.
  EXPECT_EQ(responde(kop, peticion(3, {2, 1, 1})), (Bytes{0xEE, 0}));
  EXPECT_EQ(responde(kop, peticion(3, {12, 1})), (Bytes{0xEE, 0}));
  // Byte 8 keeps the 20 of command 2: the refused {2, 1, 1} changed nothing.
  EXPECT_EQ(kop.configByte(8), 20);
  // 11 accepted and 2 refused: refused commands are recorded too.
  EXPECT_EQ(kop.commands().size(), 13u);

  kop.setAlarms(1, 2);
  kop.setStatusC(2);
  // Status is the two alarm bytes and then status C.
  EXPECT_EQ(responde(kop, peticion(0)), (Bytes{1, 2, 2}));
  EXPECT_EQ(responde(kop, peticion(2)), (Bytes{1, 2}));

  kop.setWrongEcho(2, 7);
  // With the wrong echo set, command 2 is answered with 7 and its value 3 is not applied, as the
  // next check shows.
  EXPECT_EQ(responde(kop, peticion(3, {2, 3})), Bytes{7});
  EXPECT_EQ(kop.configByte(8), 20);
}

TEST(RackJob, ReadOnlyModule) {
  rack::models::JobModule job(5);
  job.setIdentification(1, 0x0105, 1, true, "ABCDEFGHIJ");
  // Only the first 8 characters of the 10-character text appear in the answer.
  EXPECT_EQ(responde(job, peticion(4)),
            (Bytes{37, 0, 1, 0x01, 0x05, 1, 1, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  job.setConfigByte(7, 45);
  // Configuration and status give the same bytes; the 45 set at frame byte 7 sits at index 1.
  EXPECT_EQ(responde(job, peticion(1)), (Bytes{0, 45, 0, 0, 60, 0, 0}));
  EXPECT_EQ(responde(job, peticion(0)), (Bytes{0, 45, 0, 0, 60, 0, 0}));
  job.setAlarms(3, 4);
  EXPECT_EQ(responde(job, peticion(2)), (Bytes{3, 4}));
  EXPECT_EQ(responde(job, peticion(3, {9})), Bytes{9});
  // A command 1 with two value bytes gets no answer, while 9 above was echoed.
  EXPECT_EQ(responde(job, peticion(3, {1, 0x07, 0xD2})), (Bytes{0xEE, 0}));
  EXPECT_EQ(responde(job, peticion(3, {0x85, 2})), Bytes{0x85});
  // 0x83 with type 1 gets 0x82 1 back instead of an echo.
  EXPECT_EQ(responde(job, peticion(3, {0x83, 1})), (Bytes{0x82, 1}));
}

TEST(RackWud, CommandsChangeTheNextConfigurationRead) {
  rack::models::WudModule wud(5);
  Bytes conf = responde(wud, peticion(1));
  // The long form: 22 data bytes, frame bytes 6..27.
  ASSERT_EQ(conf.size(), 22u);
  const struct {
    Bytes orden;
    unsigned byte;
    Bytes leidos;
  } casos[] = {
      {{1, 1, 2, 3, 4, 5, 6}, 6, {1, 2, 3, 4, 5, 6}},
      {{2, 7, 8, 9, 10, 11, 12}, 12, {7, 8, 9, 10, 11, 12}},
      {{3, 77}, 18, {77}},
      {{4, 1}, 19, {1}},
      {{5, 1}, 20, {1}},
      {{9, 1}, 24, {1}},
      {{15, 0xA1, 0x00}, 22, {0xA1, 0x00}},
      {{16, 1}, 25, {1}},
      {{18, 6}, 26, {6}},
      {{19, 2, 0x00, 0xFF}, 27, {2}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(responde(wud, peticion(3, c.orden)), Bytes{c.orden[0]});
    conf = responde(wud, peticion(1));
    for (size_t i = 0; i < c.leidos.size(); ++i) EXPECT_EQ(conf[c.byte - 6 + i], c.leidos[i]) << int(c.orden[0]);
  }
  // The two trailing bytes of command 19 became the band code.
  EXPECT_EQ(wud.bandCode(), (std::array<uint8_t, 2>{{0x00, 0xFF}}));
  wud.setLongConfiguration(false);
  // The short form has 19 data bytes.
  EXPECT_EQ(responde(wud, peticion(1)).size(), 19u);
  EXPECT_EQ(responde(wud, peticion(3, {17})), Bytes{17});
  wud.setStatusBytes(0x31, 2);
  EXPECT_EQ(responde(wud, peticion(0)), (Bytes{0x31, 2}));
  // 12 configuration reads: the first, one after each of the 10 commands, and the short one.
  EXPECT_EQ(wud.countOfType(1), 12u);
}

}  // namespace
