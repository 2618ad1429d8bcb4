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

TEST(TextoSms, SeptetsAndTheCutToOneMessage) {
  const std::string a158 = veces(158, "a"), a159 = veces(159, "a"), a160 = veces(160, "a");
  const std::string vigil = "ERROR. nivelsalida: Modulo(s)" + veces(7, " 5(freq:474):85dBuV");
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
      // Extension characters take two septets.
      {a158 + "[", 160, a158 + "["},
      {a159 + "[", 161, a159},
      {a159 + "\xE2\x82\xAC", 161, a159},  // euro sign
      {veces(80, "{}\\^~|]"), 80 * 14, veces(11, "{}\\^~|]") + "{}\\"},
      {a158 + "\x0C", 160, a158 + "\x0C"},  // form feed
      // Letters of the alphabet outside ASCII take one, whole.
      {a159 + "\xC3\xA9", 160, a159 + "\xC3\xA9"},                      // e acute
      {veces(161, "\xC3\xB1"), 161, veces(160, "\xC3\xB1")},             // n tilde
      {veces(161, "\xCE\x94"), 161, veces(160, "\xCE\x94")},             // Greek Delta
      {a159 + "\xC3\xB1\xC3\xB1", 161, a159 + "\xC3\xB1"},
      // Other characters take their UTF-8 bytes, never cut inside.
      {a158 + "\xC3\xA1", 160, a158 + "\xC3\xA1"},  // a acute
      {a159 + "\xC3\xA1", 161, a159},
      {veces(156, "a") + "\xF0\x9F\x98\x80", 160, veces(156, "a") + "\xF0\x9F\x98\x80"},
      {veces(157, "a") + "\xF0\x9F\x98\x80", 161, veces(157, "a")},
      {veces(53, "\xE2\x82\xB9") + "ab", 161, veces(53, "\xE2\x82\xB9") + "a"},  // rupee sign
      {a159 + "`", 160, a159 + "`"},
      {a159 + "\r\n", 161, a159 + "\r"},
      // Bytes that form no UTF-8 sequence take one each.
      {veces(161, "\xF1"), 161, veces(160, "\xF1")},
      {a159 + "\xE2\x82", 161, a159 + "\xE2"},
      {a159 + "\xC3" "a", 161, a159 + "\xC3"},
      {veces(161, "\xC0\x80"), 322, veces(80, "\xC0\x80")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto.substr(0, 40) + "... (" + std::to_string(c.texto.size()) + " bytes)");
    EXPECT_EQ(norva::septetosSms(c.texto), c.septetos);
    EXPECT_EQ(norva::cortaAUnMensaje(c.texto), c.enviado);
    EXPECT_LE(norva::septetosSms(norva::cortaAUnMensaje(c.texto)), norva::kSeptetosSms);
  }
}

}  // namespace
