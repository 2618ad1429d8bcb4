#include "sys/setting_number.h"

#include <map>
#include <mutex>
#include <optional>

#include "sys/integer.h"
#include "sys/log.h"

namespace sys {

namespace {

std::mutex mutex;
std::map<std::string, std::string>& told() {
  static std::map<std::string, std::string> m;  // setting -> bad text last told
  return m;
}

// Bad values told and not yet read in range again: more than this many
// start the count afresh, so a table full of them cannot grow the memory.
constexpr size_t kMaximoRecordados = 1024;

// `key` names what is remembered: a setting, or a column and its text.
std::optional<int64_t> lee(const char* function, const std::string& key, const std::string& label, const char* text,
                           int64_t lowest, int64_t highest, const std::string& outcome) {
  if (text == nullptr) return 0;
  const std::optional<int64_t> v = parseLeadingIntegerIn(text, lowest, highest);
  std::lock_guard<std::mutex> lock(mutex);
  if (v) {
    if (!told().empty()) told().erase(key);
    return v;
  }
  if (told().size() >= kMaximoRecordados) told().clear();
  auto [it, fresh] = told().emplace(key, text);
  if (fresh || it->second != text) {
    it->second = text;
    log(LOG_WARNING, function, "Value out of range " + label + ": '" + text + "', " + outcome);
  }
  return std::nullopt;
}

}  // namespace

int64_t settingNumber(const char* function, const std::string& name, const char* text, int64_t lowest,
                      int64_t highest, int64_t fallback) {
  return lee(function, name, "for " + name, text, lowest, highest, std::to_string(fallback) + " used")
      .value_or(fallback);
}

int64_t cellNumber(const char* function, const std::string& column, const char* text, int64_t lowest,
                   int64_t highest, int64_t fallback) {
  // A cell in range has nothing to forget (each bad text is remembered on
  // its own): no lock, no key, as the checkers read every cell of a table.
  if (text == nullptr) return 0;
  if (const std::optional<int64_t> v = parseLeadingIntegerIn(text, lowest, highest)) return *v;
  const std::string key = column + '\0' + text;
  return lee(function, key, "in " + column, text, lowest, highest, std::to_string(fallback) + " used")
      .value_or(fallback);
}

std::optional<int64_t> cellNumberInRange(const char* function, const std::string& column, const char* text,
                                         int64_t lowest, int64_t highest) {
  if (text == nullptr) return 0;
  if (const std::optional<int64_t> v = parseLeadingIntegerIn(text, lowest, highest)) return v;
  const std::string key = column + '\0' + text;
  return lee(function, key, "in " + column, text, lowest, highest, "ignored");
}

std::optional<int64_t> settingNumberInRange(const char* function, const std::string& name, const char* text,
                                            int64_t lowest, int64_t highest) {
  return lee(function, name, "for " + name, text, lowest, highest, "ignored");
}

void forgetSettingNotices() {
  std::lock_guard<std::mutex> lock(mutex);
  told().clear();
}

}  // namespace sys
