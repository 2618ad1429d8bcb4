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
// perror (which adds the text of the current errno) and then released.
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

}  // namespace norvadb
