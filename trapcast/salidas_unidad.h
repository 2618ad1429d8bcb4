// The texts of the unit's tools as the status notifications carry them: the
// package tool's report ("ipkg info"), "uname -rv" and "uptime". Pure
// functions of the bytes a tool printed, which are not trusted (any length,
// any byte): every result is bounded and taken from those bytes alone.
#pragma once
#include <optional>
#include <string>

namespace norva {

// "| grep 'Version'": the lines of `salida` that hold "Version", in order,
// each with its line feed (the last one without, when the output ended
// without one).
std::string lineasVersion(const std::string& salida);

// A tool's output as a text: without its last byte (the line feed); nothing
// when the tool printed nothing.
std::optional<std::string> textoDeSalida(const std::string& salida);

// Software version: the text past the 9 bytes of "Version: ", at most 20
// bytes; "not available" when nothing follows them.
std::string versionSoftware(const std::string& texto);

// Kernel version: the text, at most 255 bytes.
std::string versionKernel(const std::string& texto);

// Uptime: the text, at most 80 bytes.
std::string textoUptime(const std::string& texto);

}  // namespace norva
