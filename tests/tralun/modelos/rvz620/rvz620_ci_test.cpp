// The CI dialogue of a receiver on the simulated rack: popup lists, the
// user's answer staged and sent, plain and XML screens, the CI menu file
// (well-formed for any screen, written through a temporary file), the end of
// a session and a module that does not answer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "banco_rvz620.h"

using namespace norva_modules;

namespace rvztest {
namespace {

using Modulo = rack::models::Rvz620Module;
using Bytes = std::vector<uint8_t>;

class CIRvz620 : public BancoRvz620 {
 protected:
  void SetUp() override {
    // The xml directory is created under the test root so the CI menu file has somewhere to go;
    // fichero_ is its full path.
    BancoRvz620::SetUp();
    testsupport::makeDirs(root_.dir() + "/tmp/ucontrol/xml");
    fichero_ = root_.path("/tmp/ucontrol/xml/ci.xml");
  }
  // Stages `orden` as the web front end's change of `variable` and runs the
  // special step.
  int responde(const std::string& variable, const std::string& orden) {
    EXPECT_TRUE(objeto_->cargaOrden(variable, orden)) << orden;
    EXPECT_EQ(objeto_->status, kEstadoEspecial);
    return paso();
  }
  std::string fichero() { return testsupport::readFile(fichero_); }
  // True when xmllint takes the file as well-formed XML (skips without it).
  bool bienFormado() {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return true;
    return std::system(("xmllint --noout '" + fichero_ + "' 2>/dev/null").c_str()) == 0;
  }
  static bool hayXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

  std::string fichero_;
  const std::string decl_ = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
  const std::string sinPantalla_ = decl_ + "<mmi id=\"none\" counter=\"0\"></mmi>\n";
};

// Each case fills one list, clears its own pending flag and sets the next one, in the chain
// programs, audio, subtitles, auto language. Programs keep at most 100 entries and subtitles at
// most 20. A count of -1 is passed for the audio case.
TEST_F(CIRvz620, PopupListsAreFiledInOrderAndCappedToTheirLists) {
  std::vector<std::string> muchos;
  for (int i = 0; i < 150; ++i) muchos.push_back("p" + std::to_string(i));
  struct Caso {
    int tipo;
    std::vector<std::string> textos;
    int cuenta;
    const char* variable;
    size_t guardados;
    bool* limpia;
    bool* activa;
  } casos[] = {
      {1, muchos, 255, "POPUP_PROGRAMAS", 100, &objeto_->infoProgramaPendiente, &objeto_->infoAudiosPendiente},
      {4, {"es", "en"}, -1, "POPUP_AUDIO_CANAL", 2, &objeto_->infoAudiosPendiente,
       &objeto_->infoSubtitulosPendiente},
      {2, muchos, 30, "POPUP_SUBTITULOS", 20, &objeto_->infoSubtitulosPendiente,
       &objeto_->infoAutoIdiomaPendiente},
      {6, {}, 0, "POPUP_AUTO_LANGUAGE", 0, &objeto_->infoAutoIdiomaPendiente, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.variable);
    Bytes datos = Modulo::screen(0, c.textos, c.cuenta);
    // A CI screen starts with two bytes before its count; a popup list starts with the count, so
    // those two bytes are removed.
    datos.erase(datos.begin(), datos.begin() + 2);  // popup lists: the count first
    modulo_->setInformation(uint8_t(c.tipo), datos);
    *c.limpia = true;
    ASSERT_EQ(objeto_->leeYProcesaInformacion(&puerto_, c.tipo), 1);
    EXPECT_FALSE(*c.limpia);
    if (c.activa != nullptr) {
      EXPECT_TRUE(*c.activa);
    }
    std::string esperado;
    // The variable joins the kept texts, each followed by the literal four characters "0x00", not
    // a NUL.
    for (size_t i = 0; i < c.guardados; ++i) esperado += c.textos[i] + "0x00";
    EXPECT_EQ(objeto_->getValorVariable(c.variable), esperado);
  }
  EXPECT_EQ(objeto_->listaProgramas.size(), 100u);
  EXPECT_EQ(objeto_->listaSubtitulos.size(), 20u);
  unsigned char nada[4] = {1, 'x', 0, 0};
  // Kinds 5 and 10 are not popup lists, so cargaInfoTotal refuses them.
  EXPECT_FALSE(objeto_->cargaInfoTotal(5, nada, 3));
  EXPECT_FALSE(objeto_->cargaInfoTotal(10, nada, 3));
}

TEST_F(CIRvz620, APlainScreenDialogue) {
  modulo_->setInformation(7, Modulo::screen(1, {"Menu principal", "a < b"}));
  modulo_->clearRequests();
  // Answer "1" on ACC_COND opens session mode 1; the staged 0x16 answer is sent first, then
  // information 7 is read.
  EXPECT_EQ(responde("ACC_COND", "1"), 1);
  EXPECT_EQ(objeto_->modoSesionCI, 1u);
  // The answer goes out alone (no store request after it), then the screen
  // is read.
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x16, 0x01}, {0x83, 7}}));
  EXPECT_EQ(objeto_->getValorVariable("PANT_ACC_COND"), "Menu principal0x00a < b0x00");
  EXPECT_EQ(objeto_->getValorVariable("ACC_COND"), "1");
  EXPECT_NE(objeto_->status, kEstadoEspecial) << "the answer is sent: the module may leave";
  // Plain screens only fill PANT_ACC_COND and its database row; the menu file is never created.
  EXPECT_NE(::access(fichero_.c_str(), F_OK), 0) << "plain screens write no file";
  auto filas = moduloDb_->query("SELECT valor FROM variableModulo WHERE idTipoVariableModulo = 'PANT_ACC_COND'");
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0][0].value_or(""), "Menu principal0x00a < b0x00");

  // A later turn in the special state with the answer sent does nothing.
  objeto_->setStatus(kEstadoEspecial);
  modulo_->clearRequests();
  EXPECT_EQ(paso(), 1);
  EXPECT_TRUE(modulo_->requests().empty());
}

