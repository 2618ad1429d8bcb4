// The RF level controller daemon: command line, log switches, then test
// mode (one detector reading printed every second) or normal mode (one pass
// every 5 s, for ever).
#pragma once

namespace norva {

// main() of sigwatch: 0 after the usage or the version, 1 after a range
// error or when the detector or a database cannot be opened; otherwise it
// runs until the process is killed.
int ejecutaSigwatch(int argc, char** argv);

}  // namespace norva
