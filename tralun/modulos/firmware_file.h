// Firmware image file and the common rules for every file that is read whole
// before being transferred to a module.
//
// A firmware image file is four text header lines, each ended by a line feed,
// followed by the binary image (the payload). The loader does not interpret
// either part: the header text and the payload go to the model's firmware
// update as they are.
//
// Files are named by database rows and queued values, so they are not
// trusted: only regular files are read (a FIFO or a device is refused without
// blocking), the header is checked against the file size, and a file larger
// than kTamanoMaximoCarga is refused before anything is allocated.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace norva_modules {

// Largest payload a module transfer is made with. Module images and OSD page
// files are far smaller; anything above is refused as a wrong file.
constexpr uint32_t kTamanoMaximoCarga = 16u * 1024u * 1024u;

// Outcome of opening a file to be loaded whole.
enum class tAperturaCarga {
  ok,
  sinAtributos,  // missing, or its attributes cannot be read
  noRegular,     // a FIFO, a device, a folder, a socket...
  excesivo,      // larger than kTamanoMaximoCarga
  noAbre,        // cannot be opened for reading
};

// Opens `path` read-only without blocking and checks that it is a regular file
// of at most kTamanoMaximoCarga bytes. On ok, `fd` is the open descriptor (the
// caller closes it). `tamano` is the size as seen on the open file (also set
// for excesivo, for the log line).
tAperturaCarga abreFicheroCarga(const std::string& path, int& fd, uint64_t& tamano);

// Logs at error level, from "load", why `path` could not be opened for
// loading. `claseFichero` names the class in the size and open messages,
// `clase` in the refusals of unsafe files.
void logAperturaCarga(tAperturaCarga a, const std::string& claseFichero, const std::string& clase,
                      const std::string& path, uint64_t tamano);

// Reads up to `n` bytes into `buf` until the end of the file; returns the bytes
// read, or -1 when nothing could be read because of an error.
long leeCompleto(int fd, unsigned char* buf, uint32_t n);

class tFirmwareFile {
 public:
  tFirmwareFile() = default;
  ~tFirmwareFile();
  tFirmwareFile(const tFirmwareFile&) = delete;
  tFirmwareFile& operator=(const tFirmwareFile&) = delete;

  // Fills the object from the firmware file at `path`; false (with one error
  // log line) when the file cannot be used. A new load replaces what an
  // earlier one left.
  bool load(const std::string& path);

  // The four header lines as read (zero bytes left out), line feeds included.
  const std::string& cabecera() const { return cabecera_; }
  // The image after the header; null when nothing is loaded.
  const unsigned char* datos() const { return datos_.get(); }
  // Bytes in the image.
  uint32_t longitud() const { return longitud_; }

 private:
  std::string cabecera_;
  std::unique_ptr<unsigned char[]> datos_;
  uint32_t longitud_ = 0;
};

}  // namespace norva_modules
