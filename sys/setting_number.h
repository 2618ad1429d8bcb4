// Numbers of settings and rows read from databases, files and command output.
//
// A value is read as strtol reads it in base 10; NULL, '' and text without
// digits read 0. Its user names the range the value is used in (so that the
// scaling and differences it does cannot overflow): a value outside the
// range, also one beyond 64 bits, reads as the fallback chosen for that
// setting, and one warning line tells it the first time the text is seen,
// not at every pass. Once the setting reads in range again, a later bad
// value is told again.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sys {

// The value of setting `name` from `text` (may be NULL); `function` names
// the reader in the log line
// "<function>: Value out of range for <name>: '<text>', <fallback> used".
int64_t settingNumber(const char* function, const std::string& name, const char* text, int64_t lowest,
                      int64_t highest, int64_t fallback);

// The same reading for a value that has no fallback and whose user skips
// what it is for: nothing when out of range, told once with
// "<function>: Value out of range for <name>: '<text>', ignored".
std::optional<int64_t> settingNumberInRange(const char* function, const std::string& name, const char* text,
                                            int64_t lowest, int64_t highest);

// The same reading for a cell of a table with many rows: each bad text of
// `column` is told once, "<function>: Value out of range in <column>:
// '<text>', <fallback> used".
int64_t cellNumber(const char* function, const std::string& column, const char* text, int64_t lowest,
                   int64_t highest, int64_t fallback);

// The cell's number, or nothing (told once per text, "..., ignored") when
// it does not fit: for a value whose row its user skips.
std::optional<int64_t> cellNumberInRange(const char* function, const std::string& column, const char* text,
                                         int64_t lowest, int64_t highest);

// Forgets which bad values were told (tests start each case afresh).
void forgetSettingNotices();

}  // namespace sys
