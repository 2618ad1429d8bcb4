// Request-answer exchange with retries and the bus statistics counters,
// against modules of the simulated rack. The byte timeouts run on a fake
// clock that lets the rack settle at each look at the line (rack::RackClock),
// so that no outcome depends on how soon the rack's thread runs; one test
// keeps the real clock, for the real pause after an answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "rack/rack_clock.h"

namespace {

using bustest::datos;
using bustest::kTimeoutMs;
using bustest::milisDesde;
using bustest::peticion;
using Bytes = std::vector<uint8_t>;

struct Contadores {
  int intentos, fallidos, autodir, intentosModulo, fallidosModulo;
};

Contadores contadores(unsigned int direccion) {
  return {getNumIntentosEnvioRealizados_tralun(), getNumIntentosEnvioFallidos_tralun(),
          getNumMensajesAutoDireccionRecibidos_tralun(), getNumIntentosEnvioRealizadosModulo_tralun(direccion),
          getNumIntentosEnvioFallidosModulo_tralun(direccion)};
}

void esperaContadores(const Contadores& visto, const Contadores& esperado) {
  EXPECT_EQ(visto.intentos, esperado.intentos) << "attempts";
  EXPECT_EQ(visto.fallidos, esperado.fallidos) << "failures";
  EXPECT_EQ(visto.autodir, esperado.autodir) << "address assignments";
  EXPECT_EQ(visto.intentosModulo, esperado.intentosModulo) << "module attempts";
  EXPECT_EQ(visto.fallidosModulo, esperado.fallidosModulo) << "module failures";
}

class Intercambio : public bustest::BusFixture {
 protected:
  void SetUp() override {
    bustest::BusFixture::SetUp();
    testing::internal::CaptureStdout();
    initStats_tralun(8, 1);
    testing::internal::GetCapturedStdout();
    modulo_ = addModule(2);
    modulo_->setAnswer(0, {0x11, 0x22});
    addModule(0);  // a module that would answer address 0, to show it is never counted per module
  }

  int txrx(uint32_t direccion, int intentos, int descarta, int noContar, unsigned int* modo = nullptr,
           uint8_t tipo = 0, int timeoutMs = kTimeoutMs) {
    tx_ = peticion(direccion, tipo, 0, {});
    testing::internal::CaptureStderr();
    const int r = TxRx_mensaje_tralun(&puerto_, &tx_, &rx_, timeoutMs, intentos, descarta, noContar, modo);
    errores_ = testing::internal::GetCapturedStderr();
    return r;
  }

  // A fresh case on `reloj`: the late answers of the last one out, no
  // faults, and, when `retrasoTardio` is given, module 5's answer to a
  // request of its own that timed out coming that many ms after that
  // request, that is part of the way into the next exchange.
  void nuevoCaso(rack::RackClock& reloj, int retrasoTardio) {
    reloj.advance(1);
    reloj.settle();
    rack_->clearFaults();
    if (retrasoTardio <= 0) return;
    rack::Fault tarde;
    tarde.delayMs = retrasoTardio;
    tarde.times = 1;
    rack_->setFault(5, tarde);
    EXPECT_EQ(txrx(5, 1, 1, 0), RES_TIMEOUT_TRALUN);
  }

