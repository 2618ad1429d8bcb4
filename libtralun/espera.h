// Waiting for the bus line (internal).
#pragma once

namespace tralun {

// One receive step: 10 ms, shortened by the time scale of whole-program tests
// (HEADEND_TIME_SCALE) but never below 1 ms.
unsigned long pasoEsperaMicros();
// The step for a value of HEADEND_TIME_SCALE (NULL when unset).
unsigned long pasoParaEscala(const char* escala);

// Waits up to `micros` until fd has input. When the line reports an error or
// a hang-up instead of input, the step is slept out so that no caller polls
// in a tight loop.
void esperaEntrada(int fd, unsigned long micros);

// Waits up to `milis` until fd accepts output; false when it does not.
bool esperaSalida(int fd, int milis);

}  // namespace tralun
