// Fixed system paths.
//
// Every fixed path of the system (files under /tmp and /etc, the devices
// /dev/tralun, /dev/rfdetector, /dev/modemgsm and /dev/mem, external programs)
// is reached through sys::path(). In production the environment variable
// HEADEND_ROOT is unset and the path comes back exactly as given. Tests set
// HEADEND_ROOT to a temporary folder, and every fixed path then lies below it
// ("/dev/tralun" becomes "$HEADEND_ROOT/dev/tralun").
#pragma once
#include <string>

namespace sys {

// Name of the environment variable that roots the fixed paths.
constexpr const char* kRootVariable = "HEADEND_ROOT";

// The path to use for the fixed path `fixed` (absolute, as the system names it).
// Paths that are not absolute are returned unchanged.
std::string path(const std::string& fixed);

// The current root ("" in production).
std::string root();

}  // namespace sys
