// SI files: the stored and broadcast form of one network's NIT or SDT.
//
//   0-1    network number (NID), least significant byte first
//   2      table kind: 0 NIT, 1 SDT
//   3      table version (low 8 bits)
//   4-7    2000, least significant byte first
//   8-11   0
//   12-15  payload length + 4, least significant byte first
//   16...  payload: the table's complete sections
//   last 4 CRC-32/MPEG-2 of every byte before it, most significant first
//
// Files live at "/tmp/ucontrol/archivo_<NIT|SDT>_<network>". They are
// written whole (sys::writeWholeFileBelowTmp), so a reader never sees half a
// table and a link planted at a name or on the path is never followed; they
// are not flushed to disk, since /tmp does not outlive a boot.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norva_modules {

// Table kinds of SI files.
enum : int { kTablaSINIT = 0, kTablaSISDT = 1 };
constexpr size_t kCabeceraArchivoSI = 16;
constexpr size_t kMinimoArchivoSI = 20;
constexpr size_t kTamResumenTabla = 10;
using tResumenTabla = std::array<unsigned char, kTamResumenTabla>;

// "NIT" for kind 0, "SDT" otherwise.
const char* nombreTablaSI(int tipo);
// The file of the table of network `numero`, under the system root.
std::string rutaArchivoSI(int tipo, uint32_t numero);

// The file image of `payload`.
std::vector<uint8_t> construyeImagenSI(int tipo, uint32_t numero, uint32_t version, const uint8_t* payload,
                                       size_t n);
// True when the image is at least 20 bytes, its length field matches its
// size and its CRC holds.
bool imagenSIValida(const uint8_t* imagen, size_t n);
// True when both images carry the same table apart from the version (byte
// 3) and the CRC (last four bytes); never for images under 20 bytes.
bool comparaArchivosSI(const uint8_t* anterior, long tamAnterior, const uint8_t* nueva, long tamNueva);
// The summary with which a table is offered to the modules: kind, version,
// image size (most significant byte first), the image's last four bytes.
tResumenTabla resumenImagenSI(int tipo, const uint8_t* imagen, size_t n);

// The largest SI or NIT list file read: a table holds at most 256 sections
// of at most 1024 bytes (256 KiB), and a composite NIT carries a few tables.
constexpr size_t kMaximoArchivoSI = size_t(4) << 20;

// Reads a whole SI file (or a NIT list file), through sys::readRegularFile:
// nothing when it cannot be opened, is not a regular file, is over
// kMaximoArchivoSI bytes, or (under /tmp) a link stands at its name or on
// its path; a line tells why when something stands at the name. A FIFO or a
// device at the name is never waited on. `errorLectura` is set when reading
// failed after the open (the bytes read are returned).
std::optional<std::vector<uint8_t>> leeFicheroSI(const std::string& ruta, bool* errorLectura);
// Writes `n` bytes as the file `ruta` (mode 0644, a file under /tmp) through
// sys::writeWholeFileBelowTmp: a temporary file created inside the folder,
// opened level by level without following a link, whoever made it, and
// renamed over the name there; not flushed to disk. Missing folders are
// made. A link or a non-folder on the path refuses the write with a line. On
// failure the file is left as it was: kErrorApertura when the folder could
// not take a file, kErrorEscritura when the bytes could not be written.
enum class tEscrituraSI { kOk, kErrorApertura, kErrorEscritura };
tEscrituraSI escribeFicheroSI(const std::string& ruta, const uint8_t* datos, size_t n);

}  // namespace norva_modules
