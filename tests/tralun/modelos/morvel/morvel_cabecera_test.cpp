// Transmodulators in a running headend: identified on the bus through the
// family's registration, each sub-model getting its class, the object kept
// across re-identifications, and a KEL firmware order carried out to the end.
#include "banco_cabecera.h"

#include <zlib.h>

#include "rack/models/morvel_module.h"
#include "tralun/modelos/morvel/morvel_modelos.h"
#include "tralun/registro_modelos.h"

using namespace norva_modules;

namespace morveltest {
namespace {

using Modulo = rack::models::MorvelModule;

// Headend bench with one transmodulator at bus address 1 on the simulated rack.
class CabeceraMorvel : public coretest::BancoCabecera {
 protected:
  void SetUp() override {
    BancoCabecera::SetUp();
    modulo_ = std::make_shared<Modulo>(1);
    rack_->addModule(modulo_);
  }
  // Gives the module type 21 with the chosen sub-model, firmware 0x0102 and name "TM", starts the
  // headend with the model factories, then runs one loop cycle before the caller inspects the
  // modules.
  tCabecera& enMarcha(uint16_t subModelo) {
    modulo_->setIdentification(Modulo::identification(21, subModelo, 0x0102, 0, "TM"));
    modeloUnidad("KRO-200");
    tCabecera& c = arranca(creaFabricasModelos);
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    ciclo(c);
    return c;
  }
  void ciclo(tCabecera& c) {
    testsupport::quietStdout([&] { c.cicloLoop(e_); });
  }
  // Returns the order's status and progress for module 1; with any row count but one it returns a
  // "<rows: n>" marker, so the comparison fails and shows the count.
  std::pair<std::string, std::string> orden() {
    auto f = moduloDb_->query("SELECT status, avance FROM ordenActfirmware WHERE idTralun = 1");
    if (f.size() != 1) return {"<rows: " + std::to_string(f.size()) + ">", ""};
    return {f[0][0].value_or("NULL"), f[0][1].value_or("NULL")};
  }

  std::shared_ptr<Modulo> modulo_;
  norva_modules::tEstadoLoop e_;
};

TEST_F(CabeceraMorvel, SubModel40KeepsItsObjectAcrossIdentifications) {
  testing::internal::CaptureStderr();
  tCabecera& c = enMarcha(40);
  tModuloCabecera* primero = c.getModulo(1);
  ASSERT_NE(primero, nullptr) << log_.dump();
  EXPECT_NE(dynamic_cast<tMorvel*>(primero), nullptr);
  EXPECT_EQ(dynamic_cast<tKEL*>(primero), nullptr);
  // Forcing re-identification and getting the same pointer back after the next cycle shows that an
  // answer still reporting sub-model 40 does not replace the object.
  c.setReidentificar(true);
  ciclo(c);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.getModulo(1), primero) << "not replaced";
  EXPECT_FALSE(log_.contains("Different module 1"));
}

TEST_F(CabeceraMorvel, AKelFirmwareOrderEndsDone) {
  tCabecera& c = enMarcha(0);
  ASSERT_NE(dynamic_cast<tKEL*>(c.getModulo(1)), nullptr) << log_.dump();
  EXPECT_EQ(moduloDb_->query("SELECT valor FROM variableModulo WHERE idTipoVariableModulo = 'KEL_20'").at(0)[0].value_or(""),
            "TM");
  c.setReidentificar(false);

  // 2300 bytes go out in 253-byte blocks, 2300 / 253 = 9.09, so ten blocks; their sequence bytes
  // count 1 to 7 and then wrap to 0.
  std::string payload;
  for (int i = 0; i < 2300; ++i) payload.push_back(char(i * 11));
  const std::string imagen = root_.path("/tmp/firmware/kel.bin");
  testsupport::writeFile(imagen, "KEL 1.3\nFIRMWARE\n\n" + std::to_string(payload.size()) + "\n" + payload);
  moduloDb_->exec("INSERT INTO ordenActfirmware (idTralun, pathFichero, version, status, avance) VALUES (1, '" +
                  imagen + "', '1.3', '1', '0')");
  modulo_->clearRequests();
  ciclo(c);

  const std::vector<rack::models::MorvelTransfer> t = modulo_->transfers();
  ASSERT_EQ(t.size(), 1u) << log_.dump();
  EXPECT_TRUE(t[0].complete) << t[0].refusal;
  EXPECT_EQ(t[0].type, 8);
  EXPECT_EQ(t[0].sequences, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
  EXPECT_TRUE(std::string(t[0].payload.begin(), t[0].payload.end()) == payload);
  // The trailer is the zlib CRC-32 of the payload, sent most significant byte first.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size()));
  EXPECT_EQ(t[0].trailer, (std::vector<uint8_t>{uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));
  bool anuncio = false;
  // The transfer must be announced: at least one command starting with 0x89.
  for (const auto& cmd : modulo_->commands()) anuncio = anuncio || cmd.at(0) == 0x89;
  EXPECT_TRUE(anuncio);
  // Status "3" with progress "100" is how the finished order is stored.
  EXPECT_EQ(orden(), std::make_pair(std::string("3"), std::string("100")));
}

}  // namespace
}  // namespace morveltest