  std::shared_ptr<rack::CannedModule> modulo_;
  mensaje tx_{}, rx_{};
  std::string errores_;
};

struct CasoTxRx {
  const char* nombre;
  uint32_t direccion;
  rack::Fault fallo;
  bool conFallo;
  int intentos, descarta, noContar;
  int resultado;
  Contadores esperado;
};

rack::Fault fallo(void (*ajusta)(rack::Fault&)) {
  rack::Fault f;
  ajusta(f);
  return f;
}

TEST_F(Intercambio, ResultsAndCounters) {
  const CasoTxRx casos[] = {
      {"answered_at_once", 2, {}, false, 3, 1, 0, RES_OK_TRALUN, {1, 0, 0, 1, 0}},
      {"no_tries", 2, {}, false, 0, 1, 0, RES_NADA_TRALUN, {0, 0, 0, 0, 0}},
      {"negative_tries", 2, {}, false, -2, 1, 0, RES_NADA_TRALUN, {0, 0, 0, 0, 0}},
      {"silent_counted", 2, fallo([](rack::Fault& f) { f.silent = true; }), true, 3, 1, 0, RES_TIMEOUT_TRALUN,
       {3, 3, 0, 3, 3}},
      {"silent_not_counted", 2, fallo([](rack::Fault& f) { f.silent = true; }), true, 3, 1, 1, RES_TIMEOUT_TRALUN,
       {3, 0, 0, 3, 0}},
      {"no_module_there", 7, {}, false, 2, 1, 0, RES_TIMEOUT_TRALUN, {2, 2, 0, 2, 2}},
      {"address_zero_totals_only", 0, {}, false, 2, 1, 0, RES_OK_TRALUN, {1, 0, 0, 0, 0}},
      {"address_zero_failing_totals_only", 0, fallo([](rack::Fault& f) { f.silent = true; }), true, 2, 1, 0,
       RES_TIMEOUT_TRALUN, {2, 2, 0, 0, 0}},
      {"broadcast_totals_only", 0xFFFFFF, {}, false, 2, 1, 0, RES_TIMEOUT_TRALUN, {2, 2, 0, 0, 0}},
      {"corrupt_once", 2, fallo([](rack::Fault& f) { f.corruptOffset = 6; f.times = 1; }), true, 3, 1, 0,
       RES_OK_TRALUN, {2, 1, 0, 2, 1}},
      {"wrong_sequence_once", 2, fallo([](rack::Fault& f) { f.wrongSequence = true; f.times = 1; }), true, 3, 1, 0,
       RES_OK_TRALUN, {2, 1, 0, 2, 1}},
      {"bytes_dropped_once", 2, fallo([](rack::Fault& f) { f.dropOffset = 3; f.dropCount = 2; f.times = 1; }), true,
       3, 1, 0, RES_OK_TRALUN, {2, 1, 0, 2, 1}},
      {"late_within_byte_timeout", 2, fallo([](rack::Fault& f) { f.delayMs = kTimeoutMs / 2; }), true, 1, 1, 0,
       RES_OK_TRALUN, {1, 0, 0, 1, 0}},
      {"late_beyond_byte_timeout", 2, fallo([](rack::Fault& f) { f.delayMs = 4 * kTimeoutMs; }), true, 1, 1, 0,
       RES_TIMEOUT_TRALUN, {1, 1, 0, 1, 1}},
      {"garbage_before_answer", 2, fallo([](rack::Fault& f) { f.garbage = {0x00, 0x13, 0xFF}; }), true, 1, 1, 0,
       RES_OK_TRALUN, {1, 0, 0, 1, 0}},
      {"three_assignments_skipped", 2, fallo([](rack::Fault& f) { f.floodAddressAssign = 3; }), true, 1, 1, 0,
       RES_OK_TRALUN, {1, 0, 3, 1, 0}},
      {"five_assignments_end_each_try_uncounted", 2,
       fallo([](rack::Fault& f) { f.floodAddressAssign = 5; f.silent = true; }), true, 2, 1, 0, RES_TIMEOUT_TRALUN,
       {2, 0, 10, 2, 0}},
      {"sixth_assignment_not_read_in_the_try", 2, fallo([](rack::Fault& f) { f.floodAddressAssign = 6; }), true, 1,
       1, 0, RES_TIMEOUT_TRALUN, {1, 0, 5, 1, 0}},
      {"five_assignments_then_next_try_answers", 2,
       fallo([](rack::Fault& f) { f.floodAddressAssign = 5; f.silent = true; f.times = 1; }), true, 2, 1, 0,
       RES_OK_TRALUN, {2, 0, 5, 2, 0}},
      {"assignment_taken_as_answer", 2, fallo([](rack::Fault& f) { f.floodAddressAssign = 1; }), true, 1, 0, 0,
       RES_OK_TRALUN, {1, 0, 1, 1, 0}},
  };
  // The byte timeouts, the pause after an answer and the rack's delays run
  // on a fake clock: no case waits for real.
  rack::RackClock reloj(*rack_);
  for (const CasoTxRx& c : casos) {
    SCOPED_TRACE(c.nombre);
    reloj.advance(1);  // late answers of the previous case go out
    reloj.settle();
    testing::internal::CaptureStdout();
    initStats_tralun(8, 1);
    testing::internal::GetCapturedStdout();
    rack_->clearFaults();
    if (c.conFallo) rack_->setFault(c.direccion, c.fallo);
    rack_->clearReceived();
    EXPECT_EQ(txrx(c.direccion, c.intentos, c.descarta, c.noContar), c.resultado);
    esperaContadores(contadores(c.direccion), c.esperado);
    if (c.direccion != 2) esperaContadores(contadores(2), {c.esperado.intentos, c.esperado.fallidos, 0, 0, 0});
    if (c.intentos < 1) {
      reloj.settle();
      EXPECT_TRUE(rack_->received().empty()) << "nothing sent";
    }
  }
}

// On the real clock: the pause is a real one. The byte timeout is long, so
// that the rack's thread answers in it however loaded the machine (an
// answer ends the wait at once).
TEST_F(Intercambio, AnswerIsCopiedAndPausedAfter) {
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(txrx(2, 3, 1, 0, nullptr, 0, 30000), RES_OK_TRALUN);
  EXPECT_GE(milisDesde(t0), 100.0) << "100 ms pause after a successful exchange";
  EXPECT_EQ(datos(rx_), (Bytes{0x11, 0x22}));
  EXPECT_EQ(rx_[IND_TIPO_MENSAJE], 0);
  EXPECT_EQ(errores_, "");
}

// The same exchange on a fake clock: the pause after the answer and the byte
// timeouts of a silent module move the clock on and cost no real time.
TEST_F(Intercambio, AFakeClockDrivesThePauseAndTheTimeouts) {
  rack::RackClock reloj(*rack_);
  ASSERT_EQ(txrx(2, 3, 1, 0), RES_OK_TRALUN);
  EXPECT_EQ(reloj.linePauses(), (std::vector<uint64_t>{100000}));
  EXPECT_TRUE(reloj.sleeps().empty());

  rack::Fault silencio;
  silencio.silent = true;
  rack_->setFault(2, silencio);
  const uint64_t antes = reloj.micros();
  EXPECT_EQ(txrx(2, 3, 1, 0), RES_TIMEOUT_TRALUN);
  EXPECT_EQ(reloj.linePauses().size(), 1u) << "no pause after a failed exchange";
  EXPECT_GE(reloj.micros() - antes, 3u * kTimeoutMs * 1000u) << "three tries, each its byte timeout";
  // Every microsecond the clock moved on was a byte wait handed to the fake
  // clock, none a real one. (Wall time is no measure here: under emulation
  // an exchange alone can take as long as the waits it skips.)
  EXPECT_EQ(reloj.micros() - antes, reloj.inputWaitMicros());
}

// Frames of another address than the one asked: a module whose answer comes
// after its timeout must not answer for the module asked next.
struct CasoAjeno {
  const char* nombre;
  int retrasoTardio;    // delay of module 5's answer to its own request (ms)
  int retrasoPedido;    // delay of module 2's answer
  std::optional<uint32_t> direccionRespuesta;  // module 2 answers with this address
  int intentos;
  int resultado;
  int ajenos;           // frames of another address skipped
  int fallidos;         // failed tries of module 2
  // Module 5's late answer; {0x55} ends in a checksum of 0xA5, doubled on
  // the line, and any other ends in a byte that is sent once.
  Bytes datosTardios = {0x55};
};

TEST_F(Intercambio, OnlyTheAddressAskedAnswers) {
  const CasoAjeno casos[] = {
      // Module 5's late answer comes 10 ms into the exchange with module 2,
      // which answers right after it.
      {"late_answer_of_another_module_skipped", kTimeoutMs + 10, 0, std::nullopt, 1, RES_OK_TRALUN, 1, 0},
      // Its last byte is no 0xA5: nothing is taken off the line after it,
      // and module 2's answer is read whole.
      {"late_answer_without_a_doubled_end_skipped", kTimeoutMs + 10, 0, std::nullopt, 1, RES_OK_TRALUN, 1, 0,
       {0x56}},
      // The late answer comes 90 ms in; module 2 answers 20 ms later: within
      // a fresh byte timeout, but past the timeout of the request.
      {"wait_ends_with_the_request_timeout", kTimeoutMs + 90, 20, std::nullopt, 1, RES_TIMEOUT_TRALUN, 1, 1},
      {"answers_of_a_wrong_address_fail_every_try", 0, 0, 3u, 2, RES_TIMEOUT_TRALUN, 2, 2},
  };
  rack::RackClock reloj(*rack_);
  auto otro = addModule(5);
  for (const CasoAjeno& c : casos) {
    SCOPED_TRACE(c.nombre);
    otro->setAnswer(0, c.datosTardios);
    testing::internal::CaptureStdout();
    initStats_tralun(8, 1);
    testing::internal::GetCapturedStdout();
    nuevoCaso(reloj, c.retrasoTardio);
    rack::Fault f;
    f.delayMs = c.retrasoPedido;
    f.answerAddress = c.direccionRespuesta;
    rack_->setFault(2, f);
    EXPECT_EQ(txrx(2, c.intentos, 1, 0), c.resultado);
    EXPECT_EQ(getNumMensajesAjenosRecibidos_tralun(), c.ajenos);
    EXPECT_EQ(getNumIntentosEnvioFallidosModulo_tralun(2), c.fallidos);
    if (c.resultado == RES_OK_TRALUN) {
      EXPECT_EQ(rx_[IND_DIRECCION_MENSAJE + 2], 2);
      EXPECT_EQ(datos(rx_), (Bytes{0x11, 0x22}));
    }
    const std::string aviso = "[WARNING]TxRx_mensaje_tralun: Answer from module " +
                              std::to_string(c.direccionRespuesta ? *c.direccionRespuesta : 5u) +
                              " discarded while waiting for module 2";
    EXPECT_NE(errores_.find(aviso), std::string::npos) << errores_;
  }
  // A reset clears the count.
  testing::internal::CaptureStdout();
  initStats_tralun(8, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(getNumMensajesAjenosRecibidos_tralun(), 0);
}

// The request's timeout runs on the monotonic clock: the wall clock set
// forward a day or back an hour at the first look at the line after the
// request went out (the scheduler sets it from a module) neither cuts the
// wait short nor gives it its time again. Module 5's late answer ends the
// first wait part of the way in, and what is left of the timeout is counted.
TEST_F(Intercambio, ASteppedWallClockNeitherCutsNorStretchesTheWait) {
  struct Caso {
    const char* nombre;
    int64_t paso;       // the wall clock's step, in seconds
    int retrasoTardio;  // module 5's late answer, from its own request (ms)
    int retrasoPedido;  // module 2's answer, from the request (ms)
    int resultado;
  };
  const Caso casos[] = {
      {"forward_answer_in_time_is_taken", 86400, kTimeoutMs + 10, 0, RES_OK_TRALUN},
      {"back_answer_in_time_is_taken", -3600, kTimeoutMs + 10, 0, RES_OK_TRALUN},
      {"forward_answer_past_the_timeout_is_not", 86400, kTimeoutMs + 90, 20, RES_TIMEOUT_TRALUN},
      {"back_answer_past_the_timeout_is_not", -3600, kTimeoutMs + 90, 20, RES_TIMEOUT_TRALUN},
  };
  rack::RackClock reloj(*rack_);
  bool pasoPendiente = false;
  int64_t paso = 0;
  reloj.driveInputWaits([&] {
    if (pasoPendiente) reloj.stepWall(paso);
    pasoPendiente = false;
    reloj.settle();
  });
  auto otro = addModule(5);
  otro->setAnswer(0, {0x55});
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    nuevoCaso(reloj, c.retrasoTardio);
    rack::Fault f;
    f.delayMs = c.retrasoPedido;
    rack_->setFault(2, f);
    paso = c.paso;
    pasoPendiente = true;
    EXPECT_EQ(txrx(2, 1, 1, 0), c.resultado);
    EXPECT_FALSE(pasoPendiente) << "the wall clock was stepped during the exchange";
  }
}

// A request to the broadcast address takes the answer whatever its address;
// address-assignment frames of any address are still counted and skipped.
TEST_F(Intercambio, BroadcastAndAddressAssignmentFramesAreNotForeign) {
  rack::RackClock reloj(*rack_);
  addModule(9);
  tx_ = peticion(0xFFFFFF, 3, 0, {0x85, 0x01});
  ASSERT_EQ(TxRx_mensaje_tralun(&puerto_, &tx_, &rx_, kTimeoutMs, 1, 1, 1, nullptr), RES_OK_TRALUN);
  EXPECT_EQ(rx_[IND_DIRECCION_MENSAJE + 2], 9);
  rack::Fault inunda;
  inunda.floodAddressAssign = 2;
  inunda.floodAddress = 0x000007;
  rack_->setFault(2, inunda);
  ASSERT_EQ(txrx(2, 1, 1, 0), RES_OK_TRALUN);
  EXPECT_EQ(rx_[IND_DIRECCION_MENSAJE + 2], 2);
  EXPECT_EQ(getNumMensajesAutoDireccionRecibidos_tralun(), 2);
  EXPECT_EQ(getNumMensajesAjenosRecibidos_tralun(), 0);
  ASSERT_EQ(txrx(2, 1, 0, 0), RES_OK_TRALUN);
  EXPECT_EQ(rx_[IND_DIRECCION_MENSAJE + 2], 7) << "without discarding, the assignment frame is the answer";
  EXPECT_EQ(getNumMensajesAjenosRecibidos_tralun(), 0);
}

TEST_F(Intercambio, AddressAssignmentAnswerIsRecognisedOnlyInItsExactForm) {
  rack::RackClock reloj(*rack_);
  // Type 3 with N = 1 and 0x87 is an address assignment; 0x87 with N = 2 is not.
  modulo_->setCommandAnswer(0x87, {0x87, 0x00});
  tx_ = peticion(2, 3, 0, {0x87});
  ASSERT_EQ(TxRx_mensaje_tralun(&puerto_, &tx_, &rx_, kTimeoutMs, 1, 1, 0, nullptr), RES_OK_TRALUN);
  EXPECT_EQ(getNumMensajesAutoDireccionRecibidos_tralun(), 0);
}

TEST_F(Intercambio, ModeWordFollowsTheAnswerHeader) {
  rack::RackClock reloj(*rack_);
  unsigned int modo = 0;
  modulo_->setMode(rack::Module::Mode::Crc8);
  ASSERT_EQ(txrx(2, 1, 1, 0, &modo), RES_OK_TRALUN);
  EXPECT_EQ(modo, 1u);
  ASSERT_EQ(txrx(2, 1, 1, 0, &modo), RES_OK_TRALUN);
  modulo_->setMode(rack::Module::Mode::Normal);
  ASSERT_EQ(txrx(2, 1, 1, 0, &modo), RES_OK_TRALUN);
  EXPECT_EQ(modo, 0u);
  ASSERT_EQ(txrx(2, 1, 1, 0, nullptr), RES_OK_TRALUN);
  const std::vector<rack::Decoded> r = rack_->received();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_FALSE(r[0].frame.crc8) << "first request in the mode the word held";
  EXPECT_TRUE(r[1].frame.crc8) << "then in the mode of the answer";
  EXPECT_TRUE(r[2].frame.crc8);
  EXPECT_FALSE(r[3].frame.crc8) << "no mode word: normal mode";
  // A failed exchange leaves the word alone.
  modo = 1;
  rack_->setFault(2, fallo([](rack::Fault& f) { f.silent = true; }));
  EXPECT_EQ(txrx(2, 1, 1, 0, &modo), RES_TIMEOUT_TRALUN);
  EXPECT_EQ(modo, 1u);
}

TEST_F(Intercambio, PerModuleCountersStopAt1024) {
  rack::RackClock reloj(*rack_);
  addModule(1024);
  addModule(1025);
  testing::internal::CaptureStdout();
  initStats_tralun(3000, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "initStats_tralun ini\r\ninitStats_tralun fin\r\n");
  ASSERT_EQ(txrx(1024, 1, 1, 0), RES_OK_TRALUN);
  ASSERT_EQ(txrx(1025, 1, 1, 0), RES_OK_TRALUN);
  EXPECT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(1024), 1);
  EXPECT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(1025), 0);
  EXPECT_EQ(getNumIntentosEnvioFallidosModulo_tralun(1025), 0);
  EXPECT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(0), 0);
  EXPECT_EQ(getNumIntentosEnvioRealizados_tralun(), 2);
}

