// The SQLite 2 calls that the system's code uses, over the SQLite 3 library.
//
// The database files are SQLite 3 files; the calls keep the SQLite 2
// behaviour that the table operations rely on:
//  - no busy timeout: a statement that meets another connection's lock fails
//    at once with SQLITE_BUSY ("database is locked"), and the caller's
//    attempt scheme retries it;
//  - sqlite_open never creates a file: a missing file is refused at open
//    ("unable to open database file"), so a mistyped path never becomes an
//    empty database that a program then runs on;
//  - sqlite_open reads the file at once, so a file that is not a database is
//    refused at open (SQLite 3 alone would only fail at the first statement);
//    a file that another connection holds locked still opens;
//  - sqlite_mprintf/sqlite_vmprintf quote with %Q (SQL literal in single
//    quotes, quotes doubled, NULL for a null pointer) and %q (quotes doubled,
//    no surrounding quotes);
//  - results come back as text, NULL as a null pointer; result codes have the
//    SQLite 2 values;
//  - with HEADEND_DB_NOSYNC=1 in the environment (set by tests that run
//    whole programs, never in production) a connection does not wait for the
//    disk at each commit (synchronous OFF): a killed process still loses
//    nothing, and the tests' pace does not follow a busy disk's.
// Every text these calls allocate (error messages, formatted statements) is
// released with sqlite_freemem; result tables with sqlite_free_table.
#pragma once
#include <cstdarg>

#ifndef SQLITE_OK
#define SQLITE_OK 0
#define SQLITE_ERROR 1
#define SQLITE_INTERNAL 2
#define SQLITE_PERM 3
#define SQLITE_ABORT 4
#define SQLITE_BUSY 5
#define SQLITE_LOCKED 6
#define SQLITE_NOMEM 7
#define SQLITE_READONLY 8
#define SQLITE_INTERRUPT 9
#define SQLITE_IOERR 10
#define SQLITE_CORRUPT 11
#define SQLITE_NOTFOUND 12
#define SQLITE_FULL 13
#define SQLITE_CANTOPEN 14
#define SQLITE_PROTOCOL 15
#define SQLITE_EMPTY 16
#define SQLITE_SCHEMA 17
#define SQLITE_TOOBIG 18
#define SQLITE_CONSTRAINT 19
#define SQLITE_MISMATCH 20
#define SQLITE_MISUSE 21
#define SQLITE_NOLFS 22
#define SQLITE_AUTH 23
#define SQLITE_FORMAT 24
#define SQLITE_RANGE 25
#define SQLITE_NOTADB 26
#define SQLITE_ROW 100
#define SQLITE_DONE 101
#endif

extern "C" {

// An open database.
typedef struct sqlite sqlite;

// Called once per result row of sqlite_exec: (argument, column count,
// values, column names); a non-zero result aborts the statement.
typedef int (*sqlite_callback)(void*, int, char**, char**);

// Opens the existing database file `filename` for reading and writing (a
// missing file is not created; an empty file is an empty database). `mode` is
// unused. Null on failure, with *errmsg (when errmsg is not null) set to a
// message to release with sqlite_freemem.
sqlite* sqlite_open(const char* filename, int mode, char** errmsg);
void sqlite_close(sqlite* db);

// Runs the statements of `sql`. On failure *errmsg (when not null) receives
// the message, to release with sqlite_freemem.
int sqlite_exec(sqlite* db, const char* sql, sqlite_callback callback, void* arg, char** errmsg);

// Runs `sql` and returns its rows in one flat table of texts: the first
// *ncolumn entries are the column names, then *nrow rows of *ncolumn values
// each (a null pointer for NULL). A result without rows has no column names
// either (*nrow and *ncolumn 0).
// A lone select (one SELECT statement, nothing after it) is kept compiled on
// its connection, for the last eight such texts: run again, it is not
// compiled again, and it sees every change a new one would (a changed table
// layout compiles it again). Anything else is compiled at every call.
int sqlite_get_table(sqlite* db, const char* sql, char*** result, int* nrow, int* ncolumn,
                     char** errmsg);
void sqlite_free_table(char** result);

char* sqlite_mprintf(const char* format, ...);
char* sqlite_vmprintf(const char* format, va_list args);
void sqlite_freemem(void* p);

// Row id of the last successful insert on this connection.
long long sqlite_last_insert_rowid(sqlite* db);
// Rows changed by the last insert, update or delete that ran on this
// connection (0 when it matched none).
int sqlite_changes(sqlite* db);

}  // extern "C"
