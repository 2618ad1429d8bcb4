/*
 * Keeps one zone's two offsets and its change instant in memory and mirrors them to the zone's
 * file through the zonefile helpers. init reads the file once, set writes it only when a value
 * changes, and getOffsetTimezone works from memory alone. A file changed by another program is
 * therefore seen only after a new init.
 */
#include "zeltimezone.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <syslog.h>

#include "sys/files.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "zone_file.h"

namespace norva {

namespace {
// The zone as it may appear in a log line: unprintable bytes escaped.
std::string printable(const std::string& name, uint8_t index) {
  // Bytes outside printable ASCII, and '"' and '\\', become \xNN. For example, the name a"b with
  // index 1 logs as "a\x22b" index 1.
  std::string out = "\"";
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\" index " + std::to_string(index);
}
}  // namespace

tzeltimezone::tzeltimezone() : index(0), offsetBefore(0), offsetAfter(0), changeTime(0) {}

tzeltimezone::~tzeltimezone() = default;

std::string tzeltimezone::getPathName() const { return zonefile::pathName(name, index); }

void tzeltimezone::init(std::string zoneName, uint8_t zoneIndex) {
  name = std::move(zoneName);
  index = zoneIndex;
  // The check runs before any path is built, so a refused zone never reaches the file system.
  if (!zonefile::validZone(name, index)) {
    SYS_LOG(LOG_ERR, "Invalid time zone " << printable(name, index) << ", file not read");
    return;
  }
  std::string text;
  // A file that cannot be opened returns without logging and keeps the previous values.
  if (!zonefile::readSmall(sys::path(getPathName()), text)) return;
  // The array is seeded with the current values, so the fields that parse leaves untouched keep
  // them.
  long values[3] = {offsetBefore, offsetAfter, changeTime};
  zonefile::parse(text, values);
  offsetBefore = values[0];
  offsetAfter = values[1];
  changeTime = values[2];
}

void tzeltimezone::set(long before, long after, long change) {
  if (before == offsetBefore && after == offsetAfter && change == changeTime) return;
  // The values are stored before the zone is checked, so an invalid zone still changes what
  // getOffsetTimezone returns.
  offsetBefore = before;
  offsetAfter = after;
  changeTime = change;
  if (!zonefile::validZone(name, index)) {
    SYS_LOG(LOG_ERR, "Invalid time zone " << printable(name, index) << ", file not written");
    return;
  }
  const std::string path = sys::path(getPathName());
  if (!sys::writeWholeFile(path, zonefile::format(offsetBefore, offsetAfter, changeTime), 0644))
    SYS_LOG(LOG_ERR, "Error writing time zone file " << path << ": " << std::strerror(errno));
}

long tzeltimezone::getOffsetTimezone(long t) const {
  // At t == changeTime the offset after the change already applies.
  long minutes = changeTime <= t ? offsetAfter : offsetBefore;
  long seconds = 0;
  // An overflow saturates instead of wrapping. With a 32-bit long, any offset above 35791394
  // minutes returns LONG_MAX.
  if (__builtin_mul_overflow(minutes, 60L, &seconds)) return minutes < 0 ? LONG_MIN : LONG_MAX;
  return seconds;
}

}  // namespace norva
