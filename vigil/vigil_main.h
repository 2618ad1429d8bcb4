// The alarm controller daemon: command line, log levels, the three
// databases, the controller and its endless cycle.
#pragma once
#include "vigil/tabla_checkers.h"

namespace norva {

// main() of vigil with the checkers of `tabla`: returns the exit status of
// a run that ends at start-up (usage, version, range error, a database that
// does not open); otherwise it runs the controller's cycle for ever.
int ejecutaVigil(int argc, char** argv, const tTablaCheckers& tabla);

}  // namespace norva