TEST_F(CIRvz620, StagedAnswersByTheirFirstCharacter) {
  struct Caso {
    std::string orden;
    Bytes enviado;
  } casos[] = {
      {"0", {0x16, 0x00, 0x28, 0x64}},
      {"2", {0x16, 0x02}},
      {"3", {0x16, 0x03, 0x00}},
      {"3" + std::string(40, 'k'), {}},
  };
  // The expected bytes for the 40-character answer are built after the table: 0x16, 3, length 29,
  // then 29 'k's, as the codec cuts them.
  casos[3].enviado = {0x16, 0x03, 29};
  casos[3].enviado.insert(casos[3].enviado.end(), 29, 'k');
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.orden);
    modulo_->clearRequests();
    responde("ACC_COND", c.orden);
    ASSERT_FALSE(ordenes().empty());
    EXPECT_EQ(ordenes()[0], c.enviado);
    EXPECT_EQ(objeto_->ultimaOrdenAC, c.orden);
  }

  // Unknown: logged, no session, the state is left alone.
  objeto_->setStatus(kEstadoLeeEstado);
  objeto_->modoSesionCI = 0;
  // An unknown order is refused, and the log shows only its first character; the empty order logs
  // an empty one.
  for (const std::string orden : {"9", ""}) {
    log_.clear();
    EXPECT_FALSE(objeto_->cargaOrden("ACC_COND", orden));
    EXPECT_TRUE(log_.has("recibidaOrdenAccesoCondicional: Tipo Orden Acceso Condicional desconocido: " +
                         orden.substr(0, 1)))
        << log_.dump();
    EXPECT_EQ(objeto_->status, kEstadoLeeEstado);
    EXPECT_EQ(objeto_->modoSesionCI, 0u);
  }
}

