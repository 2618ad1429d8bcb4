/*
 * Turns the module's raw information answers into text entries and builds the text of the CI menu
 * file from them. leeListaPopup and leePantallaCI find the count byte and the first text, then
 * hand off to leeEntradas, which walks the NUL-ended texts inside the received bytes. For XML
 * screens, dividePantallaXml joins the entries and splits them into counter, kind and body,
 * completaEscapeXml finishes escaping the body, and textoFicheroCI wraps it in the mmi element.
 * respuestaAccesoCondicional separately maps a front-end order text to answer bytes.
 */
#include "tralun/modelos/rvz620/rvz620_ci_codec.h"

#include <algorithm>
#include <cstring>

namespace norva_modules {
namespace rvz620 {

namespace {

const char* const kDeclaracion = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
const char* const kEntidades[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

// Returns true when one of the five entity names starts at i; a cut-off entity such as "&am" at
// the end of the text does not match.
bool empiezaEntidad(const std::string& t, size_t i) {
  for (const char* e : kEntidades)
    if (t.compare(i, std::strlen(e), e) == 0) return true;
  return false;
}

}  // namespace

std::vector<std::string> leeEntradas(const uint8_t* datos, size_t cuenta, size_t inicio, size_t n,
                                     size_t capacidad) {
  std::vector<std::string> entradas;
  size_t p = inicio;
  // Stops at the smaller of the announced count and the capacity, or at the end of the data; with
  // n=5 and capacity 3, three entries come back.
  while (entradas.size() < std::min(n, capacidad) && p < cuenta) {
    const uint8_t* fin = static_cast<const uint8_t*>(std::memchr(datos + p, 0, cuenta - p));
    // With no NUL left, the rest of the data is the last text; p then passes cuenta and the loop
    // ends.
    const size_t largo = fin != nullptr ? size_t(fin - (datos + p)) : cuenta - p;
    entradas.emplace_back(reinterpret_cast<const char*>(datos + p), std::min(largo, kMaxTextoEntrada));
    // Advances by the full length plus the NUL, so a text cut to kMaxTextoEntrada does not shift
    // where the next one starts.
    p += largo + 1;
  }
  return entradas;
}

std::vector<std::string> leeListaPopup(const uint8_t* datos, size_t cuenta, size_t capacidad) {
  if (cuenta < 1) return {};
  // Byte 0 is the count; with only that byte, the walk starts at cuenta and returns empty.
  return leeEntradas(datos, cuenta, 1, datos[0], capacidad);
}

PantallaCI leePantallaCI(const uint8_t* datos, size_t cuenta, size_t capacidad) {
  PantallaCI p;
  if (cuenta >= 1) p.estado = datos[0];
  // Byte 1 is skipped; the count in byte 2 is read only when at least 3 bytes arrived.
  if (cuenta >= 3) p.entradas = leeEntradas(datos, cuenta, 3, datos[2], capacidad);
  return p;
}

PantallaXml dividePantallaXml(const std::vector<std::string>& entradas) {
  std::string unido;
  // Example: entries "12:" and "1:abc" join to "12:\n1:abc\n", giving counter "12", rest
  // "\n1:abc\n", k=2, the digit '1' as kind, and body "abc\n".
  for (const std::string& e : entradas) unido += e + "\n";
  PantallaXml p;
  const size_t c = unido.find(':');
  if (c == std::string::npos) {
    p.cuerpo = unido;
    return p;
  }
  p.contador = unido.substr(0, c);
  const std::string resto = unido.substr(c + 1);
  const size_t k = resto.find(':');
  if (k == std::string::npos) {
    p.cuerpo = resto;
    return p;
  }
  // No character before the colon (two colons in a row): no kind digit.
  if (k > 0 && resto[k - 1] >= '0' && resto[k - 1] <= '9') p.tipo = resto[k - 1] - '0';
  p.cuerpo = resto.substr(k + 1);
  return p;
}

std::string completaEscapeXml(const std::string& texto) {
  std::string r;
  r.reserve(texto.size());
  for (size_t i = 0; i < texto.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    switch (c) {
      // An '&' that already starts an entity is kept as is, so text escaped once is not escaped
      // twice.
      case '&': r += empiezaEntidad(texto, i) ? "&" : "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&apos;"; break;
      default:
        // Other bytes below 0x20 are dropped; bytes 0x80 and above pass, as the file is
        // ISO-8859-1.
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') r.push_back(char(c));
        break;
    }
  }
  return r;
}

std::string textoFicheroCISinPantalla() {
  return std::string(kDeclaracion) + "<mmi id=\"none\" counter=\"0\"></mmi>\n";
}

std::string textoFicheroCI(int tipo, const std::string& contador, const std::string& cuerpo) {
  static const char* const kIds[] = {nullptr, "menu", "list", "enq"};
  // Entry 0 of kIds is null, so kind 0 is routed to the no-screen file before the table is read.
  if (tipo < 1 || tipo > 3) return textoFicheroCISinPantalla();
  return std::string(kDeclaracion) + "<mmi id=\"" + kIds[tipo] + "\" counter=\"" + contador + "\">\n" + cuerpo +
         "\n</mmi>\n";
}

bool respuestaAccesoCondicional(const std::string& orden, std::vector<uint8_t>& respuesta) {
  if (orden.empty()) return false;
  switch (orden[0]) {
    case '0': respuesta = {0x00, 0x28, 0x64}; return true;
    case '1': respuesta = {0x01}; return true;
    case '2': respuesta = {0x02}; return true;
    case '3': {
      // The order is not empty here, so size()-1 cannot wrap; "3hello" gives 03 05 'h' 'e' 'l' 'l'
      // 'o', and a longer text is cut to 29 characters.
      const size_t t = std::min(orden.size() - 1, kMaxTextoRespuestaAC);
      respuesta = {0x03, uint8_t(t)};
      respuesta.insert(respuesta.end(), orden.begin() + 1, orden.begin() + 1 + long(t));
      return true;
    }
    default: return false;
  }
}

}  // namespace rvz620
}  // namespace norva_modules
