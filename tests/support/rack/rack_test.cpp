// The simulated rack itself: its frame codec, the canned module, the
// receivers' clock answer and the simrack program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "rack/frame.h"
#include "rack/models/rvz620_module.h"
#include "rack/module.h"
#include "rack/raw_line.h"
#include "rack/control.h"
#include "rack/sim_rack.h"
#include "temp_root.h"

// Needed by posix_spawn, which hands the child this process's environment.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// A fresh decoder per call, so each buffer is decoded from a clean state and every frame it finds,
// good or bad, is returned.
std::vector<rack::Decoded> decode(const Bytes& linea) {
  rack::FrameDecoder d;
  std::vector<rack::Decoded> out;
  d.feed(linea.data(), linea.size(), out);
  return out;
}

TEST(FrameCodec, RoundTripOfRandomFrames) {
  // A fixed seed makes every run build the same 2000 frames, so a failing index can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    rack::Frame f;
    // The masks keep type within 4 bits and the sequence number within 3 bits.
    f.type = uint8_t(rng() & 0x0F);
    f.seq = uint8_t(rng() & 0x07);
    f.crc8 = (rng() & 1) != 0;
    // Half of the frames use the address 0xA5A5A5, the rest a random 24-bit address.
    f.address = (rng() & 1) ? 0xA5A5A5 : (rng() & 0xFFFFFF);
    f.data.resize(rng() % 256);
    // About a quarter of the data bytes are 0xA5 and about a quarter of the others 0xF0, so those
    // values turn up far more often than in random data.
    for (uint8_t& b : f.data) b = (rng() & 3) == 0 ? 0xA5 : ((rng() & 3) == 0 ? 0xF0 : uint8_t(rng()));
    const std::vector<rack::Decoded> d = decode(rack::encodeFrame(f));
    ASSERT_EQ(d.size(), 1u) << i;
    EXPECT_EQ(d[0].status, rack::Decoded::Ok);
    EXPECT_EQ(d[0].frame.type, f.type);
    EXPECT_EQ(d[0].frame.seq, f.seq);
    EXPECT_EQ(d[0].frame.crc8, f.crc8);
    EXPECT_EQ(d[0].frame.address, f.address);
    EXPECT_EQ(d[0].frame.data, f.data);
    // The decoded bytes must match what frameBytes() gives for the same frame.
    EXPECT_EQ(d[0].bytes, rack::frameBytes(f));
  }
}

