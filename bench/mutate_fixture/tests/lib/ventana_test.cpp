// Checks the lower edge of the window only: the upper one is left open on
// purpose, for the mutation runner to find.
#include "lib/ventana.h"

int main() {
  if (enVentana(9)) return 1;
  if (!enVentana(10)) return 1;
  if (!enVentana(15)) return 1;
  return 0;
}
