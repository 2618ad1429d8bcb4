// The SQLite 3 connection under an open SQLite 2 handle, for tests and tools
// that observe it (for example the statement trace of the test fixture).
// The system's own code uses only the calls of db/sqlite2.h; the database
// layer also uses the calls below for its transactions and cached selects.
#pragma once
#include <sqlite3.h>

#include "db/sqlite2.h"

sqlite3* sqlite2_nativeHandle(sqlite* db);

// A number given to each successful sqlite_open, never given twice in a
// process: a reopened file is a different connection even at the same address.
unsigned long long sqlite2_serial(sqlite* db);

// A mark that changes when another connection commits to the file: the
// file change counter read from the header without a lock (one read, no
// statement), or where that cannot be read (a WAL file, an empty file)
// PRAGMA data_version; false when neither can be read (for example a lock).
// Marks are compared only with marks of the same connection.
bool sqlite2_dataVersion(sqlite* db, long long* version);

// Rows this connection has inserted, updated or deleted since it opened.
long long sqlite2_totalChanges(sqlite* db);

// True inside an open transaction of this connection.
bool sqlite2_inTransaction(sqlite* db);
