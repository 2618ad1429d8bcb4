// The modules whose message the sender last saw shown, kept across a
// restart in the same boot in "/tmp/.osd_mostrados" (one address a line,
// emptied at boot with the rest of /tmp), so that a message switched off
// while the sender was down, or before its first pass, still gets its end
// order. Written only when the set changes.
#pragma once
#include <map>
#include <optional>
#include <string>

namespace norva {

constexpr const char* kFicheroMostrados = "/tmp/.osd_mostrados";

// The text of the show map: the addresses whose flag is 1, one a line.
std::string textoMostrados(const std::map<long, long>& mapa);

// The show map of an earlier run (flag 1 for every address read); empty
// when the file is absent or not one of ours (lines that are not a plain
// address are skipped, and so is anything past the first 64 KiB). Nothing
// when the list cannot be read: a folder at its name (which no write can
// replace either) or a file of ours whose read failed.
std::optional<std::map<long, long>> leeMostrados();

// Writes the map when its text differs from `ultimo` (which then holds it).
// False when the text differs and could not be written.
bool guardaMostrados(const std::map<long, long>& mapa, std::string& ultimo);

// Whether the text of a show map names the address.
bool nombraModulo(const std::string& texto, long dir);

}  // namespace norva
