// OSD data file: loaded whole, no header of its own, before it is transferred
// to a receiver module. The object lives as long as its module object and is
// loaded again for every OSD data change: a failed load keeps the payload of
// the last good one, a successful load replaces it.
//
// The rules of fichero_carga.h apply: regular files only, never blocking,
// bounded size. cabecera() is never filled for OSD files.
#pragma once
#include <string>

#include "tralun/modulos/fichero_carga.h"

namespace norva_modules {

class tOSDFile : public tFicheroCarga {
 public:
  tOSDFile() = default;

  // Loads the whole file at `path`; false (with one error log line) when it
  // cannot be used, leaving the earlier payload in place.
  bool load(const std::string& path);
};

}  // namespace norva_modules
