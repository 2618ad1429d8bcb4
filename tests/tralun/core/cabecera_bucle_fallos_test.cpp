// A fault at every statement of the census's stories, as a database's own
// test harness does it: each story is run once to list the statements the
// daemon makes, then once per statement N on the module database with N
// failing in each of four ways (a write refused while reads pass, its table
// away, the file held, an I/O error), once with the daemon killed right
// after N (every statement from then on refused, the object dropped without
// its end, a new one started on the same files), and, on each table's first
// read and first write, once per way with the fault lasting 30 s and 90 s
// of the daemon's clock. After the fault the cycles run until the story settles,
// and its invariants are checked:
//  - a change queued for a module never reaches another module;
//  - a module that left has no row left in `modulo`, `variableModulo` or
//    the queues, once the database answers, within the bound;
//  - a module on the rack keeps one row, its own;
//  - a change queued for a module on the rack all along reaches it, once
//    (again only after a kill), the newest value last;
//  - supervision goes on.
// The whole product (the lengths at every statement) is the disabled case
// WholeProduct, run by the test labelled faultloop-full.
#include "banco_cabecera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbfixture/statement_faults.h"
#include "rack/rack_clock.h"
#include "sys/clock.h"
#include "tralun/censo_modulos.h"
#include "tralun/modulos/codigos_bus.h"

using namespace norva_modules;
using testsupport::Fault;

// A kill's run stops where it stands, with what it had allocated.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {
// The thousands of runs commit thousands of times: their temporary roots go
// to a file system in memory when there is one, where a commit does not
// wait for a disk.
const bool kEnMemoria = [] {
  if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK | X_OK) == 0) setenv("TMPDIR", "/dev/shm", 0);
  return true;
}();
}  // namespace

