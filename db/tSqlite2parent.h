// Column value wrappers: one heap object per column value of a row.
//
// A wrapper holds the value exactly as the database hands it over, as a
// NUL-terminated text that it owns (`texto`), or a null pointer for SQL NULL.
// An integer column differs from a text column only by the class of its
// wrapper and by the constructors that turn numbers into text.
//
// Callers read `texto` directly (as a %Q argument, for a comparison, for a
// decimal conversion) or through getString(); they never change it in place:
// a row's setter replaces the whole wrapper. The row that holds a wrapper owns
// it and deletes it; wrappers are never shared between rows (a row that takes
// a value from another wrapper makes its own copy).
#pragma once
#include <string>

namespace norvadb {

// Wrapper of a text column, and base of the other wrappers.
class tSqlite2parent {
 public:
  // Copies `texto` into a new array of its length plus one; null gives NULL.
  explicit tSqlite2parent(const char* texto = nullptr);
  // Copies the other wrapper's text; NULL stays NULL.
  tSqlite2parent(const tSqlite2parent& otro);
  tSqlite2parent& operator=(const tSqlite2parent&) = delete;
  virtual ~tSqlite2parent();

  // The value as a string; "" for NULL (and for the empty text).
  virtual std::string getString() const;

  // The value, or null for SQL NULL. Owned by the wrapper.
  char* texto;
};

// Wrapper of an integer column: the value is held as its decimal text.
class tSqlite2int : public tSqlite2parent {
 public:
  explicit tSqlite2int(const char* cadena = nullptr) : tSqlite2parent(cadena) {}
  explicit tSqlite2int(const tSqlite2parent& otro) : tSqlite2parent(otro) {}
  tSqlite2int(const tSqlite2int& otro) : tSqlite2parent(otro) {}
  // The value in decimal ("%d"), leading minus for negatives.
  explicit tSqlite2int(int valor);
  // The value in decimal ("%ld").
  explicit tSqlite2int(long valor);
  ~tSqlite2int() override;
};

// Wrapper of a real column. No table of the system has one.
class tSqlite2float : public tSqlite2parent {
 public:
  explicit tSqlite2float(const char* cadena = nullptr) : tSqlite2parent(cadena) {}
  ~tSqlite2float() override;
};

}  // namespace norvadb
