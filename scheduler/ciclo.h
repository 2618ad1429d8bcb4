// The scheduler's cycle: every minute both databases are reopened, the
// board's clock is set from the reference module, the next minute is waited
// for, and each active schedule whose end or start is due in it is carried
// out, stamped (lastExecutionTime) and, when finished, deleted.
#pragma once
#include <ctime>
#include <string>

#include "scheduler/acciones.h"
#include "scheduler/reloj.h"

namespace norva {

class tScheduler {
 public:
  tScheduler(std::string tralunDB, std::string webDB);
  ~tScheduler();
  tScheduler(const tScheduler&) = delete;
  tScheduler& operator=(const tScheduler&) = delete;

  // Cycles until a database cannot be opened; then returns 1.
  int loop();
  // Closes and reopens both databases; false when one does not open.
  bool initDb();
  // Sets the clock, then sleeps until the local minute changes.
  void esperaSiguienteMinuto();
  // The due checks and actions of the minute of `ahora` (epoch seconds).
  void procesaMinuto(time_t ahora);

  const tBasesDatos& bases() const { return db_; }

 private:
  void cierra();
  std::string tralunDB_, webDB_;
  tBasesDatos db_;
  bool tablasVistas_ = false;  // the tables of both files were checked
  tRelojUnidad reloj_;
};

}  // namespace norva
