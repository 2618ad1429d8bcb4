// The trap sender in process with the real trap tool (/usr/bin/snmptrap,
// reached through the path mapping) and a real receiver (snmptrapd) on
// loopback: what arrives, in which form and how often.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "banco.h"
#include "snmptrapd/snmptrapd.h"
#include "trapcast/descriptores.h"

namespace {

using Bindings = std::vector<std::pair<std::string, std::string>>;
const std::string kPrefijo = norva::kPrefijoOID;

class TrapsRecibidos : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!receptor_.running()) GTEST_SKIP() << "no notification receiver: " << receptor_.why();
    b_.snmptrapReal();
  }
  // Passes until `n` notifications arrived (or 20 passes); what arrived.
  std::vector<testsupport::ReceivedTrap> hasta(size_t n) {
    for (int i = 0; i < 20 && receptor_.received().size() < n; ++i) b_.pasadas(1);
    receptor_.waitFor(n, 5);
    return receptor_.received();
  }

  bancotrap::Banco b_;
  testsupport::SnmpTrapd receptor_{b_.root_.dir() + "/snmptrapd"};
};

TEST_F(TrapsRecibidos, StartNotificationOncePerBoot) {
  b_.confBasica("ColdStart\nWarmStart\n", receptor_.address());
  b_.arranca();
  auto r = hasta(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, "TRAP2");
  EXPECT_EQ(r[0].community, "public");
  EXPECT_EQ(r[0].trapOid(), ".1.3.6.1.6.3.1.1.5.1");
  EXPECT_TRUE(r[0].values().empty());
  EXPECT_TRUE(::access(b_.root_.path("/tmp/.trap_enviado").c_str(), F_OK) == 0);

  // A restart in the same boot sends nothing.
  b_.arranca();
  b_.pasadas(3);
  EXPECT_FALSE(receptor_.waitFor(2, 1));

  // The next boot after a restart the web asked for: a warm start.
  ::unlink(b_.root_.path("/tmp/.trap_enviado").c_str());
  ::unlink(b_.root_.path("/tmp/.trap_estado").c_str());
  testsupport::writeFile(b_.root_.path("/etc/reinicio_web"), "");
  b_.arranca();
  r = hasta(2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].trapOid(), ".1.3.6.1.6.3.1.1.5.2");
  EXPECT_NE(::access(b_.root_.path("/etc/reinicio_web").c_str(), F_OK), 0);
}

TEST_F(TrapsRecibidos, TemperatureAlarmOnThenOff) {
  b_.confBasica("temperatura\n", receptor_.address());
  b_.conf("siglevelctl_modelolector", "KRO-200");
  b_.conf("identifica_IDENTIFICADOR", "Cabecera-7");
  b_.conf("identifica_LOCALIZACION", "Azotea");
  const long id = b_.alarma("temperatura", "41");
  b_.arranca();
  auto r = hasta(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, "TRAP2");
  EXPECT_EQ(r[0].trapOid(), kPrefijo + ".3.7");
  EXPECT_EQ(r[0].values(), (Bindings{{kPrefijo + ".2.3.6", "STRING: \"ON\""},
                                     {kPrefijo + ".2.3.7", "STRING: \"41C\""},
                                     {kPrefijo + ".2.1.1", "STRING: \"KRO-200\""},
                                     {kPrefijo + ".2.2.1.1", "STRING: \"Cabecera-7\""},
                                     {kPrefijo + ".2.2.1.2", "STRING: \"Azotea\""}}));
  // One send per change: nothing more while it lasts.
  b_.pasadas(3);
  EXPECT_EQ(receptor_.received().size(), 1u);

  b_.recupera(id);
  r = hasta(2);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].values()[0], (std::pair<std::string, std::string>{kPrefijo + ".2.3.6", "STRING: \"OFF\""}));
  b_.pasadas(3);
  EXPECT_EQ(receptor_.received().size(), 2u);
}

TEST_F(TrapsRecibidos, AcknowledgedModeSendsOneInform) {
  b_.confBasica("nummodulos ACK\n", receptor_.address());
  b_.alarma("nummodulos", "3");
  b_.arranca();
  auto r = hasta(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, "INFORM");
  EXPECT_EQ(r[0].trapOid(), kPrefijo + ".3.1");
  EXPECT_EQ(r[0].values()[0].second, "STRING: \"ON\"");
  // Acknowledged: not repeated.
  b_.pasadas(4);
  EXPECT_EQ(receptor_.received().size(), 1u);
}

}  // namespace

namespace {

// An inform to a manager that does not answer yet: the real tool times out
// and is started again within the retry window; once a receiver listens the
// inform is acknowledged and no more are started.
TEST(InformSinRespuesta, RepeatedUntilAManagerAnswers) {
  bancotrap::Banco b;
  const int puerto = testsupport::freeUdpPort();
  if (puerto == 0) GTEST_SKIP() << "no free UDP port on 127.0.0.1";
  // The real tool behind a wrapper that counts its runs.
  const std::string runs = b.root_.dir() + "/snmptrap.runs";
  b.snmptrapReal(runs);
  auto contados = [&] {
    const std::string r = testsupport::readFile(runs);
    return size_t(std::count(r.begin(), r.end(), '\n'));
  };
  b.confBasica("temperatura ACK\n", "127.0.0.1:" + std::to_string(puerto));
  b.conf("SNMP_tiempo_intentos", "600");
  b.alarma("temperatura", "50");
  b.arranca();
  for (int i = 0; i < 1000 && contados() < 2; ++i) b.pasadas(1);
  ASSERT_GE(contados(), 2u);
  EXPECT_NE(testsupport::readFile(runs).find("-v2c -Ci"), std::string::npos);

  testsupport::SnmpTrapd receptor(b.root_.dir() + "/snmptrapd", puerto);
  if (!receptor.running()) GTEST_SKIP() << "no notification receiver: " << receptor.why();
  for (int i = 0; i < 1000 && receptor.received().empty(); ++i) b.pasadas(1);
  ASSERT_FALSE(receptor.received().empty());
  EXPECT_EQ(receptor.received()[0].kind, "INFORM");
  b.pasadas(3);
  const size_t hechos = contados();
  b.pasadas(5);
  EXPECT_EQ(contados(), hechos);
}

}  // namespace
