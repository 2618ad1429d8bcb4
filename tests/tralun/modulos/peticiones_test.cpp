// Bus requests of the module base class against the simulated rack.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bus_modulo.h"
#include "tralun/modulos/modulo_cabecera_tramas.h"

namespace modtest {
namespace {

using Bytes = std::vector<uint8_t>;

// A rack::Fault with only `silent` set; every other flag keeps its default.
rack::Fault silencio() {
  rack::Fault f;
  f.silent = true;
  return f;
}

// Only `wrongSequence` is set, so in the block test an otherwise valid end answer can fail on its
// sequence alone.
rack::Fault secuenciaErronea() {
  rack::Fault f;
  f.wrongSequence = true;
  return f;
}

// Builds an answer that asks for more: 0x81, the information type, then the payload; e.g.
// mas({'a', 'b'}) gives {0x81, 1, 'a', 'b'}.
Bytes mas(Bytes carga, uint8_t tipo = 1) {
  Bytes d{0x81, tipo};
  d.insert(d.end(), carga.begin(), carga.end());
  return d;
}

// The bus fixture, plus a way to replace the module at kDireccion with scripted answers and a read
// buffer shared by the tests.
class Peticiones : public BusModulo {
 protected:
  // A module at kDireccion, put on the rack in place of the default one, that
  // answers the first read request with respuestas[0] and the next ones with
  // the rest in turn; `sinFin`: the last answer is repeated for ever.
  std::shared_ptr<rack::CannedModule> moduloQueResponde(const std::vector<Bytes>& respuestas, bool sinFin) {
    // respuestas must hold at least one answer, since element 0 is used without a size check.
    auto modulo = std::make_shared<rack::CannedModule>(kDireccion, 99);
    // The first request of a read carries 0x83 and the later ones 0x81, so the first answer is
    // keyed to 0x83 and the rest to 0x81.
    modulo->queueCommandAnswer(0x83, respuestas[0]);
    for (size_t i = 1; i < respuestas.size(); ++i) {
      // Queued answers are used once each, while the set one answers every further 0x81; e.g. {a,
      // b} with sinFin queues a for 0x83 and sets b, so a read that keeps asking gets b for ever.
      if (sinFin && i + 1 == respuestas.size())
        modulo->setCommandAnswer(0x81, respuestas[i]);
      else
        modulo->queueCommandAnswer(0x81, respuestas[i]);
    }
    rack_->addModule(modulo);
    // Returned so the caller can look at the requests this module received.
    return modulo;
  }

  // Filled with 0xEE so a check can tell bytes the read wrote from bytes it left alone.
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(norva_modules::kTamBufferInformacion, 0xEE);
};

TEST_F(Peticiones, PayloadLessRequestsTravelInNormalModeWithSequenceZero) {
  // Set to 1 so the checks below show that requests without payload still go without CRC8.
  objeto_->modoCrc = 1;
  for (int tipo : {0, 1, 2}) {
    // Each type gets its own answer {0x40 + type, 7}, so an answer matched to the wrong request
    // would fail the data check.
    modulo_->setAnswer(uint8_t(tipo), {uint8_t(0x40 + tipo), 7});
    mensaje respuesta{};
    ASSERT_EQ(objeto_->enviaPeticion(&puerto_, kDireccion, tipo, &respuesta), 1);
    EXPECT_EQ(tModeloPrueba::datos(respuesta), (Bytes{uint8_t(0x40 + tipo), 7}));
  }
  auto peticiones = modulo_->requests();
  ASSERT_EQ(peticiones.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(peticiones[i].type, i);
    EXPECT_EQ(peticiones[i].seq, 0);
    EXPECT_EQ(peticiones[i].address, uint32_t(kDireccion));
    EXPECT_FALSE(peticiones[i].crc8);
    EXPECT_TRUE(peticiones[i].data.empty());
  }
}

TEST_F(Peticiones, InformationReadAsksForEachPartAndCollectsTheData) {
  modulo_->queueCommandAnswer(0x83, mas({'a', 'b'}));
  for (int i = 0; i < 8; ++i) modulo_->queueCommandAnswer(0x81, mas({uint8_t('c' + i)}));
  // The end answer: its 'z' is not in the expected text, so data that come with the end are not
  // collected.
  modulo_->queueCommandAnswer(0x81, {0x82, 1, 'z'});
  unsigned cuenta = 0;
  ASSERT_EQ(objeto_->leeInformacion(&puerto_, 1, buffer_.data(), &cuenta), 1);
  EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + cuenta), "abcdefghij");
  auto peticiones = modulo_->requests();
  // One first request, eight answered with more, and the last one answered with the end: 1 + 8 + 1
  // = 10.
  ASSERT_EQ(peticiones.size(), 10u);
  for (size_t i = 0; i < peticiones.size(); ++i) {
    EXPECT_EQ(peticiones[i].type, 3);
    EXPECT_EQ(peticiones[i].seq, i % 8) << i;  // 0..7, then 0, 1
    // Every request repeats the command and type 1; only the first uses 0x83.
    EXPECT_EQ(peticiones[i].data, (Bytes{uint8_t(i == 0 ? 0x83 : 0x81), 1}));
  }
}

