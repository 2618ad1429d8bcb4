#include "osd/mostrados.h"

#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/files.h"
#include "sys/integer.h"
#include "sys/paths.h"

namespace norva {
namespace {

constexpr size_t kMaxFichero = 64 * 1024;

}  // namespace

std::string textoMostrados(const std::map<long, long>& mapa) {
  std::string t;
  for (const auto& [dir, flag] : mapa)
    if (flag == 1) t += std::to_string(dir) + "\n";
  return t;
}

std::optional<std::map<long, long>> leeMostrados() {
  std::map<long, long> mapa;
  const std::string ruta = sys::path(kFicheroMostrados);
  const std::optional<std::string> leido = sys::readOwnFile(ruta, kMaxFichero);
  if (!leido) {
    // Absent, a link or another user's file: no list of ours. A folder, or
    // our own file that did not read: a list that may name modules shown.
    struct stat st;
    if (::lstat(ruta.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_uid == ::geteuid())))
      return std::nullopt;
    return mapa;
  }
  const std::string& texto = *leido;
  size_t a = 0;
  for (size_t b; (b = texto.find('\n', a)) != std::string::npos; a = b + 1) {
    const std::string linea = texto.substr(a, b - a);
    // Plain addresses only, each within a 32-bit long.
    if (linea.empty() || linea.find_first_not_of("0123456789") != std::string::npos) continue;
    if (const auto dir = sys::parseIntegerAs<int32_t>(linea, sys::IntegerText::Whole)) mapa[long(*dir)] = 1;
  }
  return mapa;
}

bool guardaMostrados(const std::map<long, long>& mapa, std::string& ultimo) {
  std::string texto = textoMostrados(mapa);
  if (texto == ultimo) return true;
  if (!sys::writeWholeFile(sys::path(kFicheroMostrados), texto, 0644, sys::Durability::kRestart)) return false;
  ultimo = std::move(texto);
  return true;
}

bool nombraModulo(const std::string& texto, long dir) {
  const std::string linea = std::to_string(dir) + "\n";
  for (size_t a = 0; a < texto.size(); a = texto.find('\n', a) + 1) {
    if (texto.compare(a, linea.size(), linea) == 0) return true;
    if (texto.find('\n', a) == std::string::npos) break;
  }
  return false;
}

}  // namespace norva
