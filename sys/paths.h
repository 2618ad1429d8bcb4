// Fixed system paths.
//
// Every fixed path of the system (files under /tmp and /etc, the devices
// /dev/tralun, /dev/rfdetector, /dev/modemgsm and /dev/mem, external programs)
// is reached through sys::path(). In production the environment variable
// HEADEND_ROOT is unset and the path comes back exactly as given. Tests set
// HEADEND_ROOT to a temporary folder, and every fixed path then lies below it
// ("/dev/tralun" becomes "$HEADEND_ROOT/dev/tralun").
//
// The root is read from the environment once, when the program starts, so a
// program that clears its environment later (before it starts another
// program, say) still maps its fixed paths and its external programs.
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

// Replaces the root read at start (trailing '/' dropped; "" for none): for
// in-process tests that root each test in a folder of its own. The
// environment is left as it is.
void setRoot(const std::string& root);

}  // namespace sys