TEST_F(Intercambio, ResizingKeepsTheCountersOfTheAddressesThatStay) {
  rack::RackClock reloj(*rack_);
  rack_->setFault(2, fallo([](rack::Fault& f) { f.silent = true; f.times = 1; }));
  ASSERT_EQ(txrx(2, 2, 1, 0), RES_OK_TRALUN);
  ASSERT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(2), 2);
  testing::internal::CaptureStdout();
  initStats_tralun(5, 0);  // grows
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(2), 2) << "a snapshot of 2 must not exceed the counter";
  EXPECT_EQ(getNumIntentosEnvioFallidosModulo_tralun(2), 1);
  testing::internal::CaptureStdout();
  initStats_tralun(1, 0);  // address 2 leaves
  initStats_tralun(5, 0);  // and comes back with a new module
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(getNumIntentosEnvioRealizadosModulo_tralun(2), 0);
  EXPECT_EQ(getNumIntentosEnvioRealizados_tralun(), 2) << "totals kept without a reset";
  ASSERT_EQ(txrx(2, 1, 1, 0), RES_OK_TRALUN);
  testing::internal::CaptureStdout();
  initStats_tralun(5, 1);
  testing::internal::GetCapturedStdout();
  esperaContadores(contadores(2), {0, 0, 0, 0, 0});
}

