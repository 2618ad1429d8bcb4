// Automatic gain control: keeps each module's level inside its window by
// queueing changes of its attenuation variable ("atte").
//
// Per reading: hold-off of 15 s after every order decision; a level inside
// (or almost inside: within half of the half-width from a bound) resets the
// counters; a level outside must stay outside for 3 readings and 15 s
// before anything is queued; the step grows with the distance; one waiting
// change per module; after more than 10 decisions without an inside
// reading the module is left alone for 600 s or until the window changes.
#pragma once
#include "sigwatch/contexto.h"

namespace norva {

// Deviation from the window in percent of its half-width: 0 inside, 100 at
// one half-width outside. Computed in 64 bits; the window must have
// lower < upper.
double desviacionCAG(int nivel, int cagMin, int cagMax);

// `factor` +1: a level below the window raises the variable; -1 lowers it.
void doCAGmodulo(tSigwatch& sw, int dir, int nivel, int tipoCanal, int factor);

}  // namespace norva
