// The tables a program needs, checked once when it opens a database.
//
// A database file that opens but lacks a table that the program uses is
// the wrong file (a mistyped path, a file of another kind, an empty
// database): the program says so once, at start, in one line at error level
// naming the file and the missing tables, and goes on as it would, each
// statement on such a table then failing with its own error.
#pragma once
#include <string>
#include <vector>

#include "db/sqlite2.h"

namespace norvadb {

// The names among `tablas` missing from `nombres` (compared without case),
// in the order given.
std::vector<std::string> ausentesDe(const std::vector<std::string>& nombres, const std::vector<std::string>& tablas);

// What the file at a path holds, read from the file alone.
enum class tContenidoFichero {
  noEsBase,  // nothing SQLite opens there (missing, unreadable), or not a database
  tablas,    // a database: its tables listed (none for an empty file)
  dudoso,    // opened but its tables not listed (damaged, or written meanwhile)
};

// Lists the tables of the database file at `path` into `nombres` with a read
// that takes no lock and never looks at a journal beside the file. An
// ordinary open would take a journal left at the path for this file's own:
// when it was left by the file that stood there before (a run killed inside
// a write to it), that file's pages would be written into this one, or the
// journal deleted when this one is empty, and the file renamed back later
// would miss it. `error` receives SQLite's text when the file is no database.
tContenidoFichero tablasDelFichero(const std::string& path, std::vector<std::string>& nombres, std::string& error);

// The names among `tablas` that `db` holds no table of (names compared
// without case), in the order given. Empty when the list of tables cannot
// be read (for example while another connection holds the file locked): a
// database that cannot be asked is not reported as wrong.
std::vector<std::string> tablasAusentes(sqlite* db, const std::vector<std::string>& tablas);

// The line for the tables of `path` that are missing:
// "Missing table in database <path>: <t1>, <t2>".
std::string lineaTablasAusentes(const std::string& path, const std::vector<std::string>& ausentes);

// Logs that line at error level, from `funcion`, when `db` lacks one of
// `tablas`; true when none is missing.
bool compruebaTablas(sqlite* db, const std::string& path, const std::vector<std::string>& tablas,
                     const char* funcion);

}  // namespace norvadb
