// The progress of a transmodulator firmware transfer, write by write: only
// even percentages below 100, each once, none already stored, then 100 after
// the end frame. Image sizes are picked so that the 253-byte blocks land on
// odd percentages, repeat percentages and skip percentages.
#include <memory>
#include <string>
#include <vector>

#include "banco_morvel.h"
#include "db/tOrdenActfirmware.h"

using namespace norva_modules;

namespace morvelavancetest {
namespace {

using morveltest::BancoMorvel;

class AvanceFirmwareMorvel : public BancoMorvel {
 protected:
  void SetUp() override {
    BancoMorvel::SetUp();
    // Every write of the order's progress, in order.
    moduloDb_->exec("CREATE TABLE escrituras (n INTEGER PRIMARY KEY, valor TEXT)");
    moduloDb_->exec(
        "CREATE TRIGGER anotaAvance AFTER UPDATE OF avance ON ordenActfirmware "
        "BEGIN INSERT INTO escrituras (valor) VALUES (NEW.avance); END");
  }
  void TearDown() override {
    orden_.reset();
    BancoMorvel::TearDown();
  }
  void orden(const std::string& avanceInicial) {
    orden_.reset();
    moduloDb_->exec("DELETE FROM ordenActfirmware");
    moduloDb_->exec("DELETE FROM escrituras");
    moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (5, 'x', '1', '1', '" +
                    avanceInicial + "')");
    auto* filas = norvadb::tOrdenActfirmware::doSelect(moduloDb_->handle(), nullptr);
    ASSERT_TRUE(filas != nullptr && filas->size() == 1);
    orden_.reset((*filas)[0]);
    delete filas;
  }
  int envia(size_t tam) {
    std::string payload(tam, '\0');
    for (size_t i = 0; i < tam; ++i) payload[i] = char(i * 31 + 7);
    return objeto_->actualizaFirmwareModulo(moduloDb_->handle(), nullptr, orden_.get(),
                                            reinterpret_cast<const unsigned char*>(payload.data()), unsigned(tam),
                                            "MORVEL1\nFIRMWARE\nv2\n", "");
  }
  std::vector<std::string> escrituras() {
    std::vector<std::string> v;
    for (const auto& f : moduloDb_->query("SELECT valor FROM escrituras ORDER BY n")) v.push_back(f[0].value_or("NULL"));
    return v;
  }
  static std::vector<std::string> pares(int desde, int hasta) {
    std::vector<std::string> v;
    for (int p = desde; p <= hasta; p += 2) v.push_back(std::to_string(p));
    return v;
  }
  std::unique_ptr<norvadb::tOrdenActfirmware> orden_;
};

TEST_F(AvanceFirmwareMorvel, OnlyEvenPercentagesBelowAHundredAreWritten) {
  // 2630 bytes in 11 blocks: 9 19 28 38 48 57 67 76 86 96 100 % after each.
  orden("0");
  ASSERT_EQ(envia(2630), 1) << log_.dump();
  EXPECT_EQ(escrituras(), (std::vector<std::string>{"28", "38", "48", "76", "86", "96", "100"}));

  // A stored text equal to the new one is not written again.
  orden("28");
  ASSERT_EQ(envia(2630), 1) << log_.dump();
  EXPECT_EQ(escrituras(), (std::vector<std::string>{"38", "48", "76", "86", "96", "100"}));

  // 2 blocks, 51 100 %: nothing until the end.
  orden("0");
  ASSERT_EQ(envia(490), 1) << log_.dump();
  EXPECT_EQ(escrituras(), (std::vector<std::string>{"100"}));
}

TEST_F(AvanceFirmwareMorvel, EveryEvenPercentageOnceWhenBlocksAreSmallerThanOnePercent) {
  // 120 blocks of 253 bytes: 5/6 % each, so percentages repeat on
  // neighbouring blocks (10 after blocks 12 and 13, 5 after 6 and 7).
  orden("0");
  ASSERT_EQ(envia(253 * 120), 1) << log_.dump();
  std::vector<std::string> esperado = pares(2, 98);
  esperado.push_back("100");
  EXPECT_EQ(escrituras(), esperado);
}

TEST_F(AvanceFirmwareMorvel, AFailedEndFrameStillEndsAtAHundred) {
  orden("0");
  modulo_->setWrongEcho(0x82, 0x00);
  EXPECT_EQ(envia(2630), 0);
  EXPECT_EQ(escrituras(), (std::vector<std::string>{"28", "38", "48", "76", "86", "96", "100"}));
  modulo_->setWrongEcho(0x82, 0x82);
}

}  // namespace
}  // namespace morvelavancetest
