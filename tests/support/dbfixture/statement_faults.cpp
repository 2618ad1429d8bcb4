#include "statement_faults.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

StatementFaults* instalada = nullptr;

std::string mayusculas(const std::string& s) {
  std::string r = s;
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return r;
}

// The words of `sql` in upper case, quotes and punctuation as separators.
std::vector<std::string> palabras(const std::string& sql) {
  std::vector<std::string> r;
  std::string w;
  for (char c : sql) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      w += char(std::toupper(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      r.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) r.push_back(w);
  return r;
}

// The message text handed back with a failure; it must outlive the hook's
// return until the database layer copies it.
std::string& textoFallo() {
  static std::string t;
  return t;
}

}  // namespace

const char* faultName(Fault f) {
  switch (f) {
    case Fault::WriteRefused: return "write refused";
    case Fault::TableAway: return "table away";
    case Fault::Held: return "held";
    case Fault::IoError: return "I/O error";
    case Fault::CommitFails: return "commit fails";
  }
  return "?";
}

bool writes(const std::string& sql) {
  const std::vector<std::string> w = palabras(sql);
  for (size_t i = 0; i < w.size(); ++i) {
    const std::string& p = w[i];
    if (p == "INSERT" || p == "UPDATE" || p == "DELETE" || p == "REPLACE" || p == "CREATE" || p == "DROP" ||
        p == "ALTER")
      return true;
    if (p == "BEGIN" && i + 1 < w.size() && (w[i + 1] == "IMMEDIATE" || w[i + 1] == "EXCLUSIVE")) return true;
  }
  return false;
}

std::string tableOf(const std::string& sql) {
  const std::vector<std::string> w = palabras(sql);
  // The table's own spelling: find the word again in the original text.
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    if (w[i] == "FROM" || w[i] == "INTO" || w[i] == "UPDATE" || w[i] == "TABLE") {
      const std::string buscada = w[i + 1];
      const std::string alta = mayusculas(sql);
      const size_t pos = alta.find(buscada, alta.find(w[i]) + w[i].size());
      return pos == std::string::npos ? buscada : sql.substr(pos, buscada.size());
    }
  }
  return "";
}

tFalloSentencia resultUnder(Fault f, const SeenStatement& s) {
  tFalloSentencia r;
  const std::string alta = mayusculas(s.sql);
  // A rollback never waits for a lock nor needs a table: it gives up the
  // transaction's own locks, and SQLite does not refuse it for another
  // connection's hold. Only a failing disk touches it.
  if (f != Fault::IoError && alta.rfind("ROLLBACK", 0) == 0) return r;
  const bool esCommit = alta.rfind("COMMIT", 0) == 0 || alta.rfind("END", 0) == 0;
  switch (f) {
    case Fault::WriteRefused:
      // A write transaction's COMMIT holds no more than its BEGIN did: the
      // refusal meets the BEGIN IMMEDIATE or the lone write.
      if (s.sql.empty() || !writes(s.sql)) return r;
      r.codigo = SQLITE_BUSY;
      r.mensaje = "database is locked";
      return r;
    case Fault::TableAway: {
      const std::string t = tableOf(s.sql);
      if (t.empty()) return r;
      textoFallo() = "no such table: " + t;
      r.codigo = SQLITE_ERROR;
      r.mensaje = textoFallo().c_str();
      return r;
    }
    case Fault::Held:
      r.codigo = SQLITE_BUSY;
      r.mensaje = "database is locked";
      return r;
    case Fault::IoError:
      r.codigo = SQLITE_IOERR;
      r.mensaje = "disk I/O error";
      return r;
    case Fault::CommitFails:
      if (!esCommit) return r;
      r.codigo = SQLITE_BUSY;
      r.mensaje = "database is locked";
      return r;
  }
  return r;
}

StatementFaults::StatementFaults() {
  if (instalada != nullptr) throw std::logic_error("only one StatementFaults at a time");
  instalada = this;
  sqlite2_setStatementHook(&StatementFaults::hook, this);
}

StatementFaults::~StatementFaults() {
  sqlite2_setStatementHook(nullptr, nullptr);
  instalada = nullptr;
}

void StatementFaults::reset(std::function<tFalloSentencia(size_t, const SeenStatement&)> r) {
  seen_.clear();
  failed_ = 0;
  rule_ = std::move(r);
}

void StatementFaults::record() { reset(nullptr); }

void StatementFaults::clear() { rule_ = nullptr; }

void StatementFaults::failAt(size_t n, Fault f) {
  reset([n, f](size_t i, const SeenStatement& s) { return i == n ? resultUnder(f, s) : tFalloSentencia{}; });
}

void StatementFaults::failWhile(size_t n, Fault f, std::function<bool()> active, const std::string& fileSubstring) {
  reset([n, f, active = std::move(active), fileSubstring](size_t i, const SeenStatement& s) {
    if (i < n || (!fileSubstring.empty() && s.file.find(fileSubstring) == std::string::npos) || !active())
      return tFalloSentencia{};
    return resultUnder(f, s);
  });
}

void StatementFaults::killAt(size_t n) {
  reset([n](size_t i, const SeenStatement& s) {
    return i >= n ? resultUnder(Fault::IoError, s) : tFalloSentencia{};
  });
}

void StatementFaults::rule(std::function<tFalloSentencia(size_t, const SeenStatement&)> r) { reset(std::move(r)); }

tFalloSentencia StatementFaults::hook(void* self, const tSentenciaVista& v) {
  auto* f = static_cast<StatementFaults*>(self);
  SeenStatement s;
  s.file = v.fichero != nullptr ? v.fichero : "";
  s.sql = v.sql != nullptr ? v.sql : "";
  s.inTransaction = v.enTransaccion;
  const size_t i = f->seen_.size();
  f->seen_.push_back(s);
  tFalloSentencia r = f->rule_ ? f->rule_(i, s) : tFalloSentencia{};
  if (r.codigo != SQLITE_OK) ++f->failed_;
  return r;
}

}  // namespace testsupport