TEST(FrameCodec, KnownFrames) {
  // "123456789" is the standard check input for CRC-8/MAXIM, whose check value is 0xA1.
  EXPECT_EQ(rack::crc8Maxim(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xA1);
  rack::Frame f;
  f.type = 5;
  f.seq = 2;
  f.crc8 = true;
  f.address = 1;
  EXPECT_EQ(rack::hex(rack::encodeFrame(f)), "A5 A5 00 00 01 00 5A 25");
  f = rack::Frame();
  f.type = 3;
  f.address = 0x12A534;
  // The address 0x12A534 holds a 0xA5 byte, which shows up twice in the expected line.
  EXPECT_EQ(rack::hex(rack::encodeFrame(f)), "A5 03 12 A5 A5 34 00 12");
}

TEST(FrameCodec, DecoderSkipsResynchronisesAndChecks) {
  rack::Frame f;
  f.type = 2;
  f.address = 7;
  f.data = {1, 2};
  const Bytes bueno = rack::encodeFrame(f);
  Bytes malo = bueno;
  // Flipping one bit of a frame with the plain checksum must come back as BadChecksum.
  malo[6] ^= 1;
  rack::Frame c = f;
  c.crc8 = true;
  Bytes crcMalo = rack::encodeFrame(c);
  // Flipping the last byte of a CRC-framed frame must come back as BadCrc.
  crcMalo.back() ^= 1;

  Bytes linea = {0x00, 0x17};            // garbage
  linea.insert(linea.end(), bueno.begin(), bueno.begin() + 4);  // a frame cut short ...
  linea.insert(linea.end(), bueno.begin(), bueno.end());        // ... and a whole one after it
  linea.insert(linea.end(), malo.begin(), malo.end());
  linea.insert(linea.end(), crcMalo.begin(), crcMalo.end());
  const std::vector<rack::Decoded> d = decode(linea);
  // Only three entries: the leading garbage and the frame cut short are skipped without being
  // reported, and the decoder picks up the whole frame that follows.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].status, rack::Decoded::Ok);
  EXPECT_EQ(d[0].frame.data, f.data);
  EXPECT_EQ(d[1].status, rack::Decoded::BadChecksum);
  EXPECT_EQ(d[2].status, rack::Decoded::BadCrc);
  EXPECT_EQ(d[2].frame.data, f.data) << "clear data even when the check failed";
}

TEST(CannedModule, DefaultsQueuesAndModes) {
  // Address 3, type code 21 and sub-model 0x0102 give the identification payload [21, 1, 2].
  rack::CannedModule m(3, 21, 0x0102);
  rack::Frame id;
  id.type = 4;
  id.seq = 5;
  id.address = 3;
  std::vector<rack::Frame> a = m.answer(id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].data, (Bytes{21, 1, 2}));
  EXPECT_EQ(a[0].seq, 5);
  EXPECT_EQ(a[0].type, 4);
  EXPECT_EQ(a[0].address, 3u);

  rack::Frame lee = id;
  lee.type = 3;
  lee.crc8 = true;
  lee.data = {0x83, 0x0B, 0x00};
  // The third request byte is not echoed; only the type byte 0x0B follows 0x82.
  EXPECT_EQ(m.answer(lee)[0].data, (Bytes{0x82, 0x0B})) << "information read: end at once";
  EXPECT_TRUE(m.answer(lee)[0].crc8) << "answers in the request's mode";
  rack::Frame orden = lee;
  // The command 0x80 has no answer of its own, so only its first two bytes come back.
  orden.data = {0x80, 0x02, 0, 0, 1, 0};
  EXPECT_EQ(m.answer(orden)[0].data, (Bytes{0x80, 0x02})) << "acknowledged";

  // The queued answer is used once ahead of the set answer, and the set answer then serves every
  // later request.
  m.queueCommandAnswer(0x83, {0x81, 0x0B, 9});
  m.setCommandAnswer(0x83, {0x82, 0x0B, 7});
  EXPECT_EQ(m.answer(lee)[0].data, (Bytes{0x81, 0x0B, 9}));
  EXPECT_EQ(m.answer(lee)[0].data, (Bytes{0x82, 0x0B, 7}));
  // Normal mode overrides the request's CRC flag.
  m.setMode(rack::Module::Mode::Normal);
  EXPECT_FALSE(m.answer(lee)[0].crc8);

  rack::Frame estado = id;
  estado.type = 0;
  // Frame type 0 has no answer set yet, so the reply carries no data.
  EXPECT_TRUE(m.answer(estado)[0].data.empty());
  m.setAnswer(0, {5, 6});
  EXPECT_EQ(m.answer(estado)[0].data, (Bytes{5, 6}));
  // Nine requests: the identification, the information read twice, the command, the queued and set
  // answers, the Normal-mode read and the two status reads.
  EXPECT_EQ(m.requests().size(), 9u);
}

// Writes one frame and reads until `esperadas` frames have been decoded or 5 s pass; with 0 it
// returns right after the write, and it can return more frames than asked for if they arrive in
// one read.
std::vector<rack::Decoded> pregunta(int fd, const rack::Frame& f, size_t esperadas = 1) {
  const Bytes b = rack::encodeFrame(f);
  EXPECT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size()));
  rack::FrameDecoder d;
  std::vector<rack::Decoded> out;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.size() < esperadas && std::chrono::steady_clock::now() < fin) {
    uint8_t buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) d.feed(buf, size_t(n), out);
  }
  return out;
}

TEST(SimRack, AnswersByAddressAndKeepsBadFramesUnanswered) {
  rack::SimRack r;
  r.addModule(std::make_shared<rack::CannedModule>(4, 30));
  r.addModule(std::make_shared<rack::CannedModule>(6, 31));
  r.start();
  const int fd = rack::openRawLine(r.slavePath());
  ASSERT_GE(fd, 0);
  rack::Frame id;
  id.type = 4;
  id.address = 6;
  std::vector<rack::Decoded> a = pregunta(fd, id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.data[0], 31);

  rack::Frame sup;
  sup.type = 3;
  // Supervision command 0x85 to the broadcast address gets one answer, from the highest module
  // address.
  sup.address = rack::kBroadcast;
  sup.data = {0x85, 0x01};
  a = pregunta(fd, sup);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.address, 6u) << "highest module address";

  Bytes malo = rack::encodeFrame(id);
  malo[6] ^= 1;
  ASSERT_EQ(::write(fd, malo.data(), malo.size()), ssize_t(malo.size()));
  // Waiting for the third frame (identification, supervision, corrupted one) and then for an idle
  // rack ensures the rack has finished with the bad frame before the read checks that nothing
  // came.
  ASSERT_TRUE(r.waitForFrames(3, 2000));
  ASSERT_TRUE(r.waitIdle(2000));
  uint8_t b;
  EXPECT_LE(::read(fd, &b, 1), 0) << "no answer to a bad frame";
  EXPECT_EQ(r.received().back().status, rack::Decoded::BadChecksum);
  ::close(fd);
}

