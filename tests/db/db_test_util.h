// Helpers of the database layer tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/tSqlite2parent.h"

namespace dbtest {

// `text` as an SQL literal, quotes doubled; NULL for none.
inline std::string literal(const std::optional<std::string>& text) {
  if (!text) return "NULL";
  std::string out = "'";
  for (char c : *text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The text of a wrapper pointer: nullopt for a missing wrapper or NULL.
inline std::optional<std::string> text(const norvadb::tSqlite2parent* w) {
  if (w == nullptr || w->texto == nullptr) return std::nullopt;
  return std::string(w->texto);
}

// Owns the vector that doSelect returns, with its rows.
template <class R>
struct Rows {
  explicit Rows(std::vector<R*>* v) : rows(v) {}
  ~Rows() {
    if (rows == nullptr) return;
    for (R* r : *rows) delete r;
    delete rows;
  }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  size_t size() const { return rows != nullptr ? rows->size() : 0; }
  R& operator[](size_t i) { return *(*rows)[i]; }
  std::vector<R*>* rows;
};

// Runs `f` and returns what it wrote to the standard error, line by line.
template <class F>
std::vector<std::string> stderrLines(F&& f) {
  testing::internal::CaptureStderr();
  f();
  std::istringstream in(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace dbtest
