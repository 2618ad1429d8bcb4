// OSD data file: loaded whole, no header of its own, before it is transferred
// to a receiver module. The object lives as long as its module object and is
// loaded again for every OSD data change: a failed load keeps the payload of
// the last good one, a successful load replaces it.
//
// The same rules as for firmware images apply (see firmware_file.h): regular
// files only, never blocking, bounded size.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace norva_modules {

class tOSDFile {
 public:
  tOSDFile() = default;
  ~tOSDFile();
  tOSDFile(const tOSDFile&) = delete;
  tOSDFile& operator=(const tOSDFile&) = delete;

  // Loads the whole file at `path`; false (with one error log line) when it
  // cannot be used, leaving the earlier payload in place.
  bool load(const std::string& path);

  // Never filled for OSD files; kept for symmetry with firmware images.
  const std::string& cabecera() const { return cabecera_; }
  const unsigned char* datos() const { return datos_.get(); }
  uint32_t longitud() const { return longitud_; }

 private:
  std::string cabecera_;
  std::unique_ptr<unsigned char[]> datos_;
  uint32_t longitud_ = 0;
};

}  // namespace norva_modules
