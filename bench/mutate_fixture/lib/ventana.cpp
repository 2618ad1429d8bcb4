/*
 * Checks whether a level lies in the inclusive window from 10 to 20.
 */
#include "lib/ventana.h"

bool enVentana(int nivel) {
  if (nivel < 10) return false;
  if (nivel > 20) return false;
  return true;
}
