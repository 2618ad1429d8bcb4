// The OSD sender's tables read whole: every colour text, every combination
// of audio and background in the display byte, and the wrap of the file
// version after 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ppv/base_ppv.h"
#include "osd/ciclo.h"
#include "osd/mensajes.h"
#include "quiet_stdout.h"

using namespace norva;

namespace {

class OsdTablas : public ppvtest::BasePPV {
 protected:
  void pasa() {
    testsupport::quietStdout([&] { emisor_.pasada(); });
  }
  tEmisorOSD emisor_{e_};
};

TEST(OsdColores, EveryColourText) {
  for (int c = 1; c <= 7; ++c) EXPECT_EQ(colorDesdeTexto(std::to_string(c)), c) << c;
  for (const char* t : {"0", "8", "9", "10", "17", "1 ", " 7", "07", "+1", "-1", "1\r", "", "x", "a7"})
    EXPECT_EQ(colorDesdeTexto(t), 0) << "'" << t << "'";
}

// Audio 128 only for the value 1 of msj_osd_audio, background 0 only for
// the value 1 of msj_osd_color_trans (else 127); the first row of the
// module counts. Byte 1 of each module's page file is their sum.
TEST_F(OsdTablas, DisplayByteOfEveryCombination) {
  const char* const valores[] = {nullptr, "0", "1", "2", "11"};
  struct Esperado {
    long dir;
    int audio, fondo;
  };
  std::vector<Esperado> esperados;
  long dir = 20;
  for (const char* audio : valores) {
    for (const char* trans : valores) {
      conf("msj_osd", std::to_string(dir) + "/1");
      conf("msj_osd_texto", std::to_string(dir) + "/HOLA");
      if (audio != nullptr) conf("msj_osd_audio", std::to_string(dir) + "/" + audio);
      if (trans != nullptr) conf("msj_osd_color_trans", std::to_string(dir) + "/" + trans);
      // A later row of the same module changes nothing.
      if (audio != nullptr) conf("msj_osd_audio", std::to_string(dir) + "/" + (std::string(audio) == "1" ? "0" : "1"));
      if (trans != nullptr)
        conf("msj_osd_color_trans", std::to_string(dir) + "/" + (std::string(trans) == "1" ? "0" : "1"));
      const bool conAudio = audio != nullptr && std::string(audio) == "1";
      const bool transparente = trans != nullptr && std::string(trans) == "1";
      esperados.push_back({dir, conAudio ? 128 : 0, transparente ? 0 : 127});
      ++dir;
    }
  }
  // Without any row of its own (rows of other addresses only): no audio,
  // background 127.
  conf("msj_osd", std::to_string(dir) + "/1");
  conf("msj_osd_audio", std::to_string(dir + 1) + "/1");
  conf("msj_osd_color_trans", std::to_string(dir + 1) + "/1");
  esperados.push_back({dir, 0, 127});

  for (const Esperado& e : esperados) {
    EXPECT_EQ(cargaAudioOSD(config_.handle(), e.dir), e.audio) << e.dir;
    EXPECT_EQ(cargaColorTransOSD(config_.handle(), e.dir), e.fondo) << e.dir;
  }
  pasa();
  for (const Esperado& e : esperados) {
    const std::string f = fichero("/tmp/teletex_mod_" + std::to_string(e.dir) + "_1.txt");
    ASSERT_GE(f.size(), 6u) << e.dir;
    EXPECT_EQ(uint8_t(f[1]), e.audio + e.fondo) << e.dir;
    EXPECT_EQ(uint8_t(f[0]), 1) << e.dir;
  }
}

// Each changed message takes the next version, 1 to 4 and back to 1, in
// the file's name and in its first byte.
TEST_F(OsdTablas, VersionWrapsAfterFour) {
  conf("msj_osd", "12/1");
  conf("msj_osd_texto", "12/T0");
  std::vector<int> versiones;
  for (int i = 1; i <= 9; ++i) {
    pasa();
    const auto c = cola();
    ASSERT_FALSE(c.empty()) << i;
    const std::string ultima = c.back();
    const std::string prefijo = "12 OSD_DATA=/tmp/teletex_mod_12_";
    ASSERT_EQ(ultima.compare(0, prefijo.size(), prefijo), 0) << ultima;
    const int v = std::stoi(ultima.substr(prefijo.size()));
    versiones.push_back(v);
    const std::string f = fichero("/tmp/teletex_mod_12_" + std::to_string(v) + ".txt");
    ASSERT_GE(f.size(), 1u);
    EXPECT_EQ(uint8_t(f[0]), v) << i;
    aplicaCola();
    config_.exec("UPDATE configuracion SET valor = '12/T" + std::to_string(i) + "' WHERE nombre = 'msj_osd_texto'");
  }
  EXPECT_EQ(versiones, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1}));
}

}  // namespace