namespace coretest {
namespace {

// What reached a module object: its address, the identity of the module on
// the rack there then (the object's own when none is: nothing got it), the
// change. An object made from a stored row keeps that row's identity until an
// identification answer replaces it, whatever module sits at its address.
struct Llegada {
  int direccion;
  int identidad;
  std::string nombre;
  std::string valor;
};
std::vector<Llegada>& llegadas() {
  static std::vector<Llegada> l;
  return l;
}
// The identity of the module on the rack at each address.
std::map<int, int>& enElRack() {
  static std::map<int, int> r;
  return r;
}

class tModeloBucle : public tModeloFalso {
 public:
  using tModeloFalso::tModeloFalso;
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override {
    const int d = int(getDirTralun());
    const auto it = enElRack().find(d);
    llegadas().push_back({d, it != enElRack().end() ? it->second : identidad, nombre, valor});
    return tModeloFalso::cargaVariableModificadaPlugin(nombre, valor);
  }
};

tListaFabricas fabricasBucle() {
  tListaFabricas l;
  l.emplace_back(new tFabricaModelo<tModeloBucle>({kTipoFalso}, "FALSO"));
  return l;
}

// How a statement of the run fails.
struct Modo {
  enum Tipo { unaVez, durante, muerte } tipo;
  Fault fallo = Fault::Held;
  uint64_t segundos = 0;  // durante: how long on the daemon's clock
};

std::string describe(const Modo& m) {
  switch (m.tipo) {
    case Modo::unaVez: return testsupport::faultName(m.fallo);
    case Modo::durante: return std::string(testsupport::faultName(m.fallo)) + " for " + std::to_string(m.segundos) + " s";
    case Modo::muerte: return "killed after it";
  }
  return "";
}

class BucleFallos;

// What the first pause of a killed run throws: the run stops there.
struct Muerte {};

// A story: its steps, and where it leaves the rack.
struct Historia {
  const char* nombre;
  void (*pasos)(BucleFallos& b);
  std::map<int, int> final;  // address -> identity on the rack at the end
  std::set<int> estables;    // addresses whose module stays on the rack all along
  std::map<int, int> idos;   // address -> identity of a module that left it
};

class BucleFallos : public BancoEnMarcha {
 public:
  // ---- The steps of a story ----------------------------------------------
  // A start of the daemon (not after a kill: the next start is the check's).
  void arranque() {
    if (muerto()) return;
    modeloUnidad("KRO-200");
    cabecera_ = std::make_unique<tCabecera>(fabricasBucle);
    bool ok = false;
    enMuerte([&] {
      arrancando_ = true;
      ok = cabecera_->init(rack_->slavePath(), root_.path("/db/tralun.db"), configDb_->path(), 60, "", 7200, 200,
                           false, "");
      if (ok) cabecera_->iniciaLoop(e_);
      arrancando_ = false;
    });
    // A start that fails (a database that does not open) ends the process;
    // the unit starts it again (the settling does).
    if (!ok) testsupport::quietStdout([this] { cabecera_.reset(); });
  }
  // Runs `f` with the standard output quiet; a kill's pause ends it, and
  // the killed run's object goes at once, while every statement is refused
  // (nothing of it reaches the files; a transaction it left open is rolled
  // back as the next open of a killed run's file would).
  void enMuerte(const std::function<void()>& f) {
    testsupport::quietStdout([&] {
      try {
        f();
      } catch (const Muerte&) {
      }
      arrancando_ = false;
      if (muerto()) cabecera_.reset();
    });
  }
  // The daemon's own end.
  void fin() {
    if (muerto() || cabecera_ == nullptr) return;
    testsupport::quietStdout([this] { cabecera_.reset(); });
    e_ = tEstadoLoop();
  }
  void ciclos(int n) {
    for (int i = 0; i < n && !muerto() && cabecera_ != nullptr; ++i) {
      enMuerte([&] { cabecera_->cicloLoop(e_); });
      vuelca();
    }
  }
  void modulo(int d, int identidad) {
    falso(uint32_t(d), kTipoFalso, uint8_t(identidad));
    enElRack()[d] = identidad;
  }
  void quita(int d) {
    rack_->removeModule(uint32_t(d));
    enElRack().erase(d);
  }
  // The module at `d` does not answer its next `veces` requests.
  void callado(int d, int veces) {
    rack::Fault f;
    f.silent = true;
    f.times = veces;
    rack_->setFault(uint32_t(d), f);
  }
  // A change for the module of `identidad` at `d`, its value telling which.
  // A change queued for an address without a stored module (a kill before
  // the module's first save) names no module the daemon knew: such rows are
  // not the census's to settle, and are left out of the checks.
  void cambio(int d, int identidad) {
    const std::string valor = std::to_string(identidad) + "." + std::to_string(++secuencia_);
    if (!conFila(d, identidad))
      huerfanos_.insert(valor);
    else
      encolados_[{d, identidad}].push_back(valor);
    escribe("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) VALUES "
            "('X_9', " + std::to_string(d) + ", '" + valor + "', 0)");
  }
  // A write of the operator's: while the daemon holds the file (its write
  // transaction left open by a refused statement) it is made after the next
  // cycles, as another program's tries would.
  void escribe(const std::string& sql) {
    diferidas_.push_back(sql);
    vuelca();
  }
  void vuelca() {
    while (!diferidas_.empty()) {
      try {
        moduloDb_->exec(diferidas_.front());
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find("locked") == std::string::npos) throw;
        return;
      }
      diferidas_.erase(diferidas_.begin());
    }
  }
  bool conFila(int d, int identidad) {
    return !moduloDb_->query("SELECT * FROM modulo WHERE idTralun = " + std::to_string(d) + " AND versionFirmware = " +
                             std::to_string(identidad)).empty();
  }
  void orden(int d, int identidad) {
    if (!conFila(d, identidad)) return;
    escribe("INSERT INTO ordenActfirmware (idTralun, pathFichero, status) VALUES (" + std::to_string(d) +
            ", '/tmp/fw" + std::to_string(identidad) + "', 1)");
  }
  // Rows of modules 1..n as an earlier run left them, module d of identity d,
  // each with a variable.
  void filasDeOtraEjecucion(int n) {
    for (int d = 1; d <= n; ++d) {
      filaModulo(std::to_string(d), kTipoFalso, d);
      moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES ('VIEJA', " +
                      std::to_string(d) + ", '" + std::to_string(d) + ".0')");
    }
    moduloDb_->exec("UPDATE modulo SET idModulo = idTralun");
  }
  // Another module database file, holding module `d` of identity `d` and a
  // change for it, renamed over the path.
  void otroFichero(int d) {
    // The test's connection follows the new file.
    const std::string path = moduloDb_->path();
    moduloDb_.reset();
    moduloDb_.emplace(testsupport::Schema::Tralun, path + ".nuevo");
    moduloDb_->exec("INSERT INTO modulo (idModulo, idTralun, idTipoModuloTralun, idModelo, versionFirmware) VALUES (" +
                    std::to_string(d) + ", " + std::to_string(d) + ", " + std::to_string(kTipoFalso) + ", 0, " +
                    std::to_string(d) + ")");
    moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
                    "VALUES ('X_9', " + std::to_string(d) + ", '" + std::to_string(d) + ".90', 0)");
    ASSERT_EQ(std::rename((path + ".nuevo").c_str(), path.c_str()), 0);
  }