TEST_F(Intercambio, BeforeAnyTableNothingIsCountedPerModule) {
  rack::RackClock reloj(*rack_);
  testing::internal::CaptureStdout();
  initStats_tralun(0, 1);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(txrx(2, 1, 1, 0), RES_OK_TRALUN);
  esperaContadores(contadores(2), {1, 0, 0, 0, 0});
}

TEST_F(Intercambio, SupervisionBroadcastAnswersWithTheHighestAddress) {
  rack::RackClock reloj(*rack_);
  addModule(9);
  tx_ = peticion(0xFFFFFF, 3, 0, {0x85, 0x01});
  ASSERT_EQ(TxRx_mensaje_tralun(&puerto_, &tx_, &rx_, kTimeoutMs, 1, 1, 1, nullptr), RES_OK_TRALUN);
  EXPECT_EQ(rx_[2], 0);
  EXPECT_EQ(rx_[3], 0);
  EXPECT_EQ(rx_[4], 9);
  esperaContadores(contadores(0xFFFFFF), {1, 0, 0, 0, 0});
  EXPECT_EQ(modulo_->broadcasts().size(), 1u) << "every module sees the broadcast";
}

TEST_F(Intercambio, PlainSendIsNotCountedAndPlainReceiveRetries) {
  rack::RackClock reloj(*rack_);
  mensaje tx = peticion(0xFFFFFF, 3, 2, {0x8C, 0x00, 0x00});
  Tx_mensaje_tralun(&puerto_, &tx);
  ASSERT_TRUE(rack_->waitForFrames(1, 30000));
  EXPECT_FALSE(rack_->received()[0].frame.crc8);
  EXPECT_EQ(getNumIntentosEnvioRealizados_tralun(), 0);

  mensaje rx{};
  EXPECT_EQ(Rx_mensaje_tralun(&puerto_, 0, &rx, 10, 0), RES_NADA_TRALUN);
  EXPECT_EQ(Rx_mensaje_tralun(&puerto_, 0, &rx, 10, 2), RES_TIMEOUT_TRALUN);
  rack::Frame f;
  f.type = 3;
  f.seq = 5;
  f.address = 4;
  f.data = {1};
  Bytes malo = rack::encodeFrame(f);
  malo[6] ^= 0xFF;
  Bytes linea = malo;
  const Bytes bueno = rack::encodeFrame(f);
  linea.insert(linea.end(), bueno.begin(), bueno.end());
  rack_->sendRaw(linea);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Rx_mensaje_tralun(&puerto_, 5, &rx, kTimeoutMs, 2), RES_OK_TRALUN);
  rack_->sendRaw(malo);
  EXPECT_EQ(Rx_mensaje_tralun(&puerto_, 5, &rx, kTimeoutMs, 1), RES_ERROR_CHECKSUM_TRALUN);
  testing::internal::GetCapturedStderr();
}

