/*
 * Pure text helpers for the modem's answers and for what is written to it. siguientePieza cuts
 * answers strtok-fashion, and the parsers find a marker and read the pieces behind it. The
 * validity checks and the confirmation and error tests decide what may go onto the line and what
 * an answer means.
 */
#include "cellwarden/respuestas.h"

#include <algorithm>
#include <cctype>

namespace norva {

namespace {

char minuscula(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// strtok's way of cutting: skip leading delimiters, then up to the next
// delimiter or the end. False when nothing is left.
bool siguientePieza(const std::string& texto, size_t& pos, const char* delimitadores, std::string& pieza) {
  const std::string d(delimitadores);
  while (pos < texto.size() && d.find(texto[pos]) != std::string::npos) ++pos;
  if (pos >= texto.size()) return false;
  const size_t fin = texto.find_first_of(d, pos);
  pieza = texto.substr(pos, fin == std::string::npos ? std::string::npos : fin - pos);
  // The delimiter that ended the piece is consumed: in "a,b" with ',' the first call gives "a" and
  // leaves pos at 2.
  pos = fin == std::string::npos ? texto.size() : fin + 1;
  return true;
}

// The two values behind `marca`: the first piece up to `primero` skipped,
// then the piece up to `segundo` and the piece up to "\r".
void leeDosValores(const std::string& respuesta, const std::string& marca, const char* primero,
                   const char* segundo, std::string& a, std::string& b) {
  if (respuesta.empty()) return;
  const size_t inicio = respuesta.find(marca);
  if (inicio == std::string::npos) return;
  const std::string resto = respuesta.substr(inicio);
  size_t pos = 0;
  std::string pieza;
  // With "+CSQ: 15,99\r", resto is "CSQ: 15,99\r": up to ':' gives "CSQ" (skipped), up to ','
  // gives " 15", up to '\r' gives "99".
  if (!siguientePieza(resto, pos, primero, pieza)) return;
  if (!siguientePieza(resto, pos, segundo, pieza)) return;
  // `a` is assigned before the third piece is looked for: an answer cut after the comma updates
  // `a` and leaves `b` as given.
  a = pieza;
  if (!siguientePieza(resto, pos, "\r", pieza)) return;
  b = pieza;
}

bool soloDigitos(const std::string& s, size_t desde) {
  return std::all_of(s.begin() + long(desde), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const tSignificadoRegistro kRegistros[] = {
    {'0', "Not registered, ME is not currently searching for a new operator to register with", true, false, false},
    {'1', "Registered, home network", true, true, false},
    {'2', "Not registered, but ME is currently searching for a new operator to register with", false, false, false},
    {'3', "Registration denied", false, false, false},
    {'4', "Not detailed", false, false, true},
    {'5', "Registered, roaming", true, false, false},
    {'E', "ERROR. Is there a SIM card inserted?", true, false, true},
};
const tSignificadoRegistro kRegistroDesconocido = {'?', "Unknown network registration status", false, false, true};

}  // namespace

bool contieneSinMayusculas(const std::string& texto, const std::string& buscado) {
  auto it = std::search(texto.begin(), texto.end(), buscado.begin(), buscado.end(),
                        [](char a, char b) { return minuscula(a) == minuscula(b); });
  // std::search finds an empty needle at the beginning, which is texto.end() when texto is empty;
  // the second test makes an empty `buscado` match any text.
  return it != texto.end() || buscado.empty();
}

bool tColectorRespuesta::anyade(char c) {
  // A line feed is accepted even when the buffer is full, since it is never stored.
  if (c == '\n') return true;
  if (lleno()) return false;
  texto_.push_back(c);
  return true;
}

int codigoFabricante(const std::string& respuesta) {
  int codigo = 0;
  if (contieneSinMayusculas(respuesta, "SIEMENS")) codigo = 1;
  // Tested second, so an answer naming both gives 2.
  if (contieneSinMayusculas(respuesta, "Enfora")) codigo = 2;
  return codigo;
}

void leeNivelSenyal(const std::string& respuesta, std::string& rssi, std::string& ber) {
  leeDosValores(respuesta, "CSQ:", ":", ",", rssi, ber);
}

void leeTemperatura(const std::string& respuesta, std::string& enRango, std::string& temperatura) {
  leeDosValores(respuesta, "E2OTR: 0,", ",", ",", enRango, temperatura);
}

char leeEstadoRegistro(const std::string& respuesta) {
  // Only mode 0 is read: "+CREG: 2,1" holds no "CREG: 0" and gives 'E'.
  const size_t inicio = respuesta.find("CREG: 0");
  if (inicio == std::string::npos) return 'E';
  const size_t coma = respuesta.find(',', inicio);
  if (coma == std::string::npos) return 'E';
  size_t pos = coma + 1;
  std::string pieza;
  if (!siguientePieza(respuesta, pos, "\r", pieza) || pieza.empty()) return 'E';
  return pieza[0];
}

const tSignificadoRegistro& significadoRegistro(char estado) {
  for (const tSignificadoRegistro& r : kRegistros)
    if (r.estado == estado) return r;
  // Any state not in the table, such as '?' or '6', gets the unknown entry: result false and the
  // PIN marked lost.
  return kRegistroDesconocido;
}

bool pinValido(const std::string& pin) { return pin.size() >= 4 && pin.size() <= 8 && soloDigitos(pin, 0); }

bool numeroValido(const std::string& numero) {
  // A lone "+" leaves zero digits and fails, as does an empty number.
  const size_t desde = !numero.empty() && numero[0] == '+' ? 1 : 0;
  const size_t digitos = numero.size() - desde;
  return digitos >= 1 && digitos <= 20 && soloDigitos(numero, desde);
}

std::string textoSmsSeguro(const std::string& texto) {
  std::string limpio;
  limpio.reserve(texto.size());
  for (char c : texto)
    if (c != '\x1a' && c != '\x1b') limpio.push_back(c);
  return limpio;
}

bool confirmaEnvio(const std::string& respuesta) {
  // The leading "\r" lets an "OK" at the very start count as a line: "OK\r" becomes "\rOK\r" and
  // confirms; "ok\r" does not, the match being case-sensitive.
  return ("\r" + respuesta).find(kLineaOk) != std::string::npos;
}

}  // namespace norva

namespace norva {
bool lineaDeError(const std::string& respuesta) {
  const std::string r = "\r" + respuesta;
  return r.find("\rERROR\r") != std::string::npos || r.find("\r+CMS ERROR:") != std::string::npos ||
         r.find("\r+CME ERROR:") != std::string::npos;
}
}  // namespace norva
