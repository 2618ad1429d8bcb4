// Name, content and storage of the zone offset files (internal).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace norva {
namespace zonefile {

// Logical path of the file of zone `name` with sub-zone `index`.
std::string pathName(const std::string& name, uint8_t index);

// True when the zone may name a file: `name` made only of ASCII letters,
// digits, '_' and '-', and `index` 0..9.
bool validZone(const std::string& name, uint8_t index);

// The file content: the three values, each on its own line.
std::string format(long before, long after, long changeTime);

// Parses up to three whitespace-separated decimal integers from `text` into
// values[0..2], stopping at the first token that is missing or not a whole
// decimal number in the range of long. Returns how many were parsed; the
// values after them are not touched.
size_t parse(const std::string& text, long values[3]);

// Reads the start of a small text file (at most `limit` bytes).
bool readSmall(const std::string& path, std::string& text, size_t limit = 4096);

}  // namespace zonefile
}  // namespace norva