TEST_F(Peticiones, AFirstAnswerThatEndsTheReadSucceedsEmpty) {
  // Starts at 99 so the check shows the read resets the count rather than leaving it.
  unsigned cuenta = 99;
  ASSERT_EQ(objeto_->leeInformacion(&puerto_, 4, buffer_.data(), &cuenta), 1);  // canned: 0x82
  EXPECT_EQ(cuenta, 0u);
  // The fill is intact: an ended read with no data writes nothing, while a failed read writes the
  // placeholder, as the tests below show.
  EXPECT_EQ(buffer_[0], 0xEE);
}

TEST_F(Peticiones, SpecialReadCarriesItsParametersOnTransmodulators) {
  // A model with module type 21 in place of the fixture's, the type whose requests carry extra
  // parameters in the tramas tests.
  objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion, 21);
  unsigned cuenta = 0;
  ASSERT_EQ(objeto_->leeInformacionEspecial(&puerto_, 12, 'B', buffer_.data(), &cuenta, 1, 0x0203, 0xFFFE), 1);
  auto peticiones = modulo_->requests();
  ASSERT_EQ(peticiones.size(), 1u);
  // Traced: 12 and 'B' as given, then 1, 0x0203 and 0xFFFE as two bytes each, high byte first, and
  // the closing 0x00 0xFF seen in the same layout of information 12.
  EXPECT_EQ(peticiones[0].data, (Bytes{0x83, 12, 'B', 0, 1, 2, 3, 0xFF, 0xFE, 0x00, 0xFF}));
}

TEST_F(Peticiones, TheModuleIsAddressedInTheModeOfItsLastAnswer) {
  // The module answers in CRC8 mode; the first request goes in the default mode, as no answer has
  // been seen yet.
  modulo_->setMode(rack::Module::Mode::Crc8);
  modulo_->queueCommandAnswer(0x83, mas({1}));
  modulo_->queueCommandAnswer(0x81, {0x82, 1});
  ASSERT_EQ(objeto_->leeInformacion(&puerto_, 1, buffer_.data()), 1);
  // The mode of the last answer is kept on the object and used for the next request.
  EXPECT_EQ(objeto_->modoCrc, 1u);
  auto peticiones = modulo_->requests();
  ASSERT_EQ(peticiones.size(), 2u);
  EXPECT_FALSE(peticiones[0].crc8);
  EXPECT_TRUE(peticiones[1].crc8);
}

