// Time-zone offset of one zone, shared between programs through a small file.
//
// A zone (name and sub-zone index, taken by the callers from the
// configuration keys `codtimezone` and `subtimezone`) has one local-time
// offset before a change instant and another from that instant on. The
// main daemon stores the values that a module reports (set); the daemons
// read them at start (init) and turn a UTC instant into a local offset
// (getOffsetTimezone).
//
// File: "/etc/zeltimezone_<name>_<index digit>.zeltz" holding three decimal
// integers, one per line: offset before (minutes), offset after (minutes),
// change instant (seconds since 1970 UTC).
//
// Only zone names made of letters, digits, '_' and '-' with an index 0..9
// reach the file system: any other zone is neither read nor written, and the
// refusal is logged. A file that is missing, short or holds a token that is
// not a decimal number leaves the unread fields (and all after them) at
// their previous values. The file is replaced as a whole (temporary file in
// the same folder, then renamed), so a reader never finds it half written.
#pragma once
#include <cstdint>
#include <string>

#define ZELTIMEZONE_API __attribute__((visibility("default")))

namespace norva {

class ZELTIMEZONE_API tzeltimezone {
 public:
  // Empty name, index 0, all three numbers 0.
  tzeltimezone();
  ~tzeltimezone();

  // The zone's file path ("/etc/zeltimezone_ESP_1.zeltz" for ESP and 1).
  std::string getPathName() const;

  // Stores the zone, then loads the three numbers from its file.
  void init(std::string name, uint8_t index);

  // Stores the three values and rewrites the zone's file, unless all three
  // equal the stored ones (then nothing at all happens).
  void set(long before, long after, long changeTime);

  // Seconds to add to UTC at instant t: the offset after the change when
  // changeTime <= t, else the offset before it (minutes times 60).
  long getOffsetTimezone(long t) const;

 private:
  std::string name;
  uint8_t index;
  long offsetBefore;
  long offsetAfter;
  long changeTime;
};

}  // namespace norva
