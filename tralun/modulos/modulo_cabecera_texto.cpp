// Text helpers of the module base class: value formatting, XML escaping,
// replacement, number lists and tokens.
#include <sstream>

#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

void tModuloCabecera::formatValor(unsigned char base, unsigned char* buffer, unsigned int valor,
                                  unsigned char ancho, unsigned char decimales, unsigned char relleno) {
  format_valor_tralun(base, buffer, valor, ancho, decimales, relleno);
}

std::string tModuloCabecera::escapaXML(const std::string& texto) {
  std::string r = strrepl(texto, "&", "&amp;");
  r = strrepl(r, " < ", " &lt; ");
  r = strrepl(r, " > ", " &gt; ");
  r = strrepl(r, "\"", "&quot;");
  return strrepl(r, "'", "&apos;");
}

std::string tModuloCabecera::strrepl(const std::string& texto, const std::string& buscar,
                                     const std::string& reemplazo) {
  if (buscar.empty()) return texto;
  // The scan goes on one character after the start of each replaced
  // occurrence, so overlapping occurrences are found too. A replacement that
  // holds the searched text past its first character would be found again
  // for ever; the scan then goes on after the replacement.
  const size_t paso = reemplazo.find(buscar, 1) == std::string::npos ? 1 : reemplazo.size();
  std::string r = texto;
  size_t pos = r.find(buscar);
  while (pos != std::string::npos) {
    r.replace(pos, buscar.size(), reemplazo);
    pos = r.find(buscar, pos + paso);
  }
  return r;
}

std::string tModuloCabecera::uneNumeros(const std::set<unsigned int>& numeros, char separador) {
  std::string r;
  for (unsigned int n : numeros) {
    if (!r.empty()) r += separador;
    r += std::to_string(n);
  }
  return r;
}

std::set<unsigned int> tModuloCabecera::leeListaNumeros(const std::string& texto, char separador) {
  std::set<unsigned int> numeros;
  std::istringstream entrada(texto);
  std::string pieza;
  while (std::getline(entrada, pieza, separador)) {
    std::istringstream numero(pieza);
    unsigned int n;
    if (numero >> n) numeros.insert(n);
  }
  return numeros;
}

void tModuloCabecera::tokeniza(const std::string& texto, std::vector<std::string>& tokens,
                               const std::string& separadores) {
  size_t inicio = texto.find_first_not_of(separadores);
  while (inicio != std::string::npos) {
    size_t fin = texto.find_first_of(separadores, inicio);
    tokens.push_back(texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio));
    if (fin == std::string::npos) break;
    inicio = texto.find_first_not_of(separadores, fin);
  }
}

}  // namespace norva_modules