TEST(SimRack, LineSpeedCanBeReadAndSet) {
  rack::SimRack r;
  // The speed is set on the rack before any open and must be seen from the slave side.
  r.setLineSpeed(B38400);
  EXPECT_EQ(r.lineSpeed(), speed_t(B38400));
  const int fd = ::open(r.slavePath().c_str(), O_RDWR | O_NOCTTY);
  struct termios t;
  ::tcgetattr(fd, &t);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B38400)) << "the controller's side sees the same line";
  // A speed set from the slave side must show in lineSpeed() as well.
  cfsetospeed(&t, B19200);
  cfsetispeed(&t, B19200);
  ::tcsetattr(fd, TCSANOW, &t);
  EXPECT_EQ(r.lineSpeed(), speed_t(B19200));
  ::close(fd);
}

// Starts simrack with `args` (its standard output to /dev/null) and waits
// for the line's path in `ficheroRuta`.
void lanzaSimrack(std::vector<std::string> args, const std::string& ficheroRuta, pid_t& pid, std::string& ruta) {
  // argv[0] is the program's own path.
  args.insert(args.begin(), SIMRACK_PATH);
  std::vector<char*> argv;
  // The pointers point into `args`, which outlives the spawn call.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // Descriptor 1 goes to /dev/null, so simrack's standard output is discarded.
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&pid, SIMRACK_PATH, &acciones, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&acciones);
  // Polls up to 500 times at 10 ms, about 5 s, for simrack to write its line's path.
  for (int i = 0; i < 500 && ruta.empty(); ++i) {
    ruta = testsupport::readFile(ficheroRuta);
    if (ruta.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The path file ends with a newline, which is dropped here.
  if (!ruta.empty()) ruta.pop_back();  // newline
}

TEST(SimRackProgram, ServesModulesOnItsLinkUntilTerminated) {
  testsupport::TempRoot root;
  const std::string enlace = root.path("/dev/tralun");
  const std::string ficheroRuta = root.path("/tmp/simrack.path");
  pid_t pid = -1;
  std::string ruta;
  // "3:22:258" is address 3, type 22 and sub-model 258 (0x0102); "0x10:9" takes a hex address and
  // no sub-model; --crc8 frames every answer with the CRC.
  lanzaSimrack({"--module", "3:22:258", "--module", "0x10:9", "--module", "7:25", "--crc8", "--path-file", ficheroRuta,
                "--link", enlace},
               ficheroRuta, pid, ruta);
  ASSERT_FALSE(ruta.empty());
  char destino[256] = {};
  // readlink does not terminate the text, so the zeroed buffer and the size less one keep destino
  // terminated.
  ASSERT_GT(::readlink(enlace.c_str(), destino, sizeof destino - 1), 0);
  EXPECT_EQ(ruta, destino);

  const int fd = rack::openRawLine(enlace);
  ASSERT_GE(fd, 0);
  rack::Frame id;
  id.type = 4;
  id.seq = 1;
  id.address = 3;
  std::vector<rack::Decoded> a = pregunta(fd, id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].status, rack::Decoded::Ok);
  // The request used the plain checksum, yet --crc8 makes the answer CRC-framed.
  EXPECT_TRUE(a[0].frame.crc8);
  EXPECT_EQ(a[0].frame.data, (Bytes{22, 1, 2}));
  id.address = 0x10;
  a = pregunta(fd, id);
  ASSERT_EQ(a.size(), 1u);
  // Without a sub-model the identification ends in two zero bytes.
  EXPECT_EQ(a[0].frame.data, (Bytes{9, 0, 0}));
  // A receiver reports its input signal acquired (status bit 0), so the
  // alarm controller's signal check finds nothing to report.
  rack::Frame status;
  status.type = 0;
  status.seq = 2;
  status.address = 7;
  a = pregunta(fd, status);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_FALSE(a[0].frame.data.empty());
  EXPECT_EQ(a[0].frame.data[0] & 0x01, 0x01);
  ::close(fd);

  // On SIGTERM simrack must exit with status 0 and remove its link.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int estado = 0;
  ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
  EXPECT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0);
  struct stat st;
  EXPECT_NE(::lstat(enlace.c_str(), &st), 0) << "link removed at the end";
}

