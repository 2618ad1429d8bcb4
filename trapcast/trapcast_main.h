// The SNMP trap sender daemon: command line, the three databases, the
// start-up and the endless cycle.
#pragma once

namespace norva {

// main() of trapcast: the exit status of a run that ends at start-up
// (usage, version, a database that does not open); otherwise it never
// returns.
int trapcastMain(int argc, char** argv);

}  // namespace norva