TEST_F(Intercambio, SlaveSideAnswersIdentificationRequests) {
  rack::RackClock reloj(*rack_);
  // Records of the caller's own, not the library's shared ones.
  mensaje tx = peticion(0x000009, 4, 3, {0x15, 0x00, 0x02});
  mensaje rx{};
  rack::Frame estado;
  estado.type = 0;
  estado.seq = 3;
  estado.address = 9;
  rack_->send(estado);  // not type 4: not answered
  const uint64_t t0 = reloj.micros();
  EXPECT_EQ(RxTx_mensaje_tralun(&puerto_, &tx, &rx, 150), 0);
  EXPECT_GE(reloj.micros() - t0, 100000u) << "a second round of 100 ms after the unanswered frame";
  rack::Frame pide = estado;
  pide.type = 4;
  rack_->send(pide);
  EXPECT_EQ(RxTx_mensaje_tralun(&puerto_, &tx, &rx, 1000), 1);
  ASSERT_TRUE(rack_->waitForFrames(1, 30000));
  const rack::Decoded d = rack_->received().back();
  EXPECT_EQ(d.status, rack::Decoded::Ok);
  EXPECT_EQ(d.frame.type, 4);
  EXPECT_EQ(d.frame.seq, 3);
  EXPECT_EQ(d.frame.data, (Bytes{0x15, 0x00, 0x02}));
  EXPECT_FALSE(d.frame.crc8);
}

}  // namespace
