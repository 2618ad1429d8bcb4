#include "bucle_fallos.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace vigiltest {

using norva::tControladorAlarmas;
using testsupport::DbRow;
using testsupport::Fault;
using testsupport::SeenStatement;
using testsupport::StatementFaults;

namespace {

// The runs' connections do not wait for the disk at each commit (a run
// makes fresh databases and hundreds of commits).
const bool kSinSincronizar = [] {
  setenv("HEADEND_DB_NOSYNC", "1", 1);
  return true;
}();

// Cycles after the scripts, free of faults: longer than every bound of the
// controller's waits, so what waited is stored by then.
constexpr int kCiclosFinales = 12;

bool deTrapSender(const std::string& tipo) { return tipo == "heartbeat" || tipo == "svc"; }

// The scripted answers of a kind: its texts name it, so a row written with
// another kind's texts shows.
std::shared_ptr<Guion> guionDe(const std::string& tipo, const std::string& patron) {
  auto g = std::make_shared<Guion>();
  for (char c : patron) {
    if (c == 'X')
      g->resultados.push_back({norva::CHECK_CRITICAL, tipo + " mal", tipo + "#1"});
    else
      g->resultados.push_back({norva::CHECK_OK, tipo + " bien", tipo + "#0"});
  }
  g->inmediato = 1;
  return g;
}

std::string uno(const std::optional<std::string>& c) { return c.value_or(""); }

// Rows of `status` of a kind other than their texts name; rows of a kind
// whose alarm is on in `ctl` that are closed (heartbeat and svc rows are the
// trap sender's to close).
void compruebaFilas(Corrida& c, int ciclo, std::vector<std::string>& faltas) {
  for (const DbRow& f : c.status.query("SELECT idAlarma, tipo, valor, valorRecover, valorSNMP FROM alarma")) {
    const std::string tipo = uno(f[1]);
    for (size_t i = 2; i < 5; ++i)
      if (!uno(f[i]).empty() && uno(f[i]).rfind(tipo, 0) != 0)
        faltas.push_back("cycle " + std::to_string(ciclo) + ": row " + uno(f[0]) + " of " + tipo + " holds '" +
                         uno(f[i]) + "'");
  }
  for (const auto& a : c.ctl->alarmasHard()) {
    if (!a.second->guardada() || deTrapSender(a.first)) continue;
    const auto filas = c.status.query("SELECT timeRecover FROM alarma WHERE idAlarma = " + a.second->idFila() +
                                      " AND tipo = '" + a.first + "'");
    if (!filas.empty() && uno(filas[0][0]) != "0")
      faltas.push_back("cycle " + std::to_string(ciclo) + ": row " + a.second->idFila() + " of " + a.first +
                       " closed while its alarm is on");
  }
}

// The trap sender's pass: it closes the newest heartbeat and svc rows when
// open. Its own fault: it runs every other cycle only.
void pasaTrapSender(Corrida& c, int ciclo) {
  if (ciclo % 2 != 0) return;
  for (const char* tipo : {"heartbeat", "svc"})
    c.status.exec("UPDATE alarma SET timeRecover = " + std::to_string(long(c.reloj.now())) +
                  " WHERE timeRecover = 0 AND idAlarma = (SELECT max(idAlarma) FROM alarma WHERE tipo = '" + tipo +
                  "')");
}

Desenlace recoge(Corrida& c, const Escenario& e) {
  Desenlace d;
  for (const auto& g : e.guiones) {
    d.avisos[g.first];
    d.filas[g.first] = std::stoi(uno(c.status.query("SELECT count(*) FROM alarma WHERE tipo = '" + g.first + "'")[0][0]));
    d.abiertas[g.first] = std::stoi(
        uno(c.status.query("SELECT count(*) FROM alarma WHERE timeRecover = 0 AND tipo = '" + g.first + "'")[0][0]));
  }
  for (const DbRow& f : c.status.query("SELECT idAlarma, timeCreacion, tipo, valor, timeRecover FROM alarma"))
    d.tablas += "\n    row " + uno(f[0]) + " " + uno(f[1]) + " " + uno(f[2]) + " '" + uno(f[3]) + "' " + uno(f[4]);
  for (const DbRow& f : c.status.query("SELECT timeCreacion, texto FROM ordenSms ORDER BY idOrdenSms"))
    d.tablas += "\n    order " + uno(f[0]) + " " + uno(f[1]);
  for (const DbRow& f : c.status.query("SELECT texto FROM ordenSms ORDER BY idOrdenSms")) {
    const std::string t = uno(f[0]);
    for (auto& a : d.avisos) {
      if (t.rfind("ERROR. " + a.first + ": ", 0) == 0) a.second += 'E';
      if (t.rfind("RECOVER. " + a.first + ": ", 0) == 0) a.second += 'R';
    }
  }
  return d;
}

std::string forma(const SeenStatement& s) {
  std::string r = s.file.substr(s.file.rfind('/') + 1) + ": ";
  bool cita = false;
  for (char ch : s.sql) {
    if (ch == '\'') {
      cita = !cita;
      if (cita) r += '?';
      continue;
    }
    if (cita || (std::isdigit(static_cast<unsigned char>(ch)) && !r.empty() && r.back() == '#')) continue;
    r += std::isdigit(static_cast<unsigned char>(ch)) ? '#' : ch;
  }
  return r;
}

}  // namespace

