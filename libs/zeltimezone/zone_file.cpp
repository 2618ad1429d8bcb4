/*
 * Builds the zone file's path and content and reads and parses the file, keeping no state of its
 * own. zeltimezone.cpp checks the zone with validZone before it calls pathName, readSmall and
 * parse.
 */
#include "zone_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "sys/integer.h"

namespace norva {
namespace zonefile {

std::string pathName(const std::string& name, uint8_t index) {
  // '0' + index gives a digit only for 0..9, the range validZone enforces.
  return std::string("/etc") + "/" + "zeltimezone" + "_" + name + "_" +
         static_cast<char>('0' + index) + ".zeltz";
}

bool validZone(const std::string& name, uint8_t index) {
  // Any character outside the allowed set, such as '/' or '.', refuses the zone.
  if (index > 9) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string format(long before, long after, long changeTime) {
  return std::to_string(before) + "\n" + std::to_string(after) + "\n" +
         std::to_string(changeTime) + "\n";
}

namespace {
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The whole token as a decimal long (the board's is 32 bits).
bool parseLong(const std::string& token, long& value) {
  const std::optional<long> v = sys::parseIntegerAs<long>(token, sys::IntegerText::Whole);
  if (!v) return false;
  value = *v;
  return true;
}
}  // namespace

size_t parse(const std::string& text, long values[3]) {
  size_t pos = 0;
  size_t count = 0;
  // The loop ends after three values or at the first token that parseLong rejects. For example,
  // "60\n120\n" yields count 2 and leaves values[2] as it was.
  while (count < 3) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    size_t start = pos;
    while (pos < text.size() && !isSpace(text[pos])) ++pos;
    long v = 0;
    if (!parseLong(text.substr(start, pos - start), v)) break;
    values[count++] = v;
  }
  return count;
}

bool readSmall(const std::string& path, std::string& text, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The string is sized to the limit before reading and trimmed afterwards, so a file longer than
  // the limit is cut at 4096 bytes by default.
  text.assign(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, &text[got], limit - got);
    // An interrupted read is retried; end of file or any other error stops the loop and keeps the
    // bytes read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  // Once open succeeded, true is returned even after a read error; the text then holds only the
  // bytes received before it.
  return true;
}

}  // namespace zonefile
}  // namespace norva
