// Runs of complete NIT sections as the headend stores them (a module's
// answer, a list file under "/NIT_files/", a network's own NIT): sections
// back to back, as on the wire; the first section's last_section_number + 1
// tells how many there are.
#pragma once
#include <cstddef>
#include <cstdint>

namespace norva_modules {

// The bytes of the sections the run announces, or 0 when the run is
// malformed: shorter than a section header, or a section cut short or too
// short to hold its header and CRC. Bytes after the announced sections are
// not counted.
size_t longitudRunNIT(const uint8_t* datos, size_t n);

// Rewrites, in place, every announced section as NIT other (table_id 0x41)
// with its CRC recomputed; nothing else changes. A malformed run is left
// untouched and gives false.
bool reescribeComoNITOtra(uint8_t* datos, size_t n);

// version_number of the run's first section (0 for fewer than 6 bytes).
uint8_t versionRunNIT(const uint8_t* datos, size_t n);

}  // namespace norva_modules
