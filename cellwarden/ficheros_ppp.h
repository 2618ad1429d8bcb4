// The PPP daemon's files for the modem line, written only when missing: its
// PAP secrets ("/etc/ppp/pap-secrets_server", readable by its owner only)
// and its line options ("/etc/ppp/options.ttyS1"). An existing file is left
// as it is; a link at the name is replaced by the file, never followed. Each
// file is written whole with its mode (sys::writeWholeFile); write errors
// are not reported.
#pragma once

namespace norva {

constexpr const char* kSecretosPap = "/etc/ppp/pap-secrets_server";
constexpr const char* kOpcionesPpp = "/etc/ppp/options.ttyS1";

void escribeFicherosPPP();

}  // namespace norva
