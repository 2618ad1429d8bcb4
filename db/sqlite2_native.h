// The SQLite 3 connection under an open SQLite 2 handle, for tests and tools
// that observe it (for example the statement trace of the test fixture).
// The system's own code uses only the calls of db/sqlite2.h; the database
// layer also uses the calls below for its transactions and cached selects.
#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/sqlite2.h"

sqlite3* sqlite2_nativeHandle(sqlite* db);

// The errno naming the cause of the last failure of the calls of
// db/sqlite2.h (each failure also sets errno to it as it returns): EBUSY for
// a lock held by another connection, the system's own for a file that cannot
// be opened or read, EINVAL for a statement or a file's content that SQLite
// refuses (not a database, damaged, a missing table).
int sqlite2_failureErrno();
// Whether that last failure was a statement SQLite could not run on the
// file's content (a missing table, a damaged file, not a database), as
// opposed to a lock, a write refused (a constraint, a full disk) or a
// system call.
bool sqlite2_failureUnreadable();

// A number given to each successful sqlite_open, never given twice in a
// process: a reopened file is a different connection even at the same address.
unsigned long long sqlite2_serial(sqlite* db);

// The file change counter of the main database, read from the header
// without a lock or a statement (one read). Every commit that changes the
// file raises it, this connection's own included. false where the header
// cannot be read or holds no counter (a WAL file, an empty file).
bool sqlite2_changeCounter(sqlite* db, long long* contador);

// PRAGMA data_version (one statement, prepared once): a mark that changes
// when another connection commits to the file and stays for this
// connection's own commits; false when it cannot be read (for example a
// lock). Marks are compared only with marks of the same connection.
bool sqlite2_dataVersion(sqlite* db, long long* version);

// Write marks of this connection, so that a kept result can tell whether
// this connection may have changed what it read. The mark is a count raised
// as each statement that may change rows is compiled (before it runs): an
// insert, update or delete raises it for its table (trigger bodies
// included), a rollback (asked for or forced by an error), a schema change
// or a pragma raises it for every table.
long long sqlite2_writeMark(sqlite* db);
// The mark of the last statement that may have changed one of `tablas`
// (names compared without case); a result read when sqlite2_writeMark gave
// m is current for this connection's writes while this stays <= m.
long long sqlite2_lastWrite(sqlite* db, const std::vector<std::string>& tablas);
// While `tablas` is not null, the tables every compiled statement reads are
// added to it (once each); null stops it.
void sqlite2_recordReads(sqlite* db, std::vector<std::string>* tablas);

// True inside an open transaction of this connection.
bool sqlite2_inTransaction(sqlite* db);