  // ---- The harness ----------------------------------------------------------
  bool muerto() const { return muerteEn_ && fallos_ && fallos_->count() > *muerteEn_; }

  // Everything as a fresh test starts it.
  void deNuevo() {
    fallos_.reset();
    testsupport::quietStdout([this] { cabecera_.reset(); });
    reloj_.reset();
    moduloDb_.reset();
    configDb_.reset();
    for (const char* f : {"/db/tralun.db", "/db/tralun.db-journal", "/db/tralun.db.nuevo", "/db/config.db",
                          "/db/config.db-journal"})
      std::remove(root_.path(f).c_str());
    moduloDb_.emplace(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
    configDb_.emplace(testsupport::Schema::Config, root_.path("/db/config.db"));
    // The rack of the last run, emptied (a new one costs its thread's start
    // and stop at every run).
    if (rack_ == nullptr) {
      rack_ = std::make_unique<rack::SimRack>();
      rack_->start();
    }
    rack_->putBackAll();
    for (uint32_t d = 1; d <= 9; ++d) rack_->removeModule(d);
    rack_->clearFaults();
    rack_->clearReceived();
    // The byte timeouts of the addresses left silent cost no real time.
    clock_.reset();
    reloj_.emplace(*rack_);
    log_.clear();
    llegadas().clear();
    enElRack().clear();
    encolados_.clear();
    huerfanos_.clear();
    diferidas_.clear();
    secuencia_ = 0;
    muerteEn_.reset();
    e_ = tEstadoLoop();
  }

  // The statements of the story on the module database, fault-free.
  std::vector<testsupport::SeenStatement> lista(const Historia& h, std::vector<size_t>& indices) {
    deNuevo();
    fallos_.emplace();
    fallos_->record();
    h.pasos(*this);
    std::vector<testsupport::SeenStatement> vistas = fallos_->seen();
    for (size_t i = 0; i < vistas.size(); ++i)
      // (A file that does not open ends the start: the daemon's start-up
      // tests hold that.)
      if (vistas[i].file.find("tralun.db") != std::string::npos && !vistas[i].sql.empty()) indices.push_back(i);
    return vistas;
  }

  // One run of the story with statement `n` (`vista`) failing as `modo`;
  // what went wrong, if anything.
  std::vector<std::string> corre(const Historia& h, size_t n, const testsupport::SeenStatement& vista,
                                 const Modo& modo) {
    deNuevo();
    fallos_.emplace();
    switch (modo.tipo) {
      case Modo::unaVez: fallos_->failAt(n, modo.fallo); break;
      case Modo::muerte:
        fallos_->killAt(n + 1);
        muerteEn_ = n;
        break;
      case Modo::durante: {
        // From N on, for the length, on the module database; a table away
        // is N's table alone.
        const std::string tabla = testsupport::tableOf(vista.sql);
        std::optional<uint64_t> desde;
        const Fault f = modo.fallo;
        const uint64_t segundos = modo.segundos;
        fallos_->rule([=](size_t i, const testsupport::SeenStatement& s) mutable {
          if (i < n || s.file.find("tralun.db") == std::string::npos) return tFalloSentencia{};
          if (!desde) desde = sys::monotonicSeconds();
          if (sys::monotonicSeconds() - *desde >= segundos) return tFalloSentencia{};
          if (f == Fault::TableAway && testsupport::tableOf(s.sql) != tabla) return tFalloSentencia{};
          return testsupport::resultUnder(f, s);
        });
        break;
      }
    }
    // A killed process stops: a cycle ends the run after it; a start, whose
    // wait for the unit model has no bound, at its first pause.
    reloj_->onSleep([this] {
      if (arrancando_ && muerto()) throw Muerte{};
    });
    h.pasos(*this);
    reloj_->onSleep(nullptr);
    const bool matado = muerto();
    // The fault ends (a kill: the process is gone, a new one starts).
    if (matado) {
      fallos_.reset();
      e_ = tEstadoLoop();
      arranque();
    } else {
      fallos_.reset();
      if (cabecera_ == nullptr) arranque();
    }
    rack_->clearReceived();
    // The next broadcast is due at once: supervision shows at the first
    // cycle that it goes on.
    e_.ultimaSupervision = {};
    const uint64_t desde = sys::monotonicSeconds();
    // A fault with a length may outlast the story: the bound counts from its
    // end.
    const uint64_t cota = kCota + (modo.tipo == Modo::durante ? modo.segundos : 0);
    std::vector<std::string> problemas;
    const auto difusiones = [&] {
      size_t veces = 0;
      for (const auto& r : rack_->received()) veces += r.frame.address == rack::kBroadcast;
      return veces;
    };
    for (int i = 0; i < 600; ++i) {
      if (cabecera_ == nullptr) arranque();
      if (cabecera_ != nullptr) ciclo(*cabecera_);
      vuelca();
      problemas = invariantes(h, matado);
      if ((problemas.empty() && difusiones() > 0) || sys::monotonicSeconds() - desde > cota) break;
    }
    if (difusiones() == 0) problemas.push_back("supervision stopped");
    return problemas;
  }

  // Seconds of the daemon's clock the story has to settle once the fault
  // ended: the removals' retry once a minute, and its cycles.
  static constexpr uint64_t kCota = tCensoModulos::kPeriodoReintento + 40;

  std::string huerfanosFuera() const {
    std::string r;
    for (const std::string& v : huerfanos_) r += (r.empty() ? "" : ", ") + std::string("'") + v + "'";
    return r.empty() ? "" : " AND valor NOT IN (" + r + ")";
  }

  std::vector<std::string> invariantes(const Historia& h, bool matado) {
    std::vector<std::string> p;
    // No change reached another module than the one it was queued for.
    for (const Llegada& l : llegadas()) {
      const std::string para = l.valor.substr(0, l.valor.find('.'));
      if (para != std::to_string(l.identidad) && huerfanos_.count(l.valor) == 0)
        p.push_back("change " + l.nombre + "=" + l.valor + " reached module " + std::to_string(l.direccion) +
                    " of identity " + std::to_string(l.identidad));
    }
    const auto cuenta = [&](const std::string& sql) { return moduloDb_->query(sql).size(); };
    // The rows of the modules that left.
    for (const auto& [d, identidad] : h.idos) {
      const std::string n = std::to_string(d), id = std::to_string(identidad);
      const bool ausente = h.final.count(d) == 0;
      const size_t filas =
          cuenta("SELECT * FROM modulo WHERE idTralun = " + n + (ausente ? "" : " AND versionFirmware = " + id)) +
          cuenta("SELECT * FROM variableModulo WHERE dirTralun = " + n +
                 (ausente ? "" : " AND valor LIKE '" + id + ".%'") + huerfanosFuera()) +
          cuenta("SELECT * FROM variableModuloModif WHERE dirTralun = " + n +
                 (ausente ? "" : " AND valor LIKE '" + id + ".%'") + huerfanosFuera()) +
          cuenta("SELECT * FROM ordenActfirmware WHERE idTralun = " + n +
                 (ausente ? "" : " AND pathFichero = '/tmp/fw" + id + "'"));
      if (filas > 0) p.push_back(std::to_string(filas) + " rows left of module " + n + " of identity " + id);
    }
    // The modules on the rack: one row each, their own.
    for (const auto& [d, identidad] : h.final) {
      std::vector<std::string> ids;
      for (const auto& f : moduloDb_->query("SELECT versionFirmware FROM modulo WHERE idTralun = " + std::to_string(d)))
        ids.push_back(f[0].value_or("NULL"));
      if (ids != std::vector<std::string>{std::to_string(identidad)})
        p.push_back("module " + std::to_string(d) + " of identity " + std::to_string(identidad) + " has rows of " +
                    ::testing::PrintToString(ids));
    }
    // The changes of the modules on the rack all along: the newest reaches
    // it, once (again after a kill), and none after a newer one (an older
    // change of the same variable may give way to a newer one unsent).
    for (const auto& [clave, valores] : encolados_) {
      const auto [d, identidad] = clave;
      if (h.estables.count(d) == 0 || h.final.count(d) == 0 || h.final.at(d) != identidad) continue;
      const auto secuencia = [](const std::string& v) { return std::stoi(v.substr(v.find('.') + 1)); };
      int ultima = 0;
      size_t veces = 0;
      for (const Llegada& l : llegadas()) {
        if (l.direccion != d || huerfanos_.count(l.valor) != 0) continue;
        if (secuencia(l.valor) < ultima)
          p.push_back("module " + std::to_string(d) + " got " + l.valor + " after a newer change");
        ultima = std::max(ultima, secuencia(l.valor));
        veces += l.valor == valores.back();
      }
      if (veces == 0 || (veces > 1 && !matado))
        p.push_back("change " + valores.back() + " reached module " + std::to_string(d) + " " + std::to_string(veces) +
                    " times");
    }
    return p;
  }

  // Runs the story with every statement of `indices` failing in each mode
  // of `modos(i, vista)`; the problems found, named by statement and mode.
  struct Resultado {
    size_t corridas = 0;
    std::vector<std::string> problemas;
  };
  Resultado recorre(const Historia& h,
                    const std::function<std::vector<Modo>(size_t, const testsupport::SeenStatement&)>& modos) {
    std::vector<size_t> indices;
    const std::vector<testsupport::SeenStatement> vistas = lista(h, indices);
    Resultado r;
    for (size_t n : indices) {
      for (const Modo& m : modos(n, vistas[n])) {
        ++r.corridas;
        const std::vector<std::string> ps = corre(h, n, vistas[n], m);
        for (const std::string& p : ps)
          r.problemas.push_back(std::string(h.nombre) + ", statement " + std::to_string(n) + " (" + vistas[n].sql +
                                "), " + describe(m) + ": " + p);
      }
    }
    return r;
  }

  void TearDown() override {
    fallos_.reset();
    testsupport::quietStdout([this] { cabecera_.reset(); });
    reloj_.reset();
    BancoEnMarcha::TearDown();
  }

  std::optional<rack::RackClock> reloj_;
  std::optional<testsupport::StatementFaults> fallos_;
  std::optional<size_t> muerteEn_;
  bool arrancando_ = false;
  std::map<std::pair<int, int>, std::vector<std::string>> encolados_;
  std::set<std::string> huerfanos_;
  std::vector<std::string> diferidas_;
  int secuencia_ = 0;
};

// ---- The stories ---------------------------------------------------------------

const Historia kHistorias[] = {
    {"Pulled",
     [](BucleFallos& b) {
       b.modulo(1, 1), b.modulo(2, 2), b.modulo(3, 3);
       b.arranque();
       b.ciclos(4);
       b.cambio(1, 1), b.cambio(3, 3), b.orden(3, 3);
       b.quita(3);
       b.ciclos(4);
       b.cambio(1, 1);
       b.ciclos(2);
     },
     {{1, 1}, {2, 2}}, {1, 2}, {{3, 3}}},
    {"PulledAndPutBack",
     [](BucleFallos& b) {
       b.modulo(1, 1), b.modulo(2, 2);
       b.arranque();
       b.ciclos(4);
       b.cambio(2, 2);
       b.quita(2);
       b.ciclos(3);
       b.modulo(2, 2);
       b.ciclos(4);
     },
     {{1, 1}, {2, 2}}, {1}, {}},
    {"SwappedWhileRunning",
     [](BucleFallos& b) {
       b.modulo(1, 1), b.modulo(2, 2);
       b.arranque();
       b.ciclos(4);
       b.cambio(2, 2), b.orden(2, 2), b.cambio(1, 1);
       b.quita(2);
       b.ciclos(2);
       b.modulo(2, 9);
       b.ciclos(5);
     },
     {{1, 1}, {2, 9}}, {1}, {{2, 2}}},
    {"SwappedWhileDown",
     [](BucleFallos& b) {
       b.filasDeOtraEjecucion(3);
       b.cambio(3, 3), b.orden(3, 3), b.cambio(1, 1);
       b.modulo(1, 1), b.modulo(2, 2), b.modulo(3, 9);
       b.arranque();
       b.ciclos(6);
     },
     {{1, 1}, {2, 2}, {3, 9}}, {1, 2}, {{3, 3}}},
    // The same, the module at 3 silent for its first identification request.
    {"SwappedWhileDownSilentAtFirst",
     [](BucleFallos& b) {
       b.filasDeOtraEjecucion(3);
       b.cambio(3, 3), b.orden(3, 3), b.cambio(1, 1);
       b.modulo(1, 1), b.modulo(2, 2), b.modulo(3, 9);
       b.callado(3, bus::kIntentos);
       b.arranque();
       b.ciclos(6);
     },
     {{1, 1}, {2, 2}, {3, 9}}, {1, 2}, {{3, 3}}},
    // A stored module that never answers: the others' work does not wait
    // for it.
    {"StoredAndSilent",
     [](BucleFallos& b) {
       b.filasDeOtraEjecucion(3);
       b.cambio(3, 3), b.orden(3, 3), b.cambio(1, 1);
       b.modulo(1, 1), b.modulo(2, 2), b.modulo(3, 3);
       b.callado(3, -1);
       b.arranque();
       b.ciclos(4);
       b.cambio(2, 2);
       b.ciclos(4);
     },
     {{1, 1}, {2, 2}, {3, 3}}, {1, 2}, {}},
    {"TwoAddressesAtOnce",
     [](BucleFallos& b) {
       b.modulo(1, 1), b.modulo(2, 2), b.modulo(3, 3);
       b.arranque();
       b.ciclos(4);
       b.cambio(2, 2), b.cambio(3, 3), b.orden(2, 2);
       b.quita(2), b.quita(3);
       b.ciclos(5);
     },
     {{1, 1}}, {1}, {{2, 2}, {3, 3}}},
    {"AFileTakenUpWithARemovalOwed",
     [](BucleFallos& b) {
       b.modulo(1, 1), b.modulo(2, 2);
       b.arranque();
       b.ciclos(4);
       b.quita(2);
       b.ciclos(2);
       b.otroFichero(2);
       b.ciclos(3);
       b.modulo(2, 9);
       b.ciclos(4);
     },
     {{1, 1}, {2, 9}}, {}, {{2, 2}}},
    {"ChangesBeforeAndAfterTheAddressChangesHands",
     [](BucleFallos& b) {
       b.modulo(1, 1), b.modulo(2, 2);
       b.arranque();
       b.ciclos(4);
       b.cambio(2, 2);
       b.quita(2);
       b.ciclos(2);
       b.modulo(2, 9);
       b.ciclos(3);
       b.cambio(2, 9);
       b.ciclos(3);
     },
     {{1, 1}, {2, 9}}, {1}, {{2, 2}}},
    {"TheDaemonsOwnEnd",
     [](BucleFallos& b) {
       b.modulo(1, 1), b.modulo(2, 2);
       b.arranque();
       b.ciclos(4);
       b.cambio(1, 1), b.cambio(2, 2);
       b.fin();
       b.modulo(2, 9);
       b.arranque();
       b.ciclos(4);
     },
     {{1, 1}, {2, 9}}, {1}, {{2, 2}}},
};

void PrintTo(const Historia& h, std::ostream* os) { *os << h.nombre; }

class BucleHistoria : public BucleFallos, public ::testing::WithParamInterface<Historia> {
 protected:
  void informa(const Resultado& r, std::chrono::steady_clock::time_point inicio) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
    std::printf("%s: %zu runs in %lld ms\n", GetParam().nombre, r.corridas, static_cast<long long>(ms));
    std::ostringstream os;
    for (size_t i = 0; i < r.problemas.size() && i < 30; ++i) os << r.problemas[i] << "\n";
    EXPECT_TRUE(r.problemas.empty()) << r.problemas.size() << " problems:\n" << os.str();
  }
};

