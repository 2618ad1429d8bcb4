/*
 * Checks whether a level falls in a channel's 100-wide band of levels.
 */
#include "lib/banda.h"

bool enBanda(int nivel, int canal) {
  // Example: channel 2 accepts levels 200 through 299.
  return nivel >= canal * 100 &&
         nivel < canal * 100 +
                     100;
}

int centro() {
  return 15;
}