TEST_F(CIRvz620, AnXmlScreenBecomesTheVariableAndTheMenuFile) {
  // Information 19 is the XML screen: the variable gets the raw texts, and the file gets the
  // counter 5, the kind 1 (menu) and the body. lstat checks mode 0644 on the file itself.
  modulo_->setInformation(19, Modulo::screen(1, {"5:1:Titulo", "segunda linea"}));
  EXPECT_EQ(responde("ACC_COND_XML", "2"), 1);
  EXPECT_EQ(objeto_->modoSesionCI, 2u);
  EXPECT_EQ(objeto_->getValorVariable("PANT_ACC_COND_XML"), "5:1:Titulo0x00segunda linea0x00");
  EXPECT_EQ(objeto_->getValorVariable("ACC_COND_XML"), "2");
  EXPECT_EQ(fichero(), decl_ + "<mmi id=\"menu\" counter=\"5\">\nTitulo\nsegunda linea\n\n</mmi>\n");
  struct stat st {};
  ASSERT_EQ(::lstat(fichero_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_TRUE(bienFormado());

  // Without a colon: counter 0, kind 0, the no-screen file.
  modulo_->setInformation(19, Modulo::screen(1, {"sin separador"}));
  // With no colon, the kind is 0, so the file falls back to the no-screen text.
  responde("ACC_COND_XML", "1");
  EXPECT_EQ(fichero(), sinPantalla_);
}

TEST_F(CIRvz620, HostileScreensStillGiveAWellFormedFile) {
  // The length 14 is passed explicitly so that the 0x01, 0x02 and ESC bytes stay in the string;
  // the expected file text drops them but keeps 0x7F.
  const std::string control("ctl\x01\x02\x1b[0m\x7f fin", 14);
  struct Caso {
    const char* que;
    Bytes pantalla;
    std::string contiene;
  } casos[] = {
      {"markup and entities in the body", Modulo::screen(2, {"3:2:a < b & c<d>e \"q\" 'a'"}),
       "a &lt; b &amp; c&lt;d&gt;e &quot;q&quot; &apos;a&apos;\n"},
      {"markup in the counter", Modulo::screen(1, {"<x\"&y>:1:menu"}),
       "counter=\"&lt;x&quot;&amp;y&gt;\""},
      {"control bytes", Modulo::screen(1, {"1:3:" + control}), "ctl[0m\x7f fin\n"},
      {"count 255 over 60 texts of 300 bytes", Modulo::screen(1, std::vector<std::string>(60, "9:1:" + std::string(296, '<')), 255),
       "&lt;&lt;"},
      {"kind 7", Modulo::screen(1, {"1:7:raro"}), "id=\"none\""},
      {"two colons in a row", Modulo::screen(1, {"1::x"}), "id=\"none\""},
      {"count past the data", Bytes{1, 0, 200, '1', ':', '1', ':', 'z'}, "\nz\n\n</mmi>"},
  };
  // Every case must still yield well-formed XML. Each also checks that pantallaAC stays at 40
  // entries or fewer, even when the count is 255 with 60 texts.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    modulo_->setInformation(19, c.pantalla);
    EXPECT_EQ(responde("ACC_COND_XML", "1"), 1);
    const std::string f = fichero();
    EXPECT_NE(f.find(c.contiene), std::string::npos) << f;
    EXPECT_TRUE(bienFormado()) << f;
    EXPECT_LE(objeto_->pantallaAC.size(), 40u);
  }
  // The variable keeps the screen as the module sent it.
  modulo_->setInformation(19, Modulo::screen(1, {"1:3:" + control}));
  // Escaping and dropped bytes apply only to the file; PANT_ACC_COND_XML keeps the control bytes.
  responde("ACC_COND_XML", "1");
  EXPECT_EQ(objeto_->getValorVariable("PANT_ACC_COND_XML"), "1:3:" + control + "0x00");
  if (!hayXmllint()) GTEST_SKIP() << "xmllint not installed: the files were not checked by it";
}

TEST_F(CIRvz620, APlantedLinkIsReplacedNotFollowed) {
  const std::string victima = root_.path("/etc/victima");
  testsupport::writeFile(victima, "intacto\n");
  // A symbolic link to another file sits at the menu file's path. After the write, the target must
  // be unchanged, and the path must be a regular file holding the new screen.
  ASSERT_EQ(::symlink(victima.c_str(), fichero_.c_str()), 0);
  modulo_->setInformation(19, Modulo::screen(1, {"5:1:Titulo"}));
  responde("ACC_COND_XML", "1");
  EXPECT_EQ(testsupport::readFile(victima), "intacto\n");
  struct stat st {};
  ASSERT_EQ(::lstat(fichero_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(fichero().find("Titulo"), std::string::npos);
}

TEST_F(CIRvz620, TheFinalScreenEndsTheSessionAndThePayPerViewListsAreReadAgain) {
  // Screen state 3 ends the session: the variable shows END SESSION, the file is the no-screen
  // text and modoSesionCI drops to 0.
  modulo_->setInformation(19, Modulo::screen(3, {"5:1:da igual"}));
  responde("ACC_COND_XML", "0");
  EXPECT_EQ(objeto_->getValorVariable("PANT_ACC_COND_XML"), "END SESSION");
  EXPECT_EQ(objeto_->getValorVariable("ACC_COND_XML"), "0");
  EXPECT_EQ(fichero(), sinPantalla_);
  EXPECT_EQ(objeto_->modoSesionCI, 0u);

  // The module flags a pay-per-view notice: it is served in the special
  // state, not taken for a step of the finished dialogue.
  modulo_->setDetail(7, {1, 0x01, 6, 0});
  modulo_->setInformation(10, {6, 0xAB});
  modulo_->setStatus({0x00, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x01});
  objeto_->setStatus(kEstadoLeeEstado);
  paso();
  ASSERT_EQ(objeto_->status, kEstadoEspecial);
  modulo_->clearRequests();
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 7}, {0x83, 10}}));
  EXPECT_EQ(objeto_->getValorVariable("INFO_PPV_D+"), "06AB");
}

