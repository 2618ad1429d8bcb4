// Module orders and the broadcast transfer on the simulated rack; the module
// code's pauses are seen through the fake clock.
#include <gtest/gtest.h>

#include <numeric>

#include "bus_modulo.h"

namespace modtest {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace norva_modules;

class Ordenes : public BusModulo {
 protected:
  // Every test starts in the send state with changes pending and no configuration due, so a sender
  // that moves to the status read or marks the configuration due shows it.
  void SetUp() override {
    BusModulo::SetUp();
    objeto_->hayModificaciones = true;
    objeto_->setStatus(kEstadoEnvio);
    objeto_->configuracionPendiente = false;
  }
};

TEST_F(Ordenes, LedOrderSendsItsValueAndRecordsIt) {
  struct Caso {
    const char* valor;
    Bytes datos;
  } casos[] = {{"0", {0x85, 0x03}}, {"1", {0x85, 0x02}}, {"7", {0x85, 0x02}}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.valor);
    ASSERT_TRUE(objeto_->cargaOrden("LED_ON_OFF", c.valor));
    EXPECT_EQ(objeto_->enviaLedOnOff(&puerto_), 1);
    EXPECT_EQ(modulo_->requests().back().data, c.datos);
    // The order goes out as a single frame of type 3 with sequence 0.
    EXPECT_EQ(modulo_->requests().back().seq, 0);
    EXPECT_EQ(modulo_->requests().back().type, 3);
    EXPECT_FALSE(objeto_->hayLedPendiente());
    EXPECT_EQ(objeto_->getValorVariable("LED_ON_OFF"), c.valor);
    EXPECT_EQ(objeto_->ledAplicado, std::atoi(c.valor));
  }
  EXPECT_EQ(objeto_->getStatus(), kEstadoEnvio) << "the LED order leaves the state alone";
  // Unlike the soft reset, the LED order makes no pause.
  EXPECT_TRUE(reloj_.sleeps().empty());
}