// The receivers' answer to the clock request (0x17): by default a valid
// broadcast time, the host's clock in local time, as a receiver locked to a
// stream gives it; with --no-valid-time (noValidTime() in process) clock
// state 0, so the controller logs the time as not valid and asks again.
time_t horaDe(const Bytes& d) {
  // [0x17, state, hour, minute, second, day, month, year - 1900]
  struct tm t {};
  t.tm_hour = d[2];
  t.tm_min = d[3];
  t.tm_sec = d[4];
  t.tm_mday = d[5];
  // The month byte counts from 1 while tm_mon counts from 0; the year byte already holds year
  // minus 1900, as tm_year does.
  t.tm_mon = d[6] - 1;
  t.tm_year = d[7];
  // -1 lets mktime work out daylight saving, so a local time maps back to the right second.
  t.tm_isdst = -1;
  return ::mktime(&t);
}

TEST(SimRackProgram, ReceiversAnswerTheClockWithAValidTimeUnlessTold) {
  struct Caso {
    std::vector<std::string> opciones;
    bool valida;
  } casos[] = {{{}, true}, {{"--no-valid-time"}, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.valida ? "default" : "--no-valid-time");
    testsupport::TempRoot root;
    const std::string ficheroRuta = root.path("/tmp/simrack.path");
    std::vector<std::string> args = {"--module", "7:25", "--module", "9:3", "--path-file", ficheroRuta};
    args.insert(args.end(), c.opciones.begin(), c.opciones.end());
    pid_t pid = -1;
    std::string ruta;
    lanzaSimrack(args, ficheroRuta, pid, ruta);
    ASSERT_FALSE(ruta.empty());
    const int fd = rack::openRawLine(ruta);
    ASSERT_GE(fd, 0);
    uint8_t seq = 0;
    // Addresses 7 and 9 carry type codes 25 and 3, so both models are checked.
    for (uint32_t direccion : {7u, 9u}) {
      // The plain request and the zone request ("ESP", sub-zone 1) alike.
      for (const Bytes& peticion : {Bytes{0x17}, Bytes{0x17, 'E', 'S', 'P', 1}}) {
        rack::Frame reloj;
        reloj.type = 3;
        // The sequence number runs 1..7 and then wraps to 0 within its 3 bits.
        reloj.seq = seq = uint8_t((seq + 1) & 7);
        reloj.address = direccion;
        reloj.data = peticion;
        // The answered time must lie between the host's time just before the request and just
        // after the answer, to the second.
        const time_t antes = ::time(nullptr);
        const std::vector<rack::Decoded> a = pregunta(fd, reloj);
        const time_t despues = ::time(nullptr);
        ASSERT_EQ(a.size(), 1u);
        const Bytes& d = a[0].frame.data;
        ASSERT_EQ(d.size(), 8u) << rack::hex(d);
        EXPECT_EQ(d[0], 0x17);
        if (c.valida) {
          EXPECT_EQ(d[1], 1) << "a valid time without zone rules";
          EXPECT_GE(horaDe(d), antes) << rack::hex(d);
          EXPECT_LE(horaDe(d), despues) << rack::hex(d);
        } else {
          EXPECT_EQ(d, (Bytes{0x17, 0, 0, 0, 0, 0, 0, 0}));
        }
      }
    }
    ::close(fd);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  // The model in process: the same default, and the same answer without a
  // valid time.
  rack::models::Rvz620Module m(7);
  rack::Frame reloj;
  reloj.type = 3;
  reloj.address = 7;
  reloj.data = {0x17};
  const time_t antes = ::time(nullptr);
  Bytes d = m.answer(reloj).at(0).data;
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[1], 1);
  EXPECT_GE(horaDe(d), antes);
  EXPECT_LE(horaDe(d), ::time(nullptr));
  // With noValidTime() the clock state and every time byte are 0.
  m.setClock(rack::models::Rvz620Module::noValidTime());
  EXPECT_EQ(m.answer(reloj).at(0).data, (Bytes{0x17, 0, 0, 0, 0, 0, 0, 0}));
}