Corrida::Corrida()
    : config(testsupport::Schema::Config, root.path("/db/config.db")),
      status(testsupport::Schema::Status, root.path("/db/status.db")),
      tralun(testsupport::Schema::Tralun, root.path("/db/tralun.db")) {
  // The connections a run's processes share are open before any fault.
  config.handle();
  status.handle();
  tralun.handle();
}

void Corrida::ajuste(const std::string& nombre, const std::string& valor) {
  config.exec("DELETE FROM configuracion WHERE nombre = '" + nombre + "'");
  config.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
}

std::unique_ptr<tControladorAlarmas> Corrida::arranca() {
  std::unique_ptr<tControladorAlarmas> c(new tControladorAlarmas(tabla));
  c->creaCheckers(tralun.handle(), status.handle(), config.handle(), 10);
  return c;
}

std::string Perturbacion::describe() const {
  switch (tipo) {
    case ninguna:
      return "no fault";
    case falla:
      return std::string(testsupport::faultName(fallo)) + " at statement " + std::to_string(en);
    case fallaMientras:
      return std::string(testsupport::faultName(fallo)) + " for " + std::to_string(segundos) + " s from statement " +
             std::to_string(en);
    case mata:
      return "killed before statement " + std::to_string(en);
    case salto:
      return "clock stepped by " + std::to_string(paso) + " s before statement " + std::to_string(en);
    case saltoYMata:
      return "clock stepped by " + std::to_string(paso) + " s before statement " + std::to_string(en) +
             ", killed right after the next one";
  }
  return "";
}

Desenlace corre(const Escenario& e, StatementFaults& fallos, const Perturbacion& p) {
  Corrida c;
  testsupport::LogCapture log;
  c.ajuste("vigil_enablesms", "1");
  c.ajuste("vigil_smsnumber", "600111222");
  c.ajuste("vigil_timerenotificacion", std::to_string(e.renotificacion));
  size_t ciclos = 0;
  for (const auto& g : e.guiones) {
    c.ajuste("vigil_enable" + g.first, "1");
    c.guiones[g.first] = guionDe(g.first, g.second);
    c.tabla.push_back(entrada(g.first.c_str(), c.guiones[g.first]));
    ciclos = std::max(ciclos, g.second.size());
  }
  if (e.prepara) e.prepara(c);
  bool pasoAdelante = false;
  uint64_t desde = 0;
  bool empezado = false;
  switch (p.tipo) {
    case Perturbacion::ninguna:
      fallos.record();
      break;
    case Perturbacion::falla:
      fallos.failAt(p.en, p.fallo);
      break;
    case Perturbacion::fallaMientras:
      // Held on the status database, where the alarms and orders are: a
      // configuration held for long only keeps the services off (they see
      // no outage then, as no run watching them would). A ROLLBACK runs
      // (testsupport::resultUnder).
      fallos.rule([&](size_t i, const SeenStatement& s) {
        if (i < p.en || s.file.find("status") == std::string::npos) return tFalloSentencia{};
        if (!empezado) desde = c.reloj.monotonicMicros();
        empezado = true;
        if (c.reloj.monotonicMicros() - desde >= p.segundos * 1000000u) return tFalloSentencia{};
        return testsupport::resultUnder(p.fallo, s);
      });
      break;
    case Perturbacion::mata:
      fallos.killAt(p.en);
      break;
    case Perturbacion::salto:
    case Perturbacion::saltoYMata:
      fallos.rule([&](size_t i, const SeenStatement& s) {
        if (i == p.en) {
          c.reloj.stepWall(p.paso);
          pasoAdelante = p.paso > 0;
        }
        if (p.tipo == Perturbacion::saltoYMata && i > p.en + 1) return testsupport::resultUnder(Fault::IoError, s);
        return tFalloSentencia{};
      });
      break;
  }
  Desenlace d;
  c.ctl = c.arranca();
  size_t reinicios = 0;
  std::set<int> hechos;
  // Until the scripts and the final cycles are over, and as many final
  // cycles after a fault held for a while has ended.
  int finDelFallo = -1;
  const auto acabada = [&](int ciclo) {
    if (ciclo < int(ciclos) + kCiclosFinales) return false;
    if (p.tipo != Perturbacion::fallaMientras || !empezado) return true;
    if (finDelFallo < 0 && c.reloj.monotonicMicros() - desde >= p.segundos * 1000000u) finDelFallo = ciclo;
    return finDelFallo >= 0 && ciclo >= finDelFallo + kCiclosFinales;
  };
  for (int ciclo = 0; !acabada(ciclo); ++ciclo) {
    // The world answers by the cycle, whoever watches it: a service not
    // checked in a cycle (switched off, or no run alive) misses that answer.
    for (auto& g : c.guiones) g.second->siguiente = size_t(ciclo);
    // What happens in the world before a cycle happens once, also when a
    // kill has the cycle run again.
    auto ev = e.antesDelCiclo.find(ciclo);
    if (ev != e.antesDelCiclo.end() && hechos.insert(ciclo).second) ev->second(c);
    c.ctl->ciclo();
    const bool mata = p.tipo == Perturbacion::mata || p.tipo == Perturbacion::saltoYMata;
    if (mata && fallos.failed() > 0 && c.muertos.size() == reinicios) {
      // Killed in this cycle: nothing more of it reaches the files; a new
      // run starts on them at once, in the same cycle of the world.
      fallos.record();
      c.muertos.push_back(std::move(c.ctl));
      c.ctl = c.arranca();
      --ciclo;
      continue;
    }
    reinicios = c.muertos.size();
    compruebaFilas(c, ciclo, d.faltas);
    pasaTrapSender(c, ciclo);
  }
  // The rule armed above points into this run: the next one starts clean.
  const std::vector<SeenStatement> vistas = fallos.seen();
  fallos.record();
  Desenlace r = recoge(c, e);
  r.vistas = vistas;
  r.faltas = std::move(d.faltas);
  r.pasoAdelante = pasoAdelante;
  r.matado = !c.muertos.empty() && (p.tipo == Perturbacion::mata || p.tipo == Perturbacion::saltoYMata);
  return r;
}

