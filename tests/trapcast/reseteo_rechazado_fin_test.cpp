// SNMP_actualizado set and the write that puts it back to "0" refused (a
// full disk): the refusal ends when the flag reads "0" (put back by another
// program), so that a later ask with the same settings re-reads and
// notifies the open alarm again; a read of the flag that fails meanwhile
// ends nothing, so the refusal's re-read is not made again.
#include <gtest/gtest.h>

#include <string>

#include "banco.h"
#include "trapcast/descriptores.h"

namespace {

using bancotrap::envios;

TEST(ReseteoRechazadoFin, OnlyTheFlagReadAsZeroEndsTheRefusal) {
  const std::string oid = std::string(norva::kPrefijoOID) + ".3.7";
  for (const bool leidoCero : {true, false}) {
    SCOPED_TRACE(leidoCero ? "the flag put back to 0 by another program, asked again" : "a read of the flag held");
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.temperaturaNotificada();
    b.config_.exec("CREATE TRIGGER lleno BEFORE UPDATE ON configuracion WHEN old.nombre = 'SNMP_actualizado' "
                   "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    b.conf("SNMP_actualizado", "1");
    b.pasadas(2);
    ASSERT_EQ(envios(trap, oid), 2u) << "the asked re-read notifies the open alarm again";

    if (leidoCero) {
      b.config_.exec("DROP TRIGGER lleno");
      b.conf("SNMP_actualizado", "0");
      b.pasadas(1);
      b.conf("SNMP_actualizado", "1");
      b.pasadas(2);
      EXPECT_EQ(envios(trap, oid), 3u) << "a new ask is a re-read of its own";
    } else {
      bool retenida = false;
      b.config_.onStatement([&](const std::string& s) {
        if (retenida || s.rfind("SELECT", 0) != 0 || s.find("SNMP_actualizado") == std::string::npos) return;
        retenida = true;
        b.config_.lock();
      });
      b.pasadas(1);
      b.config_.onStatement(nullptr);
      b.config_.unlock();
      ASSERT_TRUE(retenida);
      b.pasadas(3);
      EXPECT_EQ(envios(trap, oid), 2u) << "the refusal goes on: nothing asked anew";
    }
  }
}

}  // namespace
