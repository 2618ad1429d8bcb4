// The common rules for every file that is read whole before being transferred
// to a module (firmware images, OSD data files), and the payload holder the
// loaders of those files share.
//
// Files are named by database rows and queued values, so they are not
// trusted: only regular files are read (a FIFO or a device is refused without
// blocking), and a file larger than kTamanoMaximoCarga is refused before
// anything is allocated.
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

// Open descriptor of a file being loaded, closed whatever way the load ends.
class tDescriptorCarga {
 public:
  explicit tDescriptorCarga(int fd) : fd_(fd) {}
  ~tDescriptorCarga();
  tDescriptorCarga(const tDescriptorCarga&) = delete;
  tDescriptorCarga& operator=(const tDescriptorCarga&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// What a loaded file holds: the header text, if the format has one, and the
// payload that is transferred to the module.
class tFicheroCarga {
 public:
  tFicheroCarga(const tFicheroCarga&) = delete;
  tFicheroCarga& operator=(const tFicheroCarga&) = delete;

  // Header text as read (zero bytes left out); empty for formats without one.
  const std::string& cabecera() const { return cabecera_; }
  // The payload; null when nothing is loaded.
  const unsigned char* datos() const { return datos_.get(); }
  // Bytes in the payload.
  uint32_t longitud() const { return longitud_; }

 protected:
  tFicheroCarga() = default;
  ~tFicheroCarga() = default;

  // Opens `path` under the rules above; -1, after one error line naming
  // `claseFichero` / `clase` (see logAperturaCarga), when it cannot be used.
  static int abre(const std::string& path, const char* claseFichero, const char* clase, uint64_t& tamano);
  // Logs "<clase>::load: Leidos <leidos> bytes de un fichero con <lon> bytes
  // de tamaño" for a payload that came short.
  static void logLecturaCorta(const char* clase, long leidos, uint32_t lon);

  std::string cabecera_;
  std::unique_ptr<unsigned char[]> datos_;
  uint32_t longitud_ = 0;
};

}  // namespace norva_modules