TEST_F(Peticiones, ProcessedReadHandsTheModelTheBytesReceived) {
  modulo_->queueCommandAnswer(0x83, mas({9, 8, 7}, 2));
  modulo_->queueCommandAnswer(0x81, {0x82, 2});
  ASSERT_EQ(objeto_->leeYProcesaInformacion(&puerto_, 2), 1);
  // One model call per successful read, with the type and the payload stripped of its command and
  // type bytes.
  ASSERT_EQ(objeto_->infoRecibida.size(), 1u);
  EXPECT_EQ(objeto_->tiposInfo[0], 2);
  EXPECT_EQ(objeto_->infoRecibida[0], (Bytes{9, 8, 7}));

  // From now on the first request is answered with the begin command 0x80, which the read refuses.
  modulo_->setCommandAnswer(0x83, {0x80, 2});
  EXPECT_EQ(objeto_->leeYProcesaInformacion(&puerto_, 2), 0);
  // A failed read hands the model nothing.
  EXPECT_EQ(objeto_->infoRecibida.size(), 1u);
}

TEST_F(Peticiones, TypeOneReadGivesItsByteCountOrZero) {
  modulo_->queueCommandAnswer(0x83, mas({1, 2, 3, 4, 5}));
  modulo_->queueCommandAnswer(0x81, {0x82, 1});
  EXPECT_EQ(objeto_->leeInformacionTipo1(&puerto_, buffer_.data()), 5);
  modulo_->setCommandAnswer(0x83, {0x80, 1});
  // A failed read gives 0.
  EXPECT_EQ(objeto_->leeInformacionTipo1(&puerto_, buffer_.data()), 0);
}

// Answers that a sound read must survive: each ends the read as failed, with
// the placeholder in the buffer and the bytes stored so far counted.
TEST_F(Peticiones, MalformedInformationAnswersEndInACleanFailure) {
  struct Caso {
    const char* nombre;
    std::vector<Bytes> respuestas;  // to the first request and then to each 0x81
    bool sinFin;                    // the last answer repeats for ever
    // Expected in *cuenta after the failure: the bytes stored before it.
    unsigned cuenta;
  } casos[] = {
      {"more without its type byte", {Bytes{0x81}}, false, 0},
      {"no data at all", {Bytes{}}, false, 0},
      {"short answer after data", {mas({1, 2}), Bytes{0x81}}, false, 2},
      {"begin command", {Bytes{0x80, 1}}, false, 0},
      {"first-request command", {Bytes{0x83, 1}}, false, 0},
      {"endless more", {mas({5}), mas({6})}, true, norva_modules::kMaxRespuestasInformacion},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new module per case, so the request count below belongs to this case only.
    auto modulo = moduloQueResponde(c.respuestas, c.sinFin);
    // Refilled so bytes left by the previous case cannot pass for the placeholder.
    std::fill(buffer_.begin(), buffer_.end(), 0xEE);
    unsigned cuenta = 12345;
    EXPECT_EQ(objeto_->leeInformacion(&puerto_, 1, buffer_.data(), &cuenta), 0);
    EXPECT_EQ(cuenta, c.cuenta);
    // The three-byte placeholder of type 1 goes at the start of the buffer even over payload
    // already stored, as in the case with two bytes.
    EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + 3), (Bytes{0x01, 0x20, 0x00}));
    if (c.sinFin) {
      // kMaxRespuestasInformacion answers stored at one byte each, and one more request whose
      // answer ended the read.
      EXPECT_EQ(modulo->requests().size(), norva_modules::kMaxRespuestasInformacion + 1);
    }
  }
}

TEST_F(Peticiones, ASilentModuleFailsTheReadWithThePlaceholderOfItsType) {
  // The module gives no answer at all.
  rack_->setFault(kDireccion, silencio());
  unsigned cuenta = 7;
  EXPECT_EQ(objeto_->leeInformacion(&puerto_, 19, buffer_.data(), &cuenta), 0);
  // On failure the count is reset to 0, not left at 7.
  EXPECT_EQ(cuenta, 0u);
  // Type 19 gets the five-byte placeholder {0, 0, 1, 0x20, 0}; the sixth byte keeps the fill, so
  // nothing past the placeholder is written.
  EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + 6), (Bytes{0, 0, 1, 0x20, 0, 0xEE}));
}

// Owns the two areas a block read hands over and releases them with std::free, which does nothing
// for a pointer left null.
struct Bloque {
  unsigned char* datos = nullptr;
  unsigned char* primera = nullptr;
  unsigned tam = 0;
  ~Bloque() {
    std::free(datos);
    std::free(primera);
  }
};

