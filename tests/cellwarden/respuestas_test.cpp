// The modem's answers read without a device, and the texts checked before
// they go onto its line.
#include <gtest/gtest.h>

#include <string>

#include "cellwarden/respuestas.h"

namespace {

using namespace norva;

TEST(Respuestas, SignalQuality) {
  struct Caso {
    const char* respuesta;
    const char* rssi;
    const char* ber;
  } casos[] = {
      {"\r+CSQ: 15,99\r\rOK\r", " 15", "99"},
      {"AT+CSQ\r\r+CSQ: 7,0\r", " 7", "0"},
      {"\rOK\r", "0", "0"},            // no "CSQ:"
      {"", "0", "0"},
      {"+CSQ:", "0", "0"},             // no pieces
      {"+CSQ: 31", " 31", "0"},        // no ber
  };
  for (const Caso& c : casos) {
    std::string rssi = "0", ber = "0";
    leeNivelSenyal(c.respuesta, rssi, ber);
    EXPECT_EQ(rssi, c.rssi) << c.respuesta;
    EXPECT_EQ(ber, c.ber) << c.respuesta;
  }
  std::string enRango = "0", temperatura = "0";
  leeTemperatura("\r*E2OTR: 0,1,25\r\rOK\r", enRango, temperatura);
  EXPECT_EQ(enRango, "1");
  EXPECT_EQ(temperatura, "25");
}

TEST(Respuestas, RegistrationStateAndMeaning) {
  EXPECT_EQ(leeEstadoRegistro("\r+CREG: 0,1\r\rOK\r"), '1');
  EXPECT_EQ(leeEstadoRegistro("\r+CREG: 0,5\r"), '5');
  EXPECT_EQ(leeEstadoRegistro("\r+CREG: 1,1\r"), 'E');  // another reporting mode
  EXPECT_EQ(leeEstadoRegistro("\r+CREG: 0\r"), 'E');
  EXPECT_EQ(leeEstadoRegistro(""), 'E');
  struct Caso {
    char estado;
    bool resultado, casa, pierdePin;
  } casos[] = {{'0', true, false, false}, {'1', true, true, false},  {'2', false, false, false},
               {'3', false, false, false}, {'4', false, false, true}, {'5', true, false, false},
               {'E', true, false, true},   {'7', false, false, true}};
  for (const Caso& c : casos) {
    const tSignificadoRegistro& s = significadoRegistro(c.estado);
    EXPECT_EQ(s.resultado, c.resultado) << c.estado;
    EXPECT_EQ(s.casa, c.casa) << c.estado;
    EXPECT_EQ(s.pierdePin, c.pierdePin) << c.estado;
  }
  EXPECT_STREQ(significadoRegistro('9').linea, "Unknown network registration status");
}

TEST(Respuestas, ManufacturerAndCaseInsensitiveSearch) {
  EXPECT_EQ(codigoFabricante("\rSIEMENS\r\rOK\r"), 1);
  EXPECT_EQ(codigoFabricante("\rEnfora, Inc.\r"), 2);
  EXPECT_EQ(codigoFabricante("\rsiemens enfora\r"), 2);  // tested second
  EXPECT_EQ(codigoFabricante("\rOTHER\r"), 0);
  EXPECT_TRUE(contieneSinMayusculas("\r\rok\r", "OK"));
  EXPECT_FALSE(contieneSinMayusculas("\rO K\r", "OK"));
}

// What may go onto the AT line: PINs and numbers of digits only, texts
// without the characters that end or cancel the text entry.
TEST(Respuestas, TextsThatCouldCarryCommandsAreRefused) {
  for (const char* pin : {"1234", "00000000"}) EXPECT_TRUE(pinValido(pin)) << pin;
  for (const char* pin : {"", "123", "123456789", "12a4", "1234\"\r\nATD112;", "12 34"})
    EXPECT_FALSE(pinValido(pin)) << pin;
  for (const char* n : {"+34600111222", "600111222", "1", "+12345678901234567890"})
    EXPECT_TRUE(numeroValido(n)) << n;
  for (const char* n : {"", "+", "+123456789012345678901", "600\"\rATD112;", "600 111", "++34", "34+6"})
    EXPECT_FALSE(numeroValido(n)) << n;
  EXPECT_EQ(textoSmsSeguro("alarm\x1a" "AT+CMGD=1\x1b end"), "alarmAT+CMGD=1 end");
}

// An echoed message text confirms and refuses nothing; the modem's own
// lines do.
TEST(Respuestas, ConfirmationIsALineOfItsOwn) {
  EXPECT_TRUE(confirmaEnvio("\r+CMGS: 4\r\rOK\r"));
  EXPECT_TRUE(confirmaEnvio("OK\r"));
  EXPECT_FALSE(confirmaEnvio("Look, all OK now\x1a"));
  EXPECT_FALSE(confirmaEnvio("\r+CMGS: 4\r\rOK"));  // line not complete
  EXPECT_TRUE(lineaDeError("\r+CMS ERROR: 500\r"));
  EXPECT_TRUE(lineaDeError("\rERROR\r"));
  EXPECT_TRUE(lineaDeError("ERROR\r"));
  EXPECT_FALSE(lineaDeError("\rERROR"));  // line not complete
  EXPECT_FALSE(lineaDeError("ERROR. nivelsalida: (2) 3 4\x1a"));
}

// The terminator of a buffer of n bytes stays inside it: n - 1 bytes kept.
TEST(Respuestas, CollectorKeepsRoomForTheTerminator) {
  tColectorRespuesta c(5);
  for (char ch : std::string("ab\ncdefg")) c.anyade(ch);
  EXPECT_EQ(c.texto(), "abcd");
  EXPECT_TRUE(c.lleno());
  EXPECT_FALSE(c.anyade('x'));
  tColectorRespuesta linea(100);
  for (char ch : std::string("\r\nOK\r")) linea.anyade(ch);
  EXPECT_EQ(linea.texto(), "\rOK\r");
  EXPECT_TRUE(linea.lineaCompleta());
  tColectorRespuesta nada(0);
  EXPECT_FALSE(nada.anyade('a'));
}

}  // namespace
