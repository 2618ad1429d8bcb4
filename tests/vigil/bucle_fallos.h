// The controller's fault loop: a scenario (scripted checkers, settings
// changes, restarts) is run once to list the statements it makes, then once
// per chosen statement with that statement failing in one way, or with every
// statement from it on refused and the controller dropped there and started
// again on the same files (a kill), or with the system clock stepped right
// before it; after each run the outage invariants are checked against the
// run without faults.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checker_falso.h"
#include "dbfixture/statement_faults.h"
#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "temp_root.h"
#include "vigil/controlador_alarmas.h"

namespace vigiltest {

// The world of one run: fresh databases, a clock from the same start, the
// scripted checkers and the controllers (a killed one is kept, never run
// again, as a process that died leaves nothing but its files).
struct Corrida {
  Corrida();
  void ajuste(const std::string& nombre, const std::string& valor);
  std::unique_ptr<norva::tControladorAlarmas> arranca();

  testsupport::TempRoot root;
  testsupport::FakeClock reloj{1700000000};
  testsupport::TestDb config, status, tralun;
  norva::tTablaCheckers tabla;
  std::map<std::string, std::shared_ptr<Guion>> guiones;
  std::vector<std::unique_ptr<norva::tControladorAlarmas>> muertos;
  std::unique_ptr<norva::tControladorAlarmas> ctl;
};

// One scenario: kinds with one result per cycle ('X' critical, HARD at once;
// '.' OK; the last repeats; a cycle in which a service is not checked
// misses its answer), what an earlier run left, and what happens before
// given cycles (settings changed, a restart).
struct Escenario {
  const char* nombre;
  std::vector<std::pair<std::string, std::string>> guiones;
  int renotificacion = 0;
  std::function<void(Corrida&)> prepara;
  std::map<int, std::function<void(Corrida&)>> antesDelCiclo;
  // Kinds whose outage open at a kill the restarted run cannot tell from a
  // new one (losses the README names): it may queue that outage's ERROR
  // again, or not its RECOVER.
  std::set<std::string> perdidaAlMatar;
};

// What a run leaves: per kind, its ERROR and RECOVER orders in their order
// ('E', 'R'), its rows (open ones), and what broke on the way.
struct Desenlace {
  std::map<std::string, std::string> avisos;
  std::map<std::string, int> filas;
  std::map<std::string, int> abiertas;
  std::vector<std::string> faltas;
  bool matado = false;
  bool pasoAdelante = false;  // the clock was stepped forward (the purge may take rows)
  std::vector<testsupport::SeenStatement> vistas;  // since the last (re)start
  std::string tablas;  // the rows and orders, for the failure's message
};

// How a run is disturbed, armed on the hook before the controller starts.
struct Perturbacion {
  // saltoYMata: the clock stepped right before the statement (whose values
  // are made already), the process killed right after the next one.
  enum Tipo { ninguna, falla, fallaMientras, mata, salto, saltoYMata } tipo = ninguna;
  size_t en = 0;                       // the statement's index
  testsupport::Fault fallo = testsupport::Fault::IoError;
  uint64_t segundos = 0;               // fallaMientras: how long; salto: unused
  int64_t paso = 0;                    // salto: the wall clock's step
  std::string describe() const;
};

// Runs `e` under `p` on a fresh world.
Desenlace corre(const Escenario& e, testsupport::StatementFaults& fallos, const Perturbacion& p);

// The sites of a recorded run: the index of the first occurrence of each
// statement shape (its literals left out), or of every statement.
std::vector<size_t> sitios(const std::vector<testsupport::SeenStatement>& vistas, bool todas);

// The invariants of `d` against the run without faults: the orders of each
// kind well formed (never a RECOVER before its ERROR, never twice), as many
// of each as without faults (ERRORs at least one per outage with a
// renotification period), the rows of each kind as many (fewer when the
// clock stepped forward: the purge) with as many open, no row of another
// kind written, and what broke during the run. Empty when all hold.
// With `holgura`, each kind may have one outage's ERROR again or one
// RECOVER fewer or more, one row fewer or more: what the README names for a
// wait past its bound (an ERROR sent without its row or without reading
// the orders, a recovery dropped when a new alarm takes up its row) and for
// a world that moved on while the controller waited (settings changed
// meanwhile). A kill during the outage of a kind of e.perdidaAlMatar gets
// it too.
std::vector<std::string> incumplidas(const Escenario& e, const Desenlace& base, const Desenlace& d,
                                     bool holgura = false);

// The scenarios.
const std::vector<Escenario>& escenarios();

}  // namespace vigiltest
