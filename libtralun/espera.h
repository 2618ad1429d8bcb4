// Waiting for the bus line (internal).
#pragma once
#include <cstdint>

namespace tralun {

// One receive step: 10 ms, the unit of a receive timeout (nominal; the clock
// seam shortens it in whole-program tests and lets a fake clock run it
// without waiting).
constexpr unsigned long kPasoEsperaMicros = 10000;

// Waits up to `micros` until fd has input, through the clock seam; true when
// input came, false when the wait ran out. When the line reports an error or
// a hang-up instead of input, the wait is slept out (and false returned) so
// that no caller polls in a tight loop.
bool esperaEntrada(int fd, uint64_t micros);

// The clock seam's monotonic reading in microseconds: the clock of every
// timeout of an exchange, which a step of the system clock (the scheduler
// sets it from a module) neither cuts short nor stretches.
uint64_t microsMonotonicos();

// Waits up to `milis` until fd accepts output; false when it does not.
bool esperaSalida(int fd, int milis);

}  // namespace tralun
