// Faults at chosen statements, for the tests' fault loops: a scenario is run
// once to list the statements it makes, then once per statement N with N
// failing in one of the ways below, or with every statement from N on
// refused (what a kill right after N-1 leaves on disk), and its invariants
// are checked after each run.
//
//   testsupport::StatementFaults faults;           // installs the hook
//   faults.record();                               // list what runs
//   runScenario();
//   for (size_t n = 0; n < faults.seen().size(); ++n)
//     for (Fault f : testsupport::kFaults) {
//       faults.failAt(n, f);                       // statement n fails once
//       runScenario(); checkInvariants();
//     }
//
// Statements are counted from the last record(), failAt(), failWhile() or
// killAt() call, opens included (an open's sql is empty). Only one instance
// may exist at a time; the destructor removes the hook.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "db/sqlite2_faults.h"

namespace testsupport {

// The ways a statement fails.
//  - WriteRefused: another connection's BEGIN IMMEDIATE: a statement that
//    writes (or begins a write transaction) meets "database is locked";
//    a read runs.
//  - TableAway: the statement's table is gone ("no such table: <t>"): the
//    read or write fails as on a renamed table.
//  - Held: another connection's exclusive hold: any statement meets
//    "database is locked" (held past the attempts when failWhile keeps it).
//  - IoError: the disk fails the statement ("disk I/O error"); inside a
//    transaction the transaction is rolled back.
//  - CommitFails: only a COMMIT fails, with a lock; the transaction stays
//    open (the caller must roll it back).
enum class Fault { WriteRefused, TableAway, Held, IoError, CommitFails };
constexpr Fault kFaults[] = {Fault::WriteRefused, Fault::TableAway, Fault::Held, Fault::IoError};
const char* faultName(Fault f);

// One call seen by the hook.
struct SeenStatement {
  std::string file;  // the database file's path
  std::string sql;   // empty for an open
  bool inTransaction = false;
};

// Whether `sql` may write (an insert, update, delete, replace, a BEGIN
// IMMEDIATE or EXCLUSIVE, a COMMIT of a write, a schema change).
bool writes(const std::string& sql);
// The first table `sql` names after FROM, INTO, UPDATE or TABLE; empty if none.
std::string tableOf(const std::string& sql);
// The result a statement gets under fault `f`: SQLITE_OK when `f` does not
// touch it (a read under WriteRefused, anything but a COMMIT under
// CommitFails, a ROLLBACK under anything but IoError).
tFalloSentencia resultUnder(Fault f, const SeenStatement& s);

class StatementFaults {
 public:
  StatementFaults();
  ~StatementFaults();
  StatementFaults(const StatementFaults&) = delete;
  StatementFaults& operator=(const StatementFaults&) = delete;

  // Records every call from now on, failing none.
  void record();
  // The calls seen since the last reset (recorded in every mode).
  const std::vector<SeenStatement>& seen() const { return seen_; }
  // The index of the next call.
  size_t count() const { return seen_.size(); }

  // The call with index `n` fails under `f` (when `f` touches it; a read at
  // n under WriteRefused runs and so does the rest): once.
  void failAt(size_t n, Fault f);
  // Every call from `n` on whose file contains `fileSubstring` (empty: any)
  // fails under `f` while `active()` answers true (checked at each call).
  void failWhile(size_t n, Fault f, std::function<bool()> active, const std::string& fileSubstring = "");
  // Every call from index `n` on fails as an I/O error: nothing from n on
  // reaches the files, as if the process had been killed right before it.
  void killAt(size_t n);
  // Any rule of the test's own: given the call's index and view, the result.
  void rule(std::function<tFalloSentencia(size_t, const SeenStatement&)> r);
  // Lets every call run again (recording goes on).
  void clear();

  // How many calls have been failed since the last reset.
  size_t failed() const { return failed_; }

 private:
  static tFalloSentencia hook(void* self, const tSentenciaVista& v);
  void reset(std::function<tFalloSentencia(size_t, const SeenStatement&)> r);

  std::vector<SeenStatement> seen_;
  std::function<tFalloSentencia(size_t, const SeenStatement&)> rule_;
  size_t failed_ = 0;
};

}  // namespace testsupport
