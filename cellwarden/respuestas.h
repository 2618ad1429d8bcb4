// What the GSM modem says and what goes onto its line: pure functions, no
// device. The driver (modem_gsm.h) collects the modem's answers with
// tColectorRespuesta and reads them with the parsers below; the texts it
// writes are checked here first, so that configuration or alarm text never
// carries a modem command of its own.
#pragma once
#include <cstddef>
#include <string>

namespace norva {

// Case-insensitive search of `buscado` in `texto` (ASCII letters).
bool contieneSinMayusculas(const std::string& texto, const std::string& buscado);

// The bytes of one wait for an answer, as they arrive: line feeds are
// dropped, a carriage return completes a line, and at most `capacidad` - 1
// bytes are kept (the rest is not taken; the terminator of a C buffer of
// `capacidad` bytes stays inside it).
class tColectorRespuesta {
 public:
  explicit tColectorRespuesta(size_t capacidad) : capacidad_(capacidad) {}
  // Takes one byte; false when the buffer is full and the byte was not kept.
  bool anyade(char c);
  bool lleno() const { return capacidad_ == 0 || texto_.size() + 1 >= capacidad_; }
  // The last kept byte is a carriage return.
  bool lineaCompleta() const { return !texto_.empty() && texto_.back() == '\r'; }
  const std::string& texto() const { return texto_; }

 private:
  size_t capacidad_;
  std::string texto_;
};

// Manufacturer code of an answer to AT+CGMI: 1 "SIEMENS", 2 "Enfora"
// (tested second), else 0.
int codigoFabricante(const std::string& respuesta);

// Signal quality from an answer holding "CSQ:" ("+CSQ: 15,99"): rssi " 15"
// (the blank kept) and ber "99". Both stay as given when the answer lacks
// "CSQ:"; a missing piece leaves its value as given.
void leeNivelSenyal(const std::string& respuesta, std::string& rssi, std::string& ber);

// Temperature from an answer holding "E2OTR: 0," ("*E2OTR: 0,1,25"): in range
// "1", temperature "25"; as leeNivelSenyal otherwise.
void leeTemperatura(const std::string& respuesta, std::string& enRango, std::string& temperatura);

// Registration state character of an answer to AT+CREG? ("+CREG: 0,1" gives
// '1'); 'E' when the answer does not hold "CREG: 0" followed by a state.
char leeEstadoRegistro(const std::string& respuesta);

// What a registration state means for the driver.
struct tSignificadoRegistro {
  char estado;
  const char* linea;   // info line
  bool resultado;      // obtenRegistroRed's result
  bool casa;           // registered in the home network
  bool pierdePin;      // pinOk becomes false
};
const tSignificadoRegistro& significadoRegistro(char estado);

// A SIM PIN as it may go into AT+CPIN="...": 4 to 8 decimal digits.
bool pinValido(const std::string& pin);
// A destination number as it may go into AT+CMGS: an optional '+' and 1 to
// 20 decimal digits.
bool numeroValido(const std::string& numero);
// The message text without the characters that end (Ctrl-Z) or cancel (ESC)
// the modem's text entry.
std::string textoSmsSeguro(const std::string& texto);

// The modem confirmed a message: a line that is exactly "OK" (so an echoed
// message text holding "ok" confirms nothing).
bool confirmaEnvio(const std::string& respuesta);
// The text a confirmation is waited for with: "OK" as a line of its own.
constexpr const char* kLineaOk = "\rOK\r";

}  // namespace norva

namespace norva {
// The modem refused: a line "ERROR", or one that begins "+CMS ERROR:" or "+CME ERROR:"
// (an echoed text that merely holds the word refuses nothing).
bool lineaDeError(const std::string& respuesta);
}  // namespace norva
