// Waiting for the bus line (internal).
#pragma once

namespace tralun {

// One receive step: 10 ms (nominal; the clock seam shortens it in
// whole-program tests and lets a fake clock run it without waiting).
constexpr unsigned long kPasoEsperaMicros = 10000;

// Waits up to `micros` until fd has input, through the clock seam. When the
// line reports an error or a hang-up instead of input, the step is slept out
// so that no caller polls in a tight loop.
void esperaEntrada(int fd, unsigned long micros);

// Waits up to `milis` until fd accepts output; false when it does not.
bool esperaSalida(int fd, int milis);

}  // namespace tralun
