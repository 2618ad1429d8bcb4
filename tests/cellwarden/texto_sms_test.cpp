// What one text-mode message holds: the septets of a text and its cut.
#include <gtest/gtest.h>

#include <string>

#include "cellwarden/texto_sms.h"

namespace {

std::string veces(size_t n, const std::string& s) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// The modem gets the bytes as they stand, so each byte at or above 0x80 may
// be a character of the message: the count is an upper bound of what it
// holds, and the cut keeps a well-formed character whole.
TEST(TextoSms, SeptetsAndTheCutToOneMessage) {
  const std::string a156 = veces(156, "a"), a157 = veces(157, "a"), a158 = veces(158, "a");
  const std::string a159 = veces(159, "a"), a160 = veces(160, "a");
  const std::string vigil = "ERROR. nivelsalida: Modulo(s)" + veces(7, " 5(freq:474):85dBuV");
  const std::string euro = "\xE2\x82\xAC", eAguda = "\xC3\xA9";
  struct {
    std::string texto;
    size_t septetos;
    std::string enviado;
  } casos[] = {
      {"", 0, ""},
      {a160, 160, a160},
      {a160 + "b", 161, a160},
      {veces(200000, "c"), 200000, veces(160, "c")},
      {vigil, 162, vigil.substr(0, 160)},
      {a159 + "`", 160, a159 + "`"},
      {a159 + "\r\n", 161, a159 + "\r"},
      // ASCII characters of the extension table take two.
      {a158 + "[", 160, a158 + "["},
      {a159 + "[", 161, a159},
      {veces(80, "{}\\^~|]"), 80 * 14, veces(11, "{}\\^~|]") + "{}\\"},
      {a158 + "\x0C", 160, a158 + "\x0C"},  // form feed
      // A character outside ASCII takes its bytes, letters of the alphabet
      // and the euro sign too, and is never cut.
      {a158 + eAguda, 160, a158 + eAguda},
      {a159 + eAguda, 161, a159},
      {veces(160, eAguda), 320, veces(80, eAguda)},
      {veces(161, "\xC3\xB1"), 322, veces(80, "\xC3\xB1")},  // n tilde
      {veces(81, "\xCE\x94"), 162, veces(80, "\xCE\x94")},   // Greek Delta
      {a157 + euro, 160, a157 + euro},
      {a158 + euro, 161, a158},
      {veces(81, euro), 243, veces(53, euro)},
      {a158 + "\xC3\xA1", 160, a158 + "\xC3\xA1"},  // a acute
      {a159 + "\xC2\xA3", 161, a159},                 // pound sign, the lowest two-byte lead
      {a159 + "\xDF\xBF", 161, a159},                 // U+07FF, the highest two-byte lead
      {a156 + "\xF0\x9F\x98\x80", 160, a156 + "\xF0\x9F\x98\x80"},
      {a157 + "\xF0\x9F\x98\x80", 161, a157},
      {veces(53, "\xE2\x82\xB9") + "ab", 161, veces(53, "\xE2\x82\xB9") + "a"},  // rupee sign
      {a158 + "\xE0\xA0\x80", 161, a158},                    // U+0800, the shortest three-byte form
      {a157 + "\xF4\x8F\xBF\xBF", 161, a157},                // U+10FFFF
      // Bytes of no well-formed shortest sequence take one each and stand
      // alone: the cut may fall between them.
      {veces(161, "\xF1"), 161, veces(160, "\xF1")},
      {a159 + "\xE2\x82", 161, a159 + "\xE2"},
      {a159 + "\xC3" "a", 161, a159 + "\xC3"},
      {veces(161, "\xC0\x80"), 322, veces(80, "\xC0\x80")},
      {a159 + "\xC1\xBF", 161, a159 + "\xC1"},  // overlong '?'
      {veces(160, "\xE0\x80\x80"), 480, veces(53, "\xE0\x80\x80") + "\xE0"},  // overlong NUL
      {a158 + "\xED\xA0\x80", 161, a158 + "\xED\xA0"},                    // a surrogate
      {a157 + "\xF4\x90\x80\x80", 161, a157 + "\xF4\x90\x80"},          // past U+10FFFF
      {a157 + "\xF0\x80\x80\xAC", 161, a157 + "\xF0\x80\x80"},          // overlong euro
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto.substr(0, 40) + "... (" + std::to_string(c.texto.size()) + " bytes)");
    EXPECT_EQ(norva::septetosSms(c.texto), c.septetos);
    EXPECT_EQ(norva::cortaAUnMensaje(c.texto), c.enviado);
    EXPECT_LE(norva::septetosSms(norva::cortaAUnMensaje(c.texto)), norva::kSeptetosSms);
  }
}

}  // namespace
