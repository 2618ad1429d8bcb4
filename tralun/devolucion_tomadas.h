// The give-back of the parameter changes that a module database file holds
// taken ('1') when the daemon takes the file up (at start, or a file that
// replaced the one it had). A change that an earlier run took and never
// confirmed is never selected again as it is; the give-back makes it pending
// ('0') again.
//
// While it is owed no change of the file is taken: the first give-back sets
// every taken row of the file back, so it would set back, and send again, a
// change that this run took. It is tried at every look of the loop:
//  - a failure on a lock (another program holds the file) is waited for:
//    tried again at the next look, with the attempts and pauses of a
//    statement, and nothing is taken meanwhile, however long the hold lasts;
//  - a failure of another cause (a trigger or a constraint refusing it, a
//    damaged file or table) is tried again at the next looks in one attempt
//    without pauses, and holds the changes back kEsperaMaxima seconds at
//    most, counted on the monotonic clock from that first failure: the first
//    look that fails so once they have passed lets changes be taken again,
//    names once the rows still taken, and from then on gives back those rows
//    alone, one statement each, without pauses, at most once every
//    kPeriodoReintento seconds. Those rows are the ones that stood taken when
//    the file was taken up (read after the first failure of another cause,
//    while nothing is taken yet); when they cannot be read before the wait
//    ends, nothing is given back later. A row that a newer change of the
//    same module and variable follows is not given back: it is done with, as
//    that change's delete would have done, and its older value never
//    reaches the module after the newer one.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "db/sqlite2.h"
#include "tralun/ritmo_reintento.h"

namespace norva_modules {

class tDevolucionTomadas {
 public:
  // Longest hold-back of a file's changes by a give-back that fails for
  // another cause than a lock, in seconds.
  static constexpr uint64_t kEsperaMaxima = 60;
  // Seconds between the later give-backs of the rows left taken.
  static constexpr uint64_t kPeriodoReintento = 60;

  // The file at `db` has just been taken up: its give-back is owed.
  void debe();
  // Tries the give-back on `db` when owed and due; `path` names the file in
  // the log lines.
  void intenta(sqlite* db, const std::string& path);
  // Changes of the file may be taken: the give-back is not owed, or the wait
  // for it is over.
  bool permiteTomar() const { return !pendiente_ || liberada_; }
  // A pending row with this id was seen: the row of that id that stood taken
  // is gone and its id went to a new change, which is not given back.
  void vistaPendiente(long long id);

 private:
  // A row that stood taken: its id and the texts of its other columns (none:
  // NULL), so that only that row is given back.
  struct tFilaTomada {
    std::optional<std::string> tipo, dir, valor;
  };
  // The first give-back: every taken row, with the attempts of a statement.
  void intentaCompleta(sqlite* db, const std::string& path);
  // Reads the rows that stand taken; false when they cannot be read.
  bool leeTomadas(sqlite* db);
  // A later give-back: each row left taken, one attempt each, in one
  // transaction; the rows given back leave the list.
  void intentaFilas(sqlite* db);
  // Changes are taken again; the rows left taken are named.
  void libera(sqlite* db, const std::string& path);
  void termina(const std::string& path);

  bool pendiente_ = false;
  bool fallida_ = false;   // failed at least once since owed (named)
  bool liberada_ = false;  // the wait is over: changes are taken although it is owed
  bool bloqueada_ = false;  // the last failure met a hold
  std::optional<uint64_t> primerFallo_;  // monotonic seconds of the first failure not on a hold
  bool tomadasLeidas_ = false;
  std::map<long long, tFilaTomada> tomadas_;
  tRitmoReintento ritmoFilas_{kPeriodoReintento};  // the later give-backs
};

}  // namespace norva_modules
