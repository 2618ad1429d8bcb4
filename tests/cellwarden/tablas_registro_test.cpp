// The modem's network registration states read whole: each state's info
// line, result, home flag and PIN loss, unknown states included.
#include <gtest/gtest.h>

#include <string>

#include "cellwarden/respuestas.h"

namespace tablasregistro {
namespace {

using namespace norva;

// Each entry of the state table is checked on all four fields, and leeEstadoRegistro is then
// checked on a framed modem reply for every digit.
TEST(TablasRegistro, LineResultAndEffectsOfEveryState) {
  struct Caso {
    char estado;
    const char* linea;
    bool resultado, casa, pierdePin;
  };
  // Every character outside the table shares this one line. Case matters: 'E' has its own entry
  // but 'e' falls here, as do '\0', ' ' and the digits 6 to 9, and all of them lose the PIN.
  const char* desconocido = "Unknown network registration status";
  const Caso casos[] = {
      {'0', "Not registered, ME is not currently searching for a new operator to register with", true, false, false},
      {'1', "Registered, home network", true, true, false},
      {'2', "Not registered, but ME is currently searching for a new operator to register with", false, false, false},
      {'3', "Registration denied", false, false, false},
      {'4', "Not detailed", false, false, true},
      {'5', "Registered, roaming", true, false, false},
      {'E', "ERROR. Is there a SIM card inserted?", true, false, true},
      {'6', desconocido, false, false, true},
      {'9', desconocido, false, false, true},
      {'e', desconocido, false, false, true},
      {'\0', desconocido, false, false, true},
      {' ', desconocido, false, false, true},
  };
  for (const Caso& c : casos) {
    // The state is printed as a number so that '\0' and ' ' can still be read in a failure
    // message.
    SCOPED_TRACE(::testing::Message() << "state " << int(c.estado));
    const tSignificadoRegistro& s = significadoRegistro(c.estado);
    EXPECT_STREQ(s.linea, c.linea);
    EXPECT_EQ(s.resultado, c.resultado);
    EXPECT_EQ(s.casa, c.casa);
    EXPECT_EQ(s.pierdePin, c.pierdePin);
  }
  // Each state character as the modem reports it.
  for (char estado : std::string("0123456789")) {
    // For state '3' the reply is "\r+CREG: 0,3\r\rOK\r". The character after the comma must come
    // back for all ten digits, including the ones the table calls unknown.
    const std::string respuesta = std::string("\r+CREG: 0,") + estado + "\r\rOK\r";
    EXPECT_EQ(leeEstadoRegistro(respuesta), estado) << respuesta;
  }
}

}  // namespace
}  // namespace tablasregistro