// The story without a fault holds its invariants.
TEST_P(BucleHistoria, HoldsWithoutFaults) {
  std::vector<size_t> indices;
  const Historia& h = GetParam();
  const auto vistas = lista(h, indices);
  fallos_.reset();
  EXPECT_GT(indices.size(), 10u);
  std::printf("%s: %zu statements, %zu on the module database\n", h.nombre, vistas.size(), indices.size());
  std::vector<std::string> p;
  for (int i = 0; i < 200; ++i) {
    ciclo(*cabecera_);
    p = invariantes(h, false);
    if (p.empty()) break;
  }
  EXPECT_TRUE(p.empty()) << ::testing::PrintToString(p) << log_.dump();
}

// Each statement on the module database alone, in the four ways and a kill
// right after it; the 30 s and 90 s lengths on each table's first read and
// first write.
TEST_P(BucleHistoria, EachStatementFailingAlone) {
  const auto inicio = std::chrono::steady_clock::now();
  std::set<std::string> tablas;
  const Resultado r = recorre(GetParam(), [&](size_t, const testsupport::SeenStatement& v) {
    std::vector<Modo> m;
    for (Fault f : testsupport::kFaults) m.push_back({Modo::unaVez, f});
    m.push_back({Modo::muerte});
    // A table's first read and its first write.
    const std::string t = testsupport::tableOf(v.sql);
    if (!t.empty() && tablas.insert(t + (testsupport::writes(v.sql) ? " write" : " read")).second)
      for (Fault f : testsupport::kFaults)
        for (uint64_t s : {30u, 90u}) m.push_back({Modo::durante, f, s});
    return m;
  });
  informa(r, inicio);
}

// The whole product: every statement in the four ways, once and for 30 s
// and 90 s, and a kill right after it.
TEST_P(BucleHistoria, DISABLED_WholeProduct) {
  const auto inicio = std::chrono::steady_clock::now();
  const Resultado r = recorre(GetParam(), [&](size_t, const testsupport::SeenStatement&) {
    std::vector<Modo> m;
    for (Fault f : testsupport::kFaults) {
      m.push_back({Modo::unaVez, f});
      for (uint64_t s : {30u, 90u}) m.push_back({Modo::durante, f, s});
    }
    m.push_back({Modo::muerte});
    return m;
  });
  informa(r, inicio);
}

INSTANTIATE_TEST_SUITE_P(, BucleHistoria, ::testing::ValuesIn(kHistorias),
                         [](const ::testing::TestParamInfo<Historia>& i) { return std::string(i.param.nombre); });

}  // namespace
}  // namespace coretest
