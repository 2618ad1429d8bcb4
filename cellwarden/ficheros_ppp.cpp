#include "cellwarden/ficheros_ppp.h"

#include <sys/stat.h>
#include <string>

#include "sys/files.h"
#include "sys/paths.h"

namespace norva {

namespace {

void escribeSiFalta(const char* fijo, const std::string& contenido, mode_t modo) {
  const std::string fichero = sys::path(fijo);
  // A file at the name is left as it is; a link there (dangling or not) is
  // no file of the PPP daemon's and is replaced, never followed.
  struct stat st {};
  if (::lstat(fichero.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return;
  sys::writeWholeFile(fichero, contenido, modo);
}

}  // namespace

void escribeFicherosPPP() {
  escribeSiFalta(kSecretosPap, "\n# Secrets for authentication using PAP\nkqzv * kqzv *\n", 0600);
  escribeSiFalta(kOpcionesPpp, "169.254.9.2:169.254.9.101\n", 0644);
}

}  // namespace norva
