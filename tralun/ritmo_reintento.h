// When a step of the daemon that failed on the database is tried again,
// without holding back the cycle: after a failure on a lock (another program
// holds the file, it may let go at any moment) at the next look; after a
// failure of another cause (a table missing, a write refused: it lasts until
// someone mends it) once every `periodo` seconds at most, counted on the
// monotonic clock from the last try.
#pragma once
#include <cstdint>

namespace norva_modules {

class tRitmoReintento {
 public:
  explicit tRitmoReintento(uint64_t periodo) : periodo_(periodo) {}

  // The step may be tried now: never tried yet, or its last try met a lock,
  // or `periodo` seconds have passed since that try.
  bool toca() const;
  // The step was tried now and is still to be done; `porBloqueo`: its
  // failure met a lock.
  void intentado(bool porBloqueo);

 private:
  uint64_t periodo_;
  bool intentadoAlgunaVez_ = false;
  bool porBloqueo_ = false;
  uint64_t ultimoIntento_ = 0;  // monotonic seconds
};

}  // namespace norva_modules