// --record: one line per write a module took, there while the rack runs.
TEST(SimRackProgram, RecordHoldsEveryWriteTakenOnce) {
  testsupport::TempRoot root;
  const std::string ficheroRuta = root.path("/tmp/simrack.path");
  const std::string registro = root.path("/tmp/rack.record");
  pid_t pid = -1;
  std::string ruta;
  lanzaSimrack({"--module", "5:8", "--module", "6:99", "--path-file", ficheroRuta, "--record", registro}, ficheroRuta,
               pid, ruta);
  ASSERT_FALSE(ruta.empty());
  const int fd = rack::openRawLine(ruta);
  ASSERT_GE(fd, 0);
  struct timespec t0 {};
  ::clock_gettime(CLOCK_REALTIME, &t0);
  // Milliseconds since the epoch, the unit of each record line's leading time.
  const int64_t antes = int64_t(t0.tv_sec) * 1000 + t0.tv_nsec / 1000000;
  struct Caso {
    uint32_t address;
    uint8_t type;
    Bytes data;
    size_t respuestas;
    const char* linea;  // expected in the record after the time, or null: not recorded
  };
  // A count of 0 means no answer is expected, and pregunta then returns at once; only the two
  // writes taken by module 5 may appear, in order.
  const Caso casos[] = {
      {5, 3, {2, 15}, 1, "write 5 2 0f"},           // attenuation, taken
      {5, 1, {}, 1, nullptr},                        // configuration read
      {5, 3, {0x40, 1}, 0, nullptr},                 // unknown command: refused
      {5, 3, {2, 16, 1}, 0, nullptr},                // attenuation of the wrong length: refused
      {5, 3, {1, 0x07, 0xD3}, 1, "write 5 1 07d3"},  // frequency word
      {6, 3, {7, 1}, 1, nullptr},                    // canned module: stores nothing
  };
  std::vector<std::string> esperadas;
  uint8_t seq = 0;
  for (const Caso& c : casos) {
    rack::Frame f;
    f.type = c.type;
    f.seq = seq = uint8_t((seq + 1) & 7);
    f.address = c.address;
    f.data = c.data;
    // Exactly the expected number of answers must come back for each request.
    ASSERT_EQ(pregunta(fd, f, c.respuestas).size(), c.respuestas) << rack::hex(c.data);
    if (c.linea != nullptr) esperadas.push_back(c.linea);
  }
  ::clock_gettime(CLOCK_REALTIME, &t0);
  const int64_t despues = int64_t(t0.tv_sec) * 1000 + t0.tv_nsec / 1000000;

  // Read while the rack still runs: every line is there once, in order.
  std::istringstream in(testsupport::readFile(registro));
  std::vector<std::string> vistas;
  std::string linea;
  while (std::getline(in, linea)) {
    const size_t espacio = linea.find(' ');
    ASSERT_NE(espacio, std::string::npos) << linea;
    // Each record line is the time in milliseconds, a space, then the text; the time must fall
    // within the test's window.
    const int64_t ms = std::stoll(linea.substr(0, espacio));
    EXPECT_GE(ms, antes) << linea;
    EXPECT_LE(ms, despues) << linea;
    vistas.push_back(linea.substr(espacio + 1));
  }
  EXPECT_EQ(vistas, esperadas);
  ::close(fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// The values file follows the modules standing in the rack: a KOP module's
// configuration parameters as the controller stores them, a command it took
// reported at once, a pulled module left out, a spare of a model that
// reports nothing in its place, and the first module back with its own
// values.
TEST(SimRackProgram, ValuesFileFollowsTheModulesStanding) {
  testsupport::TempRoot root;
  const std::string ficheroRuta = root.path("/tmp/simrack.path");
  const std::string control = root.path("/tmp/rack.control");
  const std::string valores = root.path("/tmp/rack.values");
  // Written to a side file and renamed, so simrack never reads a half-written control file.
  auto escribeControl = [&](const std::string& texto) {
    testsupport::writeFile(control + ".new", texto);
    ASSERT_EQ(std::rename((control + ".new").c_str(), control.c_str()), 0);
  };
  // An empty control file is there before simrack starts.
  escribeControl("");
  pid_t pid = -1;
  std::string ruta;
  lanzaSimrack({"--module", "4:8", "--module", "5:8", "--spare", "5:37", "--path-file", ficheroRuta, "--control",
                control, "--values", valores},
               ficheroRuta, pid, ruta);
  ASSERT_FALSE(ruta.empty());
  const int fd = rack::openRawLine(ruta);
  ASSERT_GE(fd, 0);
  // The lines of one address, in the file's order.
  auto de = [&](const std::string& direccion) {
    std::istringstream in(testsupport::readFile(valores));
    std::vector<std::string> lineas;
    for (std::string l; std::getline(in, l);)
      if (l.rfind(direccion + " ", 0) == 0) lineas.push_back(l.substr(direccion.size() + 1));
    return lineas;
  };
  // Waits (5 s at most) until the address's lines hold `linea` (or, empty,
  // until it has none).
  auto hasta = [&](const std::string& direccion, const std::string& linea) {
    for (int i = 0; i < 500; ++i) {
      const std::vector<std::string> l = de(direccion);
      // An empty `linea` waits until the address has no lines at all; otherwise until one line
      // equals `linea`.
      if (linea.empty() ? l.empty() : std::find(l.begin(), l.end(), linea) != l.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // Waits for the first values to be written before comparing the whole list at once.
  ASSERT_TRUE(hasta("5", "KOP_12 10"));
  EXPECT_EQ(de("5"), (std::vector<std::string>{"KOP_10 12550", "KOP_11 0", "KOP_12 10", "KOP_13 0", "KOP_14 0",
                                                "KOP_15 0", "KOP_16 0", "KOP_17 0", "KOP_18 0", "KOP_20 0",
                                                "KOP_21 0"}));
  rack::Frame f;
  f.type = 3;
  f.seq = 1;
  f.address = 5;
  // Command 2 with 15 must show at once as KOP_12 15, while module 4 keeps 10.
  f.data = {2, 15};  // attenuation 15
  ASSERT_EQ(pregunta(fd, f).size(), 1u);
  EXPECT_TRUE(hasta("5", "KOP_12 15"));
  EXPECT_TRUE(hasta("4", "KOP_12 10")) << "another module keeps its own";
  escribeControl("pull 5\n");
  EXPECT_TRUE(hasta("5", "")) << "a pulled module reports nothing";
  // With only the swap, the spare of model 37 stands at address 5 and reports no values.
  escribeControl("swap 5\n");
  EXPECT_TRUE(hasta("5", "")) << "the spare reports no KOP values";
  EXPECT_TRUE(hasta("4", "KOP_12 10"));
  // An empty text takes the swap away, and the first module comes back with the attenuation 15 it
  // took before.
  escribeControl("");
  EXPECT_TRUE(hasta("5", "KOP_12 15")) << "the first module back with its own values";
  ::close(fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

TEST(SimRackProgram, RefusesBadModules) {
  // Each is refused with exit status 2: address 0, no type code, type 300 past a byte, address x,
  // sub-model 70000 past 16 bits.
  for (const char* m : {"0:5", "3", "3:300", "x:1", "3:1:70000"}) {
    std::string orden = std::string(SIMRACK_PATH) + " --module " + m + " >/dev/null 2>&1";
    const int r = std::system(orden.c_str());
    EXPECT_TRUE(WIFEXITED(r)) << m;
    EXPECT_EQ(WEXITSTATUS(r), 2) << m;
  }
}

TEST(RackControl, CommandsAndTheirErrors) {
  std::vector<rack::ControlCommand> c;
  std::string error;
  // The comment line and the blank line yield no command, so eight lines give six commands.
  ASSERT_TRUE(rack::parseControl("# faults\nfault 3 delay=2100 times=2\nfault all truncate=7:2 corrupt=5:0x01\n"
                                 "fault 0x10 address=9 silent sequence\nline down\n\nline up\nclear\n",
                                 c, error))
      << error;
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].kind, rack::ControlCommand::Kind::FaultFor);
  EXPECT_EQ(c[0].address, 3u);
  EXPECT_EQ(c[0].fault.delayMs, 2100);
  EXPECT_EQ(c[0].fault.times, 2);
  EXPECT_EQ(c[1].kind, rack::ControlCommand::Kind::FaultForAll);
  // truncate=7:2 sets the offset and count of the bytes dropped; corrupt=5:0x01 sets the offset
  // and mask of the corrupted byte.
  EXPECT_EQ(c[1].fault.dropOffset, 7);
  EXPECT_EQ(c[1].fault.dropCount, 2);
  EXPECT_EQ(c[1].fault.corruptOffset, 5);
  EXPECT_EQ(c[1].fault.corruptMask, 1);
  // The hex address 0x10 is read as 16.
  EXPECT_EQ(c[2].address, 16u);
  EXPECT_EQ(c[2].fault.answerAddress, std::optional<uint32_t>(9));
  EXPECT_TRUE(c[2].fault.silent);
  EXPECT_TRUE(c[2].fault.wrongSequence);
  EXPECT_EQ(c[3].kind, rack::ControlCommand::Kind::LineDown);
  EXPECT_EQ(c[4].kind, rack::ControlCommand::Kind::LineUp);
  EXPECT_EQ(c[5].kind, rack::ControlCommand::Kind::Clear);

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"fault 3", "line 1: unknown command fault"},
      {"\nfault x silent", "line 2: bad address x"},
      {"fault 3 delay=-1", "line 1: bad option delay=-1"},
      {"fault 3 loud", "line 1: bad option loud"},
      {"fault 3 address=0x1000000", "line 1: bad option address=0x1000000"},
      {"line sideways", "line 1: unknown command line"},
      {"reboot", "line 1: unknown command reboot"},
      {"pull", "line 1: unknown command pull"},
      {"pull 9x", "line 1: bad address 9x"},
      {"swap", "line 1: unknown command swap"},
      {"swap 6 7", "line 1: unknown command swap"},
      {"swap 9x", "line 1: bad address 9x"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_FALSE(rack::parseControl(k.text, c, error));
    EXPECT_EQ(error, k.error);
  }
}

// A wrong address in the answers, and a line that goes away and comes back.
TEST(SimRack, WrongAddressAndALineThatGoesAwayAndComesBack) {
  rack::SimRack r;
  r.addModule(std::make_shared<rack::CannedModule>(6, 31));
  r.start();
  const int fd = rack::openRawLine(r.slavePath());
  ASSERT_GE(fd, 0);
  rack::Frame id;
  id.type = 4;
  id.address = 6;
  rack::Fault f;
  f.answerAddress = 9;
  // The fault is set for one answer, so after the line comes back the module answers with its own
  // address.
  f.times = 1;
  r.setFault(6, f);
  std::vector<rack::Decoded> a = pregunta(fd, id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.address, 9u);

  r.setLineDown(true);
  // No answers are awaited while the line is down; the idle wait and the read then show nothing
  // was sent.
  ASSERT_EQ(pregunta(fd, id, 0).size(), 0u);
  ASSERT_TRUE(r.waitIdle(2000));
  uint8_t b;
  EXPECT_LE(::read(fd, &b, 1), 0) << "nothing answers while the line is down";
  r.setLineDown(false);
  a = pregunta(fd, id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.address, 6u);
  ::close(fd);
}

// A module pulled out of the rack answers nothing and leaves the supervision
// count; a control text without the pull puts it back as it was.
TEST(SimRack, PulledModuleIsGoneUntilPutBack) {
  rack::SimRack r;
  r.addModule(std::make_shared<rack::CannedModule>(4, 30));
  r.addModule(std::make_shared<rack::CannedModule>(6, 31));
  r.start();
  const int fd = rack::openRawLine(r.slavePath());
  ASSERT_GE(fd, 0);
  rack::Frame id;
  id.type = 4;
  id.address = 6;
  rack::Frame sup;
  sup.type = 3;
  sup.address = rack::kBroadcast;
  sup.data = {0x85, 0x01};

  std::vector<rack::ControlCommand> c;
  std::string error;
  // Pulling address 9, where no module stands, changes nothing, so only 6 is listed.
  ASSERT_TRUE(rack::parseControl("pull 6\npull 9\n", c, error)) << error;
  rack::applyControl(r, c);
  EXPECT_EQ(r.pulledAddresses(), std::vector<uint32_t>{6}) << "an empty slot stays empty";
  ASSERT_EQ(pregunta(fd, id, 0).size(), 0u);
  ASSERT_TRUE(r.waitIdle(2000));
  uint8_t b;
  EXPECT_LE(::read(fd, &b, 1), 0) << "a pulled module does not answer";
  std::vector<rack::Decoded> a = pregunta(fd, sup);
  ASSERT_EQ(a.size(), 1u);
  // With 6 pulled, the supervision answer comes from address 4, the highest still in.
  EXPECT_EQ(a[0].frame.address, 4u) << "the supervision answer counts the modules still in";

  // A new control text replaces the old one whole, so a text without the pull puts module 6 back.
  ASSERT_TRUE(rack::parseControl("fault 4 delay=1\n", c, error)) << error;
  rack::applyControl(r, c);
  EXPECT_TRUE(r.pulledAddresses().empty());
  a = pregunta(fd, id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.data[0], 31) << "the same module is back";
  ::close(fd);
}

// A spare of another model stands at its address while a control text swaps
// it in, pulled or not; a text without the swap puts the first module back,
// and each keeps its own state for the next swap.
TEST(SimRack, ASpareStandsAtItsAddressWhileSwappedIn) {
  rack::SimRack r;
  r.addModule(std::make_shared<rack::CannedModule>(6, 31));
  r.addSpare(std::make_shared<rack::CannedModule>(6, 40));
  r.start();
  const int fd = rack::openRawLine(r.slavePath());
  ASSERT_GE(fd, 0);
  rack::Frame id;
  id.type = 4;
  id.address = 6;
  struct Step {
    const char* text;
    int answers;  // the type code the address answers with, 0 for none
  } steps[] = {
      {"swap 6\n", 40}, {"", 31},          {"swap 9\npull 6\n", 0}, {"pull 6\nswap 6\n", 40},
      {"swap 6\npull 6\n", 0}, {"clear\n", 31}, {"swap 6\n", 40},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text);
    std::vector<rack::ControlCommand> c;
    std::string error;
    ASSERT_TRUE(rack::parseControl(s.text, c, error)) << error;
    rack::applyControl(r, c);
    // One answer is awaited when a module should stand at the address, none otherwise.
    std::vector<rack::Decoded> a = pregunta(fd, id, s.answers ? 1 : 0);
    if (s.answers == 0) {
      ASSERT_EQ(a.size(), 0u);
      ASSERT_TRUE(r.waitIdle(2000));
      uint8_t b;
      EXPECT_LE(::read(fd, &b, 1), 0) << "nothing stands at the address";
      continue;
    }
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].frame.data[0], s.answers);
  }
  ::close(fd);
}

// simrack's faults change while it runs, through its control file.
TEST(SimRackProgram, FaultsChangeWhileItRunsThroughItsControlFile) {
  testsupport::TempRoot root;
  const std::string ficheroRuta = root.path("/tmp/simrack.path");
  const std::string control = root.path("/tmp/rack.control");
  // Written whole and renamed, so the rack never reads half a file.
  auto escribeControl = [&](const std::string& texto) {
    testsupport::writeFile(control + ".new", texto);
    ASSERT_EQ(std::rename((control + ".new").c_str(), control.c_str()), 0);
  };
  // The control file exists before the start, so the fault applies from simrack's first reading.
  escribeControl("fault 3 address=0x20\n");
  pid_t pid = -1;
  std::string ruta;
  lanzaSimrack({"--module", "3:21", "--path-file", ficheroRuta, "--control", control}, ficheroRuta, pid, ruta);
  ASSERT_FALSE(ruta.empty());
  const int fd = rack::openRawLine(ruta);
  ASSERT_GE(fd, 0);
  rack::Frame id;
  id.type = 4;
  id.address = 3;
  // The file is read within 100 ms of the start.
  std::vector<rack::Decoded> a;
  // Retries up to 50 times at 20 ms while simrack has not yet read the file.
  for (int i = 0; i < 50; ++i) {
    a = pregunta(fd, id);
    if (a.size() == 1 && a[0].frame.address == 0x20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.address, 0x20u);

  // A refused text leaves the previous fault in force; the 300 ms pause lets simrack read the file
  // more than once.
  escribeControl("garbage\n");  // refused: the fault stays
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  a = pregunta(fd, id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.address, 0x20u);

  // An empty text clears every fault, so the answers return to address 3.
  escribeControl("");  // no faults
  for (int i = 0; i < 50; ++i) {
    a = pregunta(fd, id);
    if (a.size() == 1 && a[0].frame.address == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].frame.address, 3u);
  ::close(fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