TEST_F(Ordenes, AcceptedSoftResetWaitsForTheModuleToRestart) {
  objeto_->codigoResetSoft = 9;
  ASSERT_TRUE(objeto_->cargaOrden("RESET_SOFT", "1"));
  // With no canned answer set, the reset is accepted, and code 9 goes out as the only data byte.
  EXPECT_EQ(objeto_->enviaResetSoft(&puerto_), 1);
  ASSERT_EQ(modulo_->requests().size(), 1u);
  EXPECT_EQ(modulo_->requests()[0].data, (Bytes{0x09}));
  EXPECT_FALSE(objeto_->hayResetSoftPendiente());
  EXPECT_EQ(objeto_->getValorVariable("RESET_SOFT"), "1");
  // One pause of 10000000 on the fake clock lets the module restart before its status and
  // configuration are read again.
  EXPECT_EQ(reloj_.sleeps(), (std::vector<uint64_t>{10000000}));
  EXPECT_TRUE(objeto_->configuracionPendiente);
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

TEST_F(Ordenes, AResetThatTheModuleDoesNotEchoStaysPending) {
  objeto_->codigoResetSoft = 9;
  objeto_->codigoResetCam = 43;
  // Code 9 is answered with another byte and code 43 with nothing; neither matches the code sent,
  // so both senders fail.
  modulo_->setCommandAnswer(9, {0x55});
  modulo_->setCommandAnswer(43, {});
  objeto_->cargaOrden("RESET_SOFT", "1");
  objeto_->cargaOrden("RESET_CAM", "1");
  EXPECT_EQ(objeto_->enviaResetSoft(&puerto_), 0);
  EXPECT_EQ(objeto_->enviaResetCam(&puerto_), 0);
  EXPECT_TRUE(objeto_->hayResetSoftPendiente());
  EXPECT_TRUE(objeto_->hayResetCamPendiente());
  // A failed reset writes no variable and makes no pause, and the order stays pending.
  EXPECT_EQ(objeto_->getVariable("RESET_SOFT"), nullptr);
  EXPECT_TRUE(reloj_.sleeps().empty());

  // Once the module echoes 43, the same pending CAM reset goes through, still without a pause.
  modulo_->setCommandAnswer(43, {43});
  EXPECT_EQ(objeto_->enviaResetCam(&puerto_), 1);
  EXPECT_EQ(modulo_->requests().back().data, (Bytes{43}));
  EXPECT_EQ(objeto_->getValorVariable("RESET_CAM"), "1");
  EXPECT_TRUE(reloj_.sleeps().empty()) << "only the soft reset waits";
}

TEST_F(Ordenes, AnUnsupportedResetIsDroppedWithItsVariableSet) {
  // No codigoResetCam is set in this test, and the sender treats the order as unsupported: it logs
  // to stderr, drops the order, stores the value 2 and sends nothing, yet returns 1 and moves to
  // the status read.
  objeto_->cargaOrden("RESET_CAM", "2");
  testing::internal::CaptureStderr();
  EXPECT_EQ(objeto_->enviaResetCam(&puerto_), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orden de envio de RESET_CAM para modulo que no lo soporta, idTralun: 5\n");
  EXPECT_FALSE(objeto_->hayResetCamPendiente());
  EXPECT_EQ(objeto_->getValorVariable("RESET_CAM"), "2");
  EXPECT_TRUE(modulo_->requests().empty());
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

TEST_F(Ordenes, NothingIsSentWithoutPendingModifications) {
  objeto_->codigoResetSoft = 9;
  objeto_->cargaOrden("RESET_SOFT", "1");
  objeto_->cargaOrden("LED_ON_OFF", "1");
  // With no modifications pending, every sender returns 1 and does nothing: the orders stay
  // queued, the state stays in send and no configuration read is asked for.
  objeto_->hayModificaciones = false;
  EXPECT_EQ(objeto_->enviaResetSoft(&puerto_), 1);
  EXPECT_EQ(objeto_->enviaResetCam(&puerto_), 1);
  EXPECT_EQ(objeto_->enviaLedOnOff(&puerto_), 1);
  EXPECT_TRUE(modulo_->requests().empty());
  EXPECT_TRUE(objeto_->hayResetSoftPendiente());
  EXPECT_EQ(objeto_->getStatus(), kEstadoEnvio);
  EXPECT_FALSE(objeto_->configuracionPendiente);
}

TEST_F(Ordenes, ResetSendersReturnToTheStatusReadEvenWithoutAnOrder) {
  objeto_->codigoResetSoft = 9;
  // Here hayModificaciones is true but no reset was ordered: nothing is sent, yet the sender still
  // moves to the status read with the configuration due.
  EXPECT_EQ(objeto_->enviaResetSoft(&puerto_), 1);
  EXPECT_TRUE(modulo_->requests().empty());
  EXPECT_TRUE(objeto_->configuracionPendiente);
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

class Broadcast : public BusModulo {
 protected:
  // Expects n frames to arrive within the 5000 wait, then returns every frame received so far,
  // each of which must have decoded as Ok.
  std::vector<rack::Frame> tramas(size_t n) {
    EXPECT_TRUE(rack_->waitForFrames(n, 5000));
    std::vector<rack::Frame> out;
    for (const rack::Decoded& d : rack_->received()) {
      EXPECT_EQ(d.status, rack::Decoded::Ok);
      out.push_back(d.frame);
    }
    return out;
  }
};

TEST_F(Broadcast, SixHundredBytesOfTypeOneGoOutInFiveFramesWithPauses) {
  Bytes datos(600);
  std::iota(datos.begin(), datos.end(), 0);
  ASSERT_EQ(objeto_->transferirInfoBroadcast(&puerto_, datos.data(), 600, 1), 1);
  // 600 bytes in blocks of 251 make three data frames of 251, 251 and 98 bytes between one begin
  // frame and one end frame, five frames in all.
  auto t = tramas(5);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].data, (Bytes{0x8A, 1, 0x00, 0x00, 0x02, 0x58, 0xFB, 1, 0, 2, 3, 0x54, 0x55, 0x56, 0x57}));
  // Each data frame starts with a four-byte header whose last byte is the block number (0, 1 and 2
  // here), followed by its slice of the payload in order.
  EXPECT_EQ(Bytes(t[1].data.begin(), t[1].data.begin() + 4), (Bytes{0x8B, 1, 0, 0}));
  EXPECT_EQ(Bytes(t[1].data.begin() + 4, t[1].data.end()), Bytes(datos.begin(), datos.begin() + 251));
  EXPECT_EQ(Bytes(t[2].data.begin(), t[2].data.begin() + 4), (Bytes{0x8B, 1, 0, 1}));
  EXPECT_EQ(Bytes(t[2].data.begin() + 4, t[2].data.end()), Bytes(datos.begin() + 251, datos.begin() + 502));
  EXPECT_EQ(Bytes(t[3].data.begin(), t[3].data.begin() + 4), (Bytes{0x8B, 1, 0, 2}));
  EXPECT_EQ(t[3].data.size(), 4u + 98u);
  EXPECT_EQ(t[4].data, (Bytes{0x8C, 1, 0x00}));
  for (size_t i = 0; i < t.size(); ++i) {
    // Sequence numbers follow frame order, and every frame goes as type 3 to address 0xFFFFFF
    // without a CRC8.
    EXPECT_EQ(t[i].seq, i);
    EXPECT_EQ(t[i].type, 3);
    EXPECT_EQ(t[i].address, 0xFFFFFFu);
    EXPECT_FALSE(t[i].crc8);
  }
  // The fake clock records one pause of 500000 per frame.
  EXPECT_EQ(reloj_.sleeps(), std::vector<uint64_t>(5, 500000));
  EXPECT_TRUE(modulo_->requests().empty()) << "nothing is addressed to one module";
}

TEST_F(Broadcast, TypeZeroBeginCarriesTheFourthAndTheLastFourBytes) {
  Bytes datos{10, 11, 12, 13, 14, 15};
  ASSERT_EQ(objeto_->transferirInfoBroadcast(&puerto_, datos.data(), 6, 0), 1);
  auto t = tramas(3);
  ASSERT_EQ(t.size(), 3u);
  // The begin frame carries 13, the fourth data byte, then the last four, 12 to 15; the single
  // data frame carries all six bytes after block 0's header.
  EXPECT_EQ(t[0].data, (Bytes{0x8A, 0, 0, 0, 0, 6, 0xFB, 13, 12, 13, 14, 15}));
  EXPECT_EQ(t[1].data, (Bytes{0x8B, 0, 0, 0, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(t[2].data, (Bytes{0x8C, 0, 0}));
}

TEST_F(Broadcast, SequenceNumbersWrapAfterSeven) {
  // 2008 bytes are exactly eight blocks of 251, so with the begin and end frames ten frames go
  // out.
  Bytes datos(251 * 8, 0x5A);
  ASSERT_EQ(objeto_->transferirInfoBroadcast(&puerto_, datos.data(), unsigned(datos.size()), 1), 1);
  auto t = tramas(10);
  ASSERT_EQ(t.size(), 10u);
  // The ninth frame, the eighth data block and so numbered 7, has sequence 0 because sequence
  // numbers run 0 to 7 and then wrap; the end frame after it gets 1.
  EXPECT_EQ(t[8].seq, 0);
  EXPECT_EQ(t[8].data[3], 7) << "block number";
  EXPECT_EQ(t[9].seq, 1);
  EXPECT_EQ(t[9].data[0], 0x8C);
}

TEST_F(Broadcast, RefusedTransfersSendNothing) {
  Bytes datos{1, 2, 3, 4};
  struct Caso {
    const char* nombre;
    unsigned tam;
    int tipo;
    const char* linea;
  } casos[] = {
      {"unknown type", 4, 2, "transferirInfoBroadcast: Unknown transfer type 2"},
      {"three bytes", 3, 1, "transferirInfoBroadcast: Transfer of 3 bytes is too short to be sent"},
      {"no bytes", 0, 0, "transferirInfoBroadcast: Transfer of 0 bytes is too short to be sent"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each refused transfer returns 0 and logs its reason: type 2 is unknown, and lengths of 3 and
    // 0 are too short.
    EXPECT_EQ(objeto_->transferirInfoBroadcast(&puerto_, datos.data(), c.tam, c.tipo), 0);
    EXPECT_TRUE(log_.has(c.linea)) << log_.dump();
  }
  // No frame reaches the bus within the 300 wait and no pause was taken, so each refusal comes
  // before any sending.
  EXPECT_FALSE(rack_->waitForFrames(1, 300));
  EXPECT_TRUE(reloj_.sleeps().empty());
}

}  // namespace
}  // namespace modtest
