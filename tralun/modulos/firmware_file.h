// Firmware image file.
//
// A firmware image file is four text header lines, each ended by a line feed,
// followed by the binary image (the payload). The loader does not interpret
// either part: the header text and the payload go to the model's firmware
// update as they are.
//
// The rules of fichero_carga.h apply (regular files only, never blocking,
// bounded size); the header is also checked against the file size.
#pragma once
#include <string>

#include "tralun/modulos/fichero_carga.h"

namespace norva_modules {

class tFirmwareFile : public tFicheroCarga {
 public:
  tFirmwareFile() = default;

  // Fills the object from the firmware file at `path`; false (with one error
  // log line) when the file cannot be used. A new load replaces what an
  // earlier one left. cabecera() is then the four header lines, line feeds
  // included, datos() the image after them.
  bool load(const std::string& path);
};

}  // namespace norva_modules