std::vector<size_t> sitios(const std::vector<SeenStatement>& vistas, bool todas) {
  std::vector<size_t> r;
  std::set<std::string> vistos;
  for (size_t i = 0; i < vistas.size(); ++i)
    if (todas || vistos.insert(forma(vistas[i])).second) r.push_back(i);
  return r;
}

std::vector<std::string> incumplidas(const Escenario& e, const Desenlace& base, const Desenlace& d, bool holgura) {
  std::vector<std::string> r = d.faltas;
  for (const auto& g : e.guiones) {
    const std::string& k = g.first;
    const std::string& a = d.avisos.at(k);
    const std::string& b = base.avisos.at(k);
    int pendientes = 0;
    int salidas = 0;
    for (char ch : a) {
      if (ch == 'E') {
        if (pendientes++ == 0) ++salidas;
        continue;
      }
      if (pendientes == 0) r.push_back(k + ": a RECOVER with no ERROR before it (" + a + ")");
      pendientes = 0;
    }
    const auto cuenta = [](const std::string& s, char ch) { return int(std::count(s.begin(), s.end(), ch)); };
    if (holgura || (d.matado && e.perdidaAlMatar.count(k) != 0)) {
      // One outage's ERROR again, or its RECOVER not sent: the named loss.
      // With a renotification period, the ERRORs of an outage follow the
      // time it lasted for the controller: renotifications that fell due
      // while their order could not go are one order. Its outages count.
      const auto cerca = [](int x, int y) { return x >= y - 1 && x <= y + 1; };
      const int salidasBase = cuenta(b, 'R') + (b.empty() || b.back() == 'R' ? 0 : 1);
      const bool errores = e.renotificacion == 0 ? cerca(cuenta(a, 'E'), cuenta(b, 'E')) : cerca(salidas, salidasBase);
      if (!errores || !cerca(cuenta(a, 'R'), cuenta(b, 'R')) ||
          !cerca(d.filas.at(k), base.filas.at(k)) || d.abiertas.at(k) != base.abiertas.at(k))
        r.push_back(k + ": orders " + a + ", without faults " + b + "; beyond the named losses");
      continue;
    }
    if (cuenta(a, 'R') != cuenta(b, 'R'))
      r.push_back(k + ": RECOVER orders " + a + ", without faults " + b);
    if (e.renotificacion == 0 ? cuenta(a, 'E') != cuenta(b, 'E')
                              : salidas != cuenta(b, 'R') + (b.empty() || b.back() == 'R' ? 0 : 1))
      r.push_back(k + ": ERROR orders " + a + ", without faults " + b);
    const int filas = d.filas.at(k), filasBase = base.filas.at(k);
    if (d.pasoAdelante ? filas > filasBase : filas != filasBase)
      r.push_back(k + ": " + std::to_string(filas) + " rows, without faults " + std::to_string(filasBase));
    if (d.abiertas.at(k) != base.abiertas.at(k))
      r.push_back(k + ": " + std::to_string(d.abiertas.at(k)) + " open rows, without faults " +
                  std::to_string(base.abiertas.at(k)));
  }
  return r;
}