TEST_F(CIRvz620, ASessionLeftOpenEndsAfterSixtySeconds) {
  // The order is loaded but never stepped. After 61 seconds, more than the sixty allowed, the next
  // step closes the session without sending anything and drops the staged answer flag.
  EXPECT_TRUE(objeto_->cargaOrden("ACC_COND", "1"));
  reloj_.advance(61);
  modulo_->clearRequests();
  EXPECT_EQ(paso(), 1);
  EXPECT_TRUE(modulo_->requests().empty()) << "no bus traffic";
  EXPECT_NE(objeto_->status, kEstadoEspecial);
  EXPECT_EQ(objeto_->modoSesionCI, 0u);
  EXPECT_FALSE(objeto_->marcas.test(rvz620::mRespuestaAC)) << "the stale answer is never sent";

  // The pay-per-view notices are served again.
  modulo_->setDetail(7, {0});
  // With this alarm word and no session, a special step again asks for notice 7.
  objeto_->palabraAlarmas = 0x0100;
  objeto_->setStatus(kEstadoEspecial);
  modulo_->clearRequests();
  EXPECT_EQ(paso(), 1);
  EXPECT_EQ(ordenes(), (std::vector<Bytes>{{0x24, 7}}));
}

TEST_F(CIRvz620, AScreenThatCannotBeReadIsTriedThreeTimes) {
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml);
    // The wrong echo on 0x83 makes every screen read fail, and the answer "2" leads to three
    // attempts. Each attempt is logged and followed by a 10-second sleep, then the screen variable
    // reads MODULE NOT DETECTED.
    modulo_->setWrongEcho(0x83, 0x00);  // a refusal: the read fails at once
    log_.clear();
    reloj_.clearSleeps();
    testsupport::writeFile(fichero_, "antiguo");
    EXPECT_EQ(responde(xml ? "ACC_COND_XML" : "ACC_COND", "2"), 0);
    const char* pantalla = xml ? "PANT_ACC_COND_XML" : "PANT_ACC_COND";
    EXPECT_EQ(objeto_->getValorVariable(pantalla), "MODULE NOT DETECTED");
    EXPECT_EQ(objeto_->getValorVariable(xml ? "ACC_COND_XML" : "ACC_COND"), "2");
    EXPECT_EQ(log_.count(xml ? "enviaSiguienteMensaje_especialTipoModulo: ERROR asking "
                               "TRANSFERENCIA_PANTALLA_xml to module 5"
                             : "enviaSiguienteMensaje_especialTipoModulo: ERROR asking "
                               "TRANSFERENCIA_PANTALLA to module 5"),
              3u)
        << log_.dump();
    size_t diez = 0;
    for (uint64_t s : reloj_.sleepSeconds()) diez += s == 10;
    EXPECT_EQ(diez, 3u);
    // Only the XML dialogue rewrites the file, with the no-screen text; the plain one leaves the
    // old content.
    EXPECT_EQ(fichero(), xml ? sinPantalla_ : "antiguo");
  }
}

}  // namespace
}  // namespace rvztest
