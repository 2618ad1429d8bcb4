#include "osd/mostrados.h"

#include <cstdint>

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

std::map<long, long> leeMostrados() {
  std::map<long, long> mapa;
  const std::string texto = sys::readOwnFile(sys::path(kFicheroMostrados), kMaxFichero).value_or("");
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
