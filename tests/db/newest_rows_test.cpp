// The newest rows of alarma, siglevel and tralunStats are the ones inserted
// last, whatever times they hold: the system clock is set back and forward
// while the programs write, so a row stored later may read older, and one
// stored while the clock ran ahead reads newer than everything after it.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "db/tAlarma.h"
#include "db/tSiglevel.h"
#include "db/tTralunStats.h"
#include "db_test_util.h"
#include "fake_clock.h"
#include "dbfixture/test_db.h"
#include "temp_root.h"

namespace {

using namespace norvadb;
using testsupport::Schema;
using testsupport::TestDb;

std::string id(const std::unique_ptr<tAlarma>& f) {
  return f != nullptr ? dbtest::text(f->idAlarma).value_or("NULL") : "none";
}

template <class R, class C>
std::vector<std::string> texts(std::vector<R*>* rows, C R::*column) {
  std::vector<std::string> out;
  for (R* r : *rows) out.push_back(dbtest::text(r->*column).value_or("NULL"));
  R::liberaVector(rows);
  return out;
}

class NewestRows : public ::testing::Test {
 protected:
  testsupport::TempRoot root_;
  TestDb status_{Schema::Status, root_.path("/db/status.db")};
  TestDb tralun_{Schema::Tralun, root_.path("/db/tralun.db")};
};

// Each table's look-up, with the rows' times against their order of insert:
// the clock set back between two rows, and a row stored while it ran a day
// ahead followed by rows of the clock put back.
TEST_F(NewestRows, AlarmOfAKindIsTheOneInsertedLast) {
  struct Case {
    const char* what;
    std::vector<const char*> rows;  // (timeCreacion, tipo, timeRecover), inserted in order with a NULL id
    const char* kind;
    const char* newest;
    bool recovered;
  } cases[] = {
      {"clock set back before the second outage", {"5000,'cam',5060", "1400,'cam',0"}, "cam", "2", false},
      {"a day ahead, then put back", {"90000,'cam',90060", "1000,'cam',1060", "1100,'ber',0"}, "cam", "2", true},
      {"other kinds inserted after", {"1000,'cam',0", "2000,'ber',2001", "3000,'svc',0"}, "cam", "1", false},
      {"kind matched whatever its case", {"1000,'Cam',1001"}, "cam", "1", true},
      {"one kind written in two cases", {"1000,'cam',0", "2000,'CAM',2001", "3000,'ber',0"}, "cam", "2", true},
      {"no row of the kind", {"1000,'ber',0"}, "cam", "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    status_.exec("DELETE FROM alarma");  // ids start again at 1
    for (const char* r : c.rows)
      status_.exec(std::string("INSERT INTO alarma (idAlarma, timeCreacion, tipo, timeRecover) VALUES (NULL, ") + r +
                   ")");
    bool leido = false;
    const std::unique_ptr<tAlarma> f = tAlarma::ultimaPorTipo(status_.handle(), c.kind, leido);
    EXPECT_TRUE(leido);
    EXPECT_EQ(id(f), c.newest);
    EXPECT_EQ(tAlarma::ultimaAlarmaPorTipo(status_.handle(), tSqlite2parent(c.kind)), c.recovered ? 1 : 0);
    // The one select of every kind's newest row gives the same row, once.
    std::vector<std::string> deCadaTipo;
    for (const auto& u : tAlarma::ultimasDeCadaTipo(status_.handle(), leido, 1)) {
      std::string tipo = dbtest::text(u->tipo).value_or("");
      for (char& ch : tipo) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (tipo == c.kind) deCadaTipo.push_back(id(u));
    }
    EXPECT_TRUE(leido);
    EXPECT_EQ(deCadaTipo, std::string(c.newest) == "none" ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.newest});
  }
}

// Without AUTOINCREMENT an id freed by a delete of the last row is given
// again: the row that takes it is still the newest.
TEST_F(NewestRows, AnIdGivenAgainAfterADeleteIsStillTheNewest) {
  status_.exec("INSERT INTO alarma (idAlarma, timeCreacion, tipo, timeRecover) VALUES "
               "(NULL, 100, 'temperatura', 150), (NULL, 200, 'cam', 0)");
  status_.exec("DELETE FROM alarma WHERE tipo = 'cam'");
  status_.exec("INSERT INTO alarma (idAlarma, timeCreacion, tipo, timeRecover) VALUES (NULL, 50, 'temperatura', 0)");
  bool leido = false;
  const std::unique_ptr<tAlarma> f = tAlarma::ultimaPorTipo(status_.handle(), "temperatura", leido);
  EXPECT_EQ(id(f), "2");
  EXPECT_TRUE(f->abierta());
}

TEST_F(NewestRows, ReadingsAndPeriodsAreTheOnesInsertedLast) {
  // Stored at 10:00, then with the clock a day ahead, then put back.
  status_.exec("INSERT INTO siglevel (idSigLevel, time, dirTralun) VALUES "
               "(NULL, 36000, 11), (NULL, 122400, 12), (NULL, 122401, 13), (NULL, 36100, 14), (NULL, 36101, 15)");
  bool leido = false;
  EXPECT_EQ(texts(tSiglevel::lecturasMasNuevas(status_.handle(), 2, leido), &tSiglevel::dirTralun),
            (std::vector<std::string>{"15", "14"}));
  EXPECT_TRUE(leido);
  EXPECT_EQ(texts(tSiglevel::lecturasMasNuevas(status_.handle(), 9, leido), &tSiglevel::dirTralun),
            (std::vector<std::string>{"15", "14", "13", "12", "11"}));

  tralun_.exec("INSERT INTO tralunStats (idTralunStats, time, periodoIntentosEnvio) VALUES "
               "(NULL, 90000, 1), (NULL, 1000, 2), (NULL, 1060, 3)");
  EXPECT_EQ(texts(tTralunStats::periodosMasNuevos(tralun_.handle(), 2, leido), &tTralunStats::periodoIntentosEnvio),
            (std::vector<std::string>{"3", "2"}));
  EXPECT_TRUE(leido);
}

// A failed read is told apart from an empty table.
TEST_F(NewestRows, AFailedReadIsNotAnEmptyTable) {
  testsupport::FakeClock clock;  // the attempts' pauses
  bool leido = false;
  EXPECT_EQ(tAlarma::ultimaPorTipo(status_.handle(), "cam", leido, 1), nullptr);
  EXPECT_TRUE(leido);
  tSiglevel::liberaVector(tSiglevel::lecturasMasNuevas(status_.handle(), 2, leido));
  EXPECT_TRUE(leido);

  status_.exec("ALTER TABLE alarma RENAME TO alarma_fuera");
  status_.exec("ALTER TABLE siglevel RENAME TO siglevel_fuera");
  tralun_.exec("ALTER TABLE tralunStats RENAME TO tralunStats_fuera");
  EXPECT_EQ(tAlarma::ultimaPorTipo(status_.handle(), "cam", leido, 1), nullptr);
  EXPECT_FALSE(leido);
  leido = true;
  EXPECT_TRUE(tAlarma::ultimasDeCadaTipo(status_.handle(), leido, 1).empty());
  EXPECT_FALSE(leido);
  leido = true;
  auto* lecturas = tSiglevel::lecturasMasNuevas(status_.handle(), 2, leido);
  EXPECT_FALSE(leido);
  EXPECT_TRUE(lecturas->empty());
  tSiglevel::liberaVector(lecturas);
  leido = true;
  tTralunStats::liberaVector(tTralunStats::periodosMasNuevos(tralun_.handle(), 2, leido));
  EXPECT_FALSE(leido);
}

}  // namespace