namespace {

void filaAnterior(Corrida& c, const std::string& tipo, bool abierta, bool conError) {
  c.status.exec("INSERT INTO alarma (timeCreacion, tipo, valor, timeAck, timeRecover, valorRecover, flapping, valorSNMP) "
                "VALUES (1699990000, '" + tipo + "', '" + tipo + " mal', NULL, " + (abierta ? "0" : "1699990100") +
                ", '" + (abierta ? "" : tipo + " bien") + "', 0, '" + tipo + "#1')");
  if (conError)
    c.status.exec("INSERT INTO ordenSms (telefono, texto, timeCreacion, timeModificacion, estado, numIntentosRealizados) "
                  "VALUES ('600111222', 'ERROR. " + tipo + ": " + tipo + " mal', 1699990005, 1699990005, 0, 0)");
}

void reinicia(Corrida& c) {
  c.muertos.push_back(std::move(c.ctl));
  c.ctl = c.arranca();
}

Escenario escenario(const char* nombre, std::vector<std::pair<std::string, std::string>> guiones,
                    int renotificacion = 0, std::function<void(Corrida&)> prepara = nullptr,
                    std::map<int, std::function<void(Corrida&)>> antesDelCiclo = {},
                    std::set<std::string> perdidaAlMatar = {}) {
  Escenario e;
  e.nombre = nombre;
  e.guiones = std::move(guiones);
  e.renotificacion = renotificacion;
  e.prepara = std::move(prepara);
  e.antesDelCiclo = std::move(antesDelCiclo);
  e.perdidaAlMatar = std::move(perdidaAlMatar);
  return e;
}

std::function<void(Corrida&)> ajusta(const char* nombre, const char* valor) {
  return [nombre, valor](Corrida& c) { c.ajuste(nombre, valor); };
}

}  // namespace

const std::vector<Escenario>& escenarios() {
  static const std::vector<Escenario> lista = {
      escenario("OneOutage", {{"temperatura", ".XXX."}}),
      escenario("TwoOutagesOfOneKind", {{"temperatura", ".XX....XX."}}),
      escenario("AnOutageAcrossARestart", {{"temperatura", ".XXXX."}}, 0, nullptr, {{3, reinicia}}),
      escenario("ARowLeftOpenByAnEarlierRun", {{"temperatura", "."}, {"nummodulos", "XX."}}, 0,
                [](Corrida& c) {
                  filaAnterior(c, "temperatura", true, true);
                  filaAnterior(c, "nummodulos", true, true);
                }),
      escenario("ARenotification", {{"temperatura", ".XXXXXXX."}}, 25),
      escenario("SmsSwitchedOffAndOn", {{"temperatura", ".XXX.....XX."}}, 0, nullptr,
                {{3, ajusta("vigil_enablesms", "0")}, {6, ajusta("vigil_enablesms", "1")}}),
      escenario("ADisabledKind", {{"temperatura", ".XXXXXX."}, {"cam", "...XX."}}, 0, nullptr,
                {{2, ajusta("vigil_enabletemperatura", "0")}, {5, ajusta("vigil_enabletemperatura", "1")}},
                {"temperatura"}),
      // The ERROR held (ordenSms refuses inserts) while the clock is set
      // back an hour: it goes in earlier than its row, and the row's time
      // comes down with it in one transaction.
      escenario("AnErrorHeldWhileTheClockIsSetBack", {{"temperatura", ".XXXXX."}}, 0,
                [](Corrida& c) {
                  c.status.exec("CREATE TRIGGER lleno BEFORE INSERT ON ordenSms BEGIN "
                                "SELECT RAISE(ABORT, 'disk full'); END");
                },
                {{3,
                  [](Corrida& c) {
                    c.status.exec("DROP TRIGGER lleno");
                    c.reloj.stepWall(-3600);
                  }}}),
      escenario("NummodulosAndNivelsalida", {{"nummodulos", ".XXX."}, {"nivelsalida", "..XXX."}}),
      escenario("HeartbeatAndSvc", {{"heartbeat", "X....X.."}, {"svc", ".XXX."}}, 0, nullptr, {},
                {"heartbeat", "svc"}),
  };
  return lista;
}

}  // namespace vigiltest
