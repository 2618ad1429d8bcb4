// Both edges of the band of channel 1.
#include "lib/banda.h"

int main() {
  if (enBanda(99, 1) || !enBanda(100, 1)) return 1;
  if (!enBanda(199, 1) || enBanda(200, 1)) return 1;
  return 0;
}
