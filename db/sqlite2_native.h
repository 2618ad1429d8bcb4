// The SQLite 3 connection under an open SQLite 2 handle, for tests and tools
// that observe it (for example the statement trace of the test fixture).
// The system's own code uses only the calls of db/sqlite2.h.
#pragma once
#include <sqlite3.h>

#include "db/sqlite2.h"

sqlite3* sqlite2_nativeHandle(sqlite* db);
