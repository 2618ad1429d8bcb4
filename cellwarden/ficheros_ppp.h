// The PPP daemon's files for the modem line, written only when they cannot
// be opened for reading: its PAP secrets ("/etc/ppp/pap-secrets_server",
// created readable by its owner only) and its line options
// ("/etc/ppp/options.ttyS1"). A name that opens is left as it is, a link to
// a readable file included; a missing file is created through the name (a
// dangling link there is followed), an unreadable one truncated and
// written. Write errors are not reported.
#pragma once

namespace norva {

constexpr const char* kSecretosPap = "/etc/ppp/pap-secrets_server";
constexpr const char* kOpcionesPpp = "/etc/ppp/options.ttyS1";

void escribeFicherosPPP();

}  // namespace norva
