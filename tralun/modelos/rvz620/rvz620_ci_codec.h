// CI screens and popup lists of the Rvz620 family, and the text of the CI
// menu file, free of any device.
//
// An information answer is read only within the bytes the module sent: an
// entry count larger than what follows, or larger than the list it goes
// into, never reads or stores past either.
//
// CI menu file ("/tmp/ucontrol/xml/ci.xml", ISO-8859-1, one LF per line):
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <mmi id="none" counter="0"></mmi>                      (no screen)
// or
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <mmi id="menu|list|enq" counter="COUNTER">
//   BODY                                                   (ends with LF)
//   (empty line)
//   </mmi>
// The text of an XML screen is its entries, each followed by a LF: the
// counter is what stands before its first ':', the kind the digit just
// before the next ':' (1 menu, 2 list, 3 enquiry), the body what follows it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norva_modules {
namespace rvz620 {

// Longest entry text kept; a longer one is cut.
constexpr size_t kMaxTextoEntrada = 254;
// Screen state that ends a CI session.
constexpr uint8_t kPantallaFinSesion = 3;

// Information types of the popup lists and the CI screens.
enum : int {
  kInfoProgramas = 1,
  kInfoSubtitulos = 2,
  kInfoAudios = 4,
  kInfoIdiomas = 6,
  kInfoPantallaAC = 7,
  kInfoPantallaACXml = 19,
};

// Up to `capacidad` of the `n` NUL-ended texts that start at byte `inicio`
// of the `cuenta` bytes received. Each is cut to kMaxTextoEntrada
// characters; the last one may end with the data instead of a NUL.
std::vector<std::string> leeEntradas(const uint8_t* datos, size_t cuenta, size_t inicio, size_t n,
                                     size_t capacidad);

// A popup list answer (types 1, 2, 4, 6): count in byte 0, texts from byte 1.
std::vector<std::string> leeListaPopup(const uint8_t* datos, size_t cuenta, size_t capacidad);

// A CI screen answer (types 7, 19): state in byte 0, count in byte 2, texts
// from byte 3.
struct PantallaCI {
  uint8_t estado = 0;
  std::vector<std::string> entradas;
};
PantallaCI leePantallaCI(const uint8_t* datos, size_t cuenta, size_t capacidad);

// An XML screen split into counter, kind and body (all as received).
struct PantallaXml {
  std::string contador = "0";
  int tipo = 0;  // 0: no screen; 1 menu, 2 list, 3 enquiry; another digit: no screen
  std::string cuerpo;
};
PantallaXml dividePantallaXml(const std::vector<std::string>& entradas);

// Makes a text that a generic escaping left partly escaped safe as XML
// character data and attribute value: a '&' that does not start one of the
// five predefined entities, every '<', '>', '"' and '\'' are escaped, and
// control bytes other than tab, LF and CR are dropped. Text already fully
// escaped passes unchanged.
std::string completaEscapeXml(const std::string& texto);

// The text of the CI menu file: the no-screen file for kind 0 or a kind
// other than 1-3; otherwise the screen with the given counter and body,
// which the caller has made safe for XML.
std::string textoFicheroCI(int tipo, const std::string& contador, const std::string& cuerpo);
// The file with no screen.
std::string textoFicheroCISinPantalla();

// The bytes of a staged CI answer from the order text written by the web
// front end: '0' -> 00 28 64; '1' -> 01; '2' -> 02; '3' -> 03, the number t
// of the characters after the '3' (at most 29), those characters. False for
// any other first character (an empty text included).
bool respuestaAccesoCondicional(const std::string& orden, std::vector<uint8_t>& respuesta);
// Most characters an answer of kind '3' carries.
constexpr size_t kMaxTextoRespuestaAC = 29;

}  // namespace rvz620
}  // namespace norva_modules