Bytes primeraBloque(uint32_t tam, Bytes carga) {
  // The announced size follows the type as four bytes, high byte first; e.g. 6 gives 0, 0, 0, 6.
  Bytes d{0x81, 20, uint8_t(tam >> 24), uint8_t(tam >> 16), uint8_t(tam >> 8), uint8_t(tam)};
  for (uint8_t b : carga) d.push_back(b);  // insert() trips a false array-bounds warning of g++ 12
  return d;
}

TEST_F(Peticiones, BlockReadHandsOverTheAnnouncedSizeAndTheFirstPart) {
  // Announced size 6; the last argument asks for a 2-byte first part, so A1 A2 go there and 1 2
  // start the data.
  modulo_->queueCommandAnswer(0x83, primeraBloque(6, {0xA1, 0xA2, 1, 2}));
  // Of 3..8 only 3..6 fit the announced size of 6; 7 and 8 are dropped.
  modulo_->queueCommandAnswer(0x81, mas({3, 4, 5, 6, 7, 8}, 20));
  modulo_->queueCommandAnswer(0x81, {0x82, 20});
  Bloque b;
  ASSERT_EQ(objeto_->leeBloqueConTamanyo(&puerto_, 20, &b.datos, &b.tam, &b.primera, 2), 1);
  EXPECT_EQ(Bytes(b.primera, b.primera + 2), (Bytes{0xA1, 0xA2}));
  // tam is the announced size, not the 8 payload bytes received after the first part.
  ASSERT_EQ(b.tam, 6u);
  EXPECT_EQ(Bytes(b.datos, b.datos + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  auto peticiones = modulo_->requests();
  ASSERT_EQ(peticiones.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Unlike the information read, the sequences here simply run 0, 1, 2.
    EXPECT_EQ(peticiones[i].seq, i);
    EXPECT_EQ(peticiones[i].data, (Bytes{uint8_t(i == 0 ? 0x83 : 0x81), 20}));
  }
}

TEST_F(Peticiones, MalformedBlockAnswersEndInACleanFailure) {
  struct Caso {
    const char* nombre;
    std::vector<Bytes> respuestas;
    bool sinFin;
    // Left as {} for no fault.
    rack::Fault fallo;
  } casos[] = {
      {"size of 4 GiB", {primeraBloque(0xFFFFFFFFu, {1, 2})}, false, {}},
      {"size cut short", {Bytes{0x81, 20, 0, 0}}, false, {}},
      {"more without type", {Bytes{0x81}}, false, {}},
      {"endless data beyond the size", {primeraBloque(2, {1, 2}), mas({3, 4}, 20)}, true, {}},
      {"answer with the wrong sequence", {primeraBloque(2, {1, 2}), Bytes{0x82, 20}}, false,
       secuenciaErronea()},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto modulo = moduloQueResponde(c.respuestas, c.sinFin);
    // The previous case's fault is cleared first, so each case runs with its own fault only.
    rack_->clearFaults();
    rack_->setFault(kDireccion, c.fallo);
    Bloque b;
    EXPECT_EQ(objeto_->leeBloqueConTamanyo(&puerto_, 20, &b.datos, &b.tam, &b.primera, 0), 0);
    // tam stays at most 2, so a refused size such as 0xFFFFFFFF is never handed over.
    EXPECT_LE(b.tam, 2u);
  }
}

TEST_F(Peticiones, ServicesStepRunsTheModelAndAlwaysSucceeds) {
  // Succeeds with nothing pending and, below, with services pending.
  EXPECT_EQ(objeto_->procesarStatusPendienteServicios(nullptr, nullptr, nullptr), 1);
  objeto_->serviciosPendientes = true;
  EXPECT_EQ(objeto_->procesarStatusPendienteServicios(nullptr, nullptr, nullptr), 1);
  // The model is called on both steps, pending or not.
  EXPECT_EQ(objeto_->llamadasServicios, 2);
  // Nothing goes on the bus.
  EXPECT_TRUE(modulo_->requests().empty());
}

}  // namespace
}  // namespace modtest
