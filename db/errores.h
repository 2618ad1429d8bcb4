// Where the table operations write their error lines.
//
// Two styles, chosen once per process at start (setErrorStyle):
//  - ErrorStyle::Stderr (the default; main daemon, scheduler, RF level
//    controller, SNMP trap sender): each line goes to the standard error
//    stream as "[ERROR_DB]" + operation + ": " + text and a newline;
//  - ErrorStyle::Syslog (alarm controller, PPV service, GSM modem controller,
//    OSD sender): each line is one syslog record at error level,
//    operation + ": " + text, without the tag.
// In both styles the SQLite message of a failed attempt is also passed to
// perror and then released; perror then names that failure's own cause
// (perrorSqlite), never an errno an unrelated call left.
#pragma once
#include <string>

namespace norvadb {

enum class ErrorStyle { Stderr, Syslog };

void setErrorStyle(ErrorStyle style);
ErrorStyle errorStyle();

// One error line of the operation `operacion`.
void escribeError(const char* operacion, const std::string& texto);

// One error line holding `texto` alone: no tag, no operation name.
void escribeErrorSimple(const std::string& texto);

// The SQLite message of a failed attempt (null: nothing): a second line of
// `operacion`, then perror, then sqlite_freemem. With `soloPerror` there is
// no second line.
void escribeMensajeSqlite(const char* operacion, char* mensaje, bool soloPerror = false);

// perror of a message of the SQLite calls, with errno set first to the cause
// of the failure that gave it (the last failure of those calls).
void perrorSqlite(const char* mensaje);

// True when the last failure of the SQLite calls was a lock that another
// connection holds: the database is busy, not broken, and a later attempt
// may pass.
bool falloPorBloqueo();

// True when the last failure of the SQLite calls was a table or file that
// cannot be read at all (missing table, damaged file, not a database): no
// later attempt on that table passes until it is mended. A lock or a write
// refused (a trigger, a full disk) is not.
bool falloPorTablaIlegible();

}  // namespace norvadb
