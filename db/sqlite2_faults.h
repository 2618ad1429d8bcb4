// A seam for tests: a hook that sees each call of db/sqlite2.h that reaches a
// database (every open, every statement text given to sqlite_exec or
// sqlite_get_table) before it runs, and may make it fail with a result code
// instead of running it. The fault loops of the tests use it to fail one
// chosen statement in a chosen way, or every statement after one (what a
// kill there leaves on disk).
//
// The programs never set it: unset, it costs one test of a pointer per call.
//
// A statement failed here does not run. As SQLite does for a statement that
// fails with an I/O error, a full disk or no memory inside a transaction, a
// failure of that kind (SQLITE_IOERR, SQLITE_FULL, SQLITE_NOMEM) given to a
// statement of a connection inside a transaction rolls the transaction back;
// any other code (a lock, a missing table) leaves it open, as a COMMIT that
// meets a lock leaves it.
#pragma once

// One call as the hook sees it.
struct tSentenciaVista {
  const char* fichero = nullptr;  // the database file, as given to sqlite_open
  const char* sql = nullptr;      // the statement text; null for an open
  bool enTransaccion = false;     // the connection is inside a transaction
};

// The hook's answer: codigo SQLITE_OK (0) runs the call; anything else is the
// result code it fails with, and mensaje its error text (null: SQLite's own
// text for the code).
struct tFalloSentencia {
  int codigo = 0;
  const char* mensaje = nullptr;
};

using tGanchoSentencias = tFalloSentencia (*)(void* arg, const tSentenciaVista& vista);

// Sets the hook (null removes it). Not thread-safe: set it while no other
// thread uses the database calls.
void sqlite2_setStatementHook(tGanchoSentencias gancho, void* arg);
