// The GSM modem controller daemon: command line, log levels, the two
// databases, the PPP files, the board's pins, the modem and the endless
// cycle.
#pragma once

namespace norva {

// main() of cellwarden: returns the exit status of a run that ends at
// start-up (usage, version, range error, a database, the pins or the modem
// that cannot be opened); otherwise it runs the cycle until a data call
// replaces the process by the PPP daemon.
int ejecutaCellwarden(int argc, char** argv);

}  // namespace norva
