// On the simulated rack: changed parameters sent as their frames and
// confirmed, output-power orders, the ACCIONTS and TRANSITEMS orders, the
// item lists, the CI screens of the special step, and the nine-series
// models' variables.
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "banco_morvel.h"

using namespace norva_modules;

namespace morveltest {
namespace {

using Modulo = rack::models::MorvelModule;

// Appends v as two bytes, high byte first, so 50 becomes 0x00, 0x32 and 300 becomes 0x01, 0x2C;
// every 16-bit field of the frames built below uses this order.
void anade16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// Fixture that builds one module of a chosen model on the simulated rack, runs a send of the
// flagged parameters and inspects the frames the simulated module received.
class EnvioMorvel : public BancoMorvel {
 protected:
  // A first-series configuration answer with output frequency `fout`.
  static Bytes cfgA(uint32_t fout) {
    // Nineteen bytes, all zero except the ones set below.
    Bytes d(19, 0);
    // Bytes 1 and 2 hold 12000 big-endian, which is 0x2E, 0xE0.
    d[0] = 0, d[1] = uint8_t(12000 >> 8), d[2] = uint8_t(12000 & 0xFF);
    // The output frequency takes three bytes, high first: 30000 gives 0x00, 0x75, 0x30 and 40000
    // gives 0x00, 0x9C, 0x40.
    d[3] = uint8_t(fout >> 16), d[4] = uint8_t(fout >> 8), d[5] = uint8_t(fout);
    // Positions are written as a number minus 6, so this sets index 9 to 1 and the next line sets
    // index 11 to 20.
    d[15 - 6] = 1;
    d[17 - 6] = 20;
    return d;
  }
  // Builds the object under test as T and gives it, and the simulated module, the same
  // identification and configuration plus a zeroed 14-byte status. A later re-read of the module
  // then matches what the object holds. clearRequests comes last, so commands() shows only the
  // frames the test itself causes.
  template <class T>
  void modulo(uint16_t subModelo, const Bytes& cfg) {
    crea<T>();
    const Bytes id = Modulo::identification(21, subModelo, 0x0152, 0, "M");
    modulo_->setIdentification(id);
    identificacion(id);
    modulo_->setConfiguration(cfg);
    configuracion(cfg);
    estado(Bytes(14, 0));
    modulo_->clearRequests();
  }
  // Runs one send of every flagged row against the module and configuration databases and returns
  // its result, which the tests expect to be 1 on success.
  int envia() { return objeto_->enviaParametrosModificados(nullptr, moduloDb_->handle(), configDb_->handle()); }
  // True only when a recorded frame equals comando byte for byte, length included.
  bool enviado(const Bytes& comando) {
    for (const Bytes& c : modulo_->commands())
      if (c == comando) return true;
    return false;
  }
  // Matches only the first byte, the command code, of each recorded frame; empty frames are
  // skipped.
  bool hayCodigo(uint8_t codigo) {
    for (const Bytes& c : modulo_->commands())
      if (!c.empty() && c[0] == codigo) return true;
    return false;
  }
  // Each output-power order as a pair of idTralun and valor.
  std::vector<testsupport::DbRow> ordenesPotencia() {
    return moduloDb_->query("SELECT idTralun, valor FROM ordenCambiarPotSalida");
  }
};

// A database row changing KEL_11 to 40000 is loaded, sent as code 0x02 followed by 40000 in three
// big-endian bytes, and confirmed once the module's configuration is re-read.
TEST_F(EnvioMorvel, AChangedKel11GoesOutAsItsFrameAndIsConfirmed) {
  modulo<tKEL>(0, cfgA(30000));
  moduloDb_->exec(
      "INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, leidoControlTralun) "
      "VALUES ('KEL_11', 5, '40000', 0)");
  auto* filas = norvadb::tVariableModuloModif::doSelect(moduloDb_->handle(), nullptr);
  objeto_->cargaListaEnvioParametros(moduloDb_->handle(), *filas);
  norvadb::tVariableModuloModif::liberaVector(filas);
  ASSERT_TRUE(objeto_->compruebaVariablesModificadas());
  ASSERT_EQ(objeto_->getStatus(), kEstadoEnvio);
  // Without this the re-read would still show 30000 and the change would not be confirmed.
  modulo_->setConfiguration(cfgA(40000));  // the module applies it
  ASSERT_EQ(paso(), 1) << log_.dump();
  EXPECT_TRUE(enviado({0x02, 0x00, 0x9C, 0x40}));
  EXPECT_FALSE(hayCodigo(0x12)) << "no closing command for a plain sub-model";
  EXPECT_EQ(variable("KEL_11"), "40000");
  // The modified-variable row is deleted only after the value re-read from the module matches it.
  EXPECT_TRUE(moduloDb_->query("SELECT * FROM variableModuloModif").empty()) << "confirmed by the re-read";
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagFrecSalida), 0);
}

// The attenuation exchange (code 0x06) is answered with the wrong echo 0x07. The rows after it
// that depend on tuning keep their flags, while the output mode still goes out.
TEST_F(EnvioMorvel, AFailureHoldsBackTheTuningRowsOnly) {
  modulo<tKEL>(0, cfgA(30000));
  for (const auto& [id, valor] : std::vector<std::pair<const char*, const char*>>{
           {"KEL_14", "21"}, {"KEL_8", "13000"}, {"KEL_13", "1"}, {"KEL_12", "2"}})
    ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin(id, valor)) << id;
  // The simulated module answers command 0x06 with echo 0x07 instead of 0x06, which the object
  // takes as a failed exchange.
  modulo_->setWrongEcho(0x06, 0x07);
  envia();
  EXPECT_TRUE(hayCodigo(0x05)) << "the output mode is sent whatever came before";
  EXPECT_FALSE(hayCodigo(0x01));
  EXPECT_FALSE(hayCodigo(0x0F));
  for (int f : {kFlagAtenuacion, kFlagFrecEntrada, kFlagOpcionSalida}) EXPECT_EQ(objeto_->getFlagEnvio(f), 1) << f;
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagModoSalida), 0);
  // Nothing flagged: nothing sent, success.
  modulo_->setWrongEcho(0x06, 0x06);
  envia();
  modulo_->clearRequests();
  EXPECT_EQ(envia(), 1);
  EXPECT_TRUE(modulo_->commands().empty());
}

// A first-series module whose send flags, conditional-access order and
// blocking PID list the test sets directly.
class tKELMarcado : public tKEL {
 public:
  using tKEL::tKEL;
  // Exposes marcaModificado so a test can raise any send flag by its number.
  void marca(int flag) { marcaModificado(flag); }
  // Fills a two-byte conditional-access order and marks it pending. marcaModificado is called
  // without a flag, so the order is the only thing waiting to go.
  void preparaOrdenCA() {
    ordenCA.bytes[0] = 0x33;
    ordenCA.bytes[1] = 0x44;
    ordenCA.longitud = 2;
    ordenCA.pendiente = 1;
    marcaModificado();
  }
  // Replaces the blocking PID list that group 0x17 sends from.
  void listaBloqueo(std::vector<std::string> textos) { listaPidsBloqueo = std::move(textos); }
};

// Every send group alone behind the attenuation (the first row sent): after
// a failed attenuation exchange the input and output frequencies, the output
// option, the input symbol rate and the conditional-access order are held
// back with their flags set; every other group goes out and is cleared.
// With the attenuation answered, every group goes out.
TEST_F(EnvioMorvel, AFailedExchangeHoldsBackExactlyTheTuningGroupsAndTheCaOrder) {
  // One send group: its name, the flags that trigger it, the command code that starts its frame,
  // and whether a refused attenuation holds it back.
  struct Grupo {
    const char* nombre;
    std::vector<int> flags;  // set one at a time; -1: the conditional-access order
    uint8_t codigo;
    bool retenido;
  };
  const std::vector<Grupo> grupos = {
      {"input frequency", {0}, 0x01, true},
      {"output frequency", {8}, 0x02, true},
      {"output option", {10}, 0x0F, true},
      {"input symbol rate", {1}, 0x03, true},
      {"conditional-access order", {-1}, 0x2E, true},
      {"input mode", {2}, 0x04, false},
      {"output mode", {9}, 0x05, false},
      {"modulation word", {5}, 0x21, false},
      {"table PID", {6}, 0x22, false},
      {"network byte", {7}, 0x23, false},
      {"bandwidth and inversion", {3, 4}, 0x10, false},
      {"group 3 mode", {11}, 0x1C, false},
      {"output switch", {13}, 0x11, false},
      {"tsid and onid", {16, 17}, 0x13, false},
      {"re-send request", {15}, 0x8E, false},
      {"output symbol rate", {21}, 0x15, false},
      {"blocking PID list", {19, 20}, 0x17, false},
      {"option word", {24, 25, 26, 27}, 0x16, false},
      {"network id and NIT text", {18, 23}, 0x18, false},
      {"hardware mode", {28}, 0x28, false},
      {"output level", {29}, 0x2A, false},
      {"country code", {30}, 0x2F, false},
  };
  // Each flag of each group runs twice, with the attenuation refused and then answered: 29 flags
  // and 58 runs in all.
  for (const Grupo& g : grupos) {
    for (int flag : g.flags) {
      for (bool falla : {true, false}) {
        SCOPED_TRACE(std::string(g.nombre) + " flag " + std::to_string(flag) +
                     (falla ? ", attenuation refused" : ", attenuation answered"));
        // A new module for every run, so no flag or order left by an earlier run can reach this
        // one.
        modulo<tKELMarcado>(0, cfgA(30000));
        auto* o = static_cast<tKELMarcado*>(objeto_.get());
        modulo_->setWrongEcho(0x06, falla ? 0x07 : 0x06);
        o->marca(kFlagAtenuacion);
        // Set in every run, so when flag 19 or 20 is raised the blocking-PID group has a list to
        // send.
        o->listaBloqueo({"100,200"});
        if (flag < 0)
          o->preparaOrdenCA();
        else
          o->marca(flag);
        envia();
        ASSERT_FALSE(modulo_->commands().empty());
        EXPECT_EQ(modulo_->commands().front().at(0), 0x06) << "the attenuation goes first";
        // A group is held back only when both hold: the attenuation failed and the group is marked
        // retenido. If the attenuation is answered, every group goes out.
        const bool retenido = falla && g.retenido;
        EXPECT_EQ(hayCodigo(g.codigo), !retenido);
        // For the conditional-access order, the pending mark plays the part of the send flag.
        if (flag < 0)
          EXPECT_EQ(o->getOrdenCA().pendiente, retenido ? 1 : 0);
        else
          EXPECT_EQ(o->getFlagEnvio(flag), retenido ? 1 : 0);
        // A refused attenuation keeps its own flag as well, so it is tried again on the next send.
        EXPECT_EQ(o->getFlagEnvio(kFlagAtenuacion), falla ? 1 : 0);
      }
    }
  }
}

// Every row flagged at once goes out in the order of the parameter table,
// each row once, the conditional-access order between the hardware mode and
// the output level.
TEST_F(EnvioMorvel, EveryRowFlaggedGoesOutInTableOrder) {
  // Every flag is raised at once, together with a pending conditional-access order and a blocking
  // list, to check the full order of the frames.
  modulo<tKELMarcado>(0, cfgA(30000));
  auto* o = static_cast<tKELMarcado*>(objeto_.get());
  o->listaBloqueo({"100,200"});
  o->preparaOrdenCA();
  for (int f = 0; f < kNumFlagsEnvio; ++f)
    if (f != 14 && f != 22) o->marca(f);  // two flags no row reads
  EXPECT_EQ(envia(), 1) << log_.dump();
  Bytes codigos;
  for (const Bytes& c : modulo_->commands()) codigos.push_back(c.at(0));
  // 23 frames, one per row: attenuation first, then the tuning rows, with 0x2E placed between 0x28
  // and 0x2A.
  EXPECT_EQ(codigos, (Bytes{0x06, 0x01, 0x02, 0x0F, 0x03, 0x04, 0x05, 0x21, 0x22, 0x23, 0x10, 0x1C, 0x11, 0x13,
                            0x8E, 0x15, 0x17, 0x16, 0x18, 0x28, 0x2E, 0x2A, 0x2F}));
  for (int f = 0; f < kNumFlagsEnvio; ++f) EXPECT_EQ(o->getFlagEnvio(f), 0) << f;
}

// The hold lasts only until an exchange succeeds again in the same run: a
// refused attenuation followed by an answered input mode lets the
// conditional-access order go; an answered attenuation followed by a
// refused input mode holds it back.
TEST_F(EnvioMorvel, TheHoldEndsWithTheNextAnsweredExchange) {
  // ecoAtenuacion and ecoModoEntrada are the echoes the module returns for 0x06 and 0x04; an echo
  // equal to the code counts as answered. ordenEnviada says whether 0x2E should go out.
  struct Caso {
    const char* nombre;
    uint8_t ecoAtenuacion, ecoModoEntrada;
    bool ordenEnviada;
  };
  for (const Caso& c : std::vector<Caso>{{"refused, then answered", 0x07, 0x04, true},
                                         {"answered, then refused", 0x06, 0x09, false},
                                         {"both refused", 0x07, 0x09, false}}) {
    SCOPED_TRACE(c.nombre);
    modulo<tKELMarcado>(0, cfgA(30000));
    auto* o = static_cast<tKELMarcado*>(objeto_.get());
    modulo_->setWrongEcho(0x06, c.ecoAtenuacion);
    // 0x09 as the input-mode echo makes that exchange fail too, so the failure that holds the
    // order back is the last one before it.
    modulo_->setWrongEcho(0x04, c.ecoModoEntrada);
    o->marca(kFlagAtenuacion);
    o->marca(kFlagModoEntrada);
    o->preparaOrdenCA();
    envia();
    // The input mode is never held back, so it is sent in every case, even after a refused
    // attenuation.
    EXPECT_TRUE(hayCodigo(0x04));
    EXPECT_EQ(hayCodigo(0x2E), c.ordenEnviada);
    EXPECT_EQ(o->getOrdenCA().pendiente, c.ordenEnviada ? 0 : 1);
  }
}

// A change of ZOX9_78 becomes an order for the RF level, not an attenuation frame. The attenuation
// is only flagged for the next send.
TEST_F(EnvioMorvel, OutputPowerChangesBecomeOrdersForTheLevelController) {
  modulo<tZOX9>(14, Bytes(50, 0));
  // The RF level, found by its alias nivelrf, that the order is built from.
  moduloDb_->exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES ('X_1', 1, '5000', 'nivelrf')");
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("ZOX9_78", "2"));
  EXPECT_EQ(objeto_->getAjustePotencia(), 2);
  envia();
  // From the RF level 5000 and an adjustment of 2, the order for idTralun 5 holds 4800.
  EXPECT_EQ(ordenesPotencia(), (std::vector<testsupport::DbRow>{{"5", "4800"}}));
  EXPECT_FALSE(hayCodigo(0x06));
  // Sub-model 14 ends every send with the single-byte closing command 0x12; the plain sub-model 0
  // of the KEL tests does not.
  EXPECT_TRUE(enviado({0x12})) << "the closing command of an extended sub-model";
  EXPECT_EQ(objeto_->getAjustePotencia(), 0);
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagAtenuacion), 1) << "the next send sends the attenuation";
  modulo_->clearRequests();
  envia();
  // The flagged attenuation goes out with its value 0.
  EXPECT_TRUE(enviado({0x06, 0}));
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagAtenuacion), 0);
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("ZOX9_38", "0"));
  envia();
  EXPECT_TRUE(enviado({0x06, '/'})) << "no-code mark 0";
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagAtenuacion), 0);

  // No RF level of module 1: no order, an error line, the adjustment goes
  // and the attenuation is still to be sent.
  moduloDb_->exec("DELETE FROM variableModulo");
  // Cleared so the check below can see that no new order is written.
  moduloDb_->exec("DELETE FROM ordenCambiarPotSalida");
  // A negative adjustment follows the same path.
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("ZOX9_78", "-1"));
  envia();
  EXPECT_TRUE(ordenesPotencia().empty());
  EXPECT_TRUE(log_.contains("No RF level of module 1")) << log_.dump();
  EXPECT_EQ(objeto_->getAjustePotencia(), 0);
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagAtenuacion), 1);
}

// Eleven ZOX9 changes and an ACCIONTS order go out in a single send, each as its frame, in table
// order, ending with 0x12.
TEST_F(EnvioMorvel, NineSeriesFramesAndTheAccionesTsOrder) {
  modulo<tZOX9>(14, Bytes(50, 0));
  const std::vector<std::pair<const char*, const char*>> cambios = {
      {"ZOX9_61", "3"}, {"ZOX9_62", "7"}, {"ZOX9_41", "2"}, {"ZOX9_73", "1"}, {"ZOX9_74", "1"},
      {"ZOX9_76", "5"}, {"ZOX9_48", "300"}, {"ZOX9_49", "Net"}, {"ZOX9_82", "5"}, {"ZOX9_83", "ES"},
      {"ZOX9_42", "10"}, {"ACCIONTS", "100,200/300/5"}};
  for (const auto& [id, valor] : cambios) ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin(id, valor)) << id;
  // ACCIONTS splits on "/": the last token is left out of the list and the others become its
  // entries, so "100,200/300/5" gives two entries.
  EXPECT_EQ(objeto_->getListaPidsBloqueo(), (std::vector<std::string>{"100,200", "300"}));
  EXPECT_EQ(envia(), 1);
  const std::vector<Bytes> esperados = {
      {0x21, 0x00, 0x1F},
      {0x13, 0, 10, 0, 0},
      {0x17, 5, 0, 100, 0, 200},
      {0x17, 5, 1, 44},
      {0x16, 0, 0, 0, 3, 0, 0, 0, 0},
      {0x18, 0x01, 0x2C, 'N', 'e', 't'},
      {0x28, 0x25},
      {0x2A, 0x14, 0},
      {0x2F, 'U', 'N', 'K'},
      {0x12},
  };
  EXPECT_EQ(modulo_->commands(), esperados);
  for (int f = 0; f < kNumFlagsEnvio; ++f) EXPECT_EQ(objeto_->getFlagEnvio(f), 0) << f;

  // ACCIONTS without "/" is refused.
  EXPECT_FALSE(objeto_->cargaVariableModificadaPlugin("ACCIONTS", "100"));
  EXPECT_TRUE(log_.contains("wrong ACCIONTS token size: 1 should be >= 2"));
}

// Builds the answer to an item-list request: two zero bytes, the announced count in two bytes,
// four fixed bytes, then the items exactly as given. The announced count is passed separately, so
// it need not match the number of items.
Bytes listaItems(uint16_t anunciados, const std::vector<Bytes>& items) {
  Bytes b{0, 0};
  anade16(b, anunciados);
  b.insert(b.end(), {0, 0, 0, 2});
  for (const Bytes& i : items) b.insert(b.end(), i.begin(), i.end());
  return b;
}
// Builds one item: id, a zero byte, 50, the data length, all in 16 bits except the zero byte, then
// the data. The data is 1, sid, lcn, the name, a terminating zero and P. For "Uno" the data is 10
// bytes. A non-negative largo overrides the length, so an item can claim more bytes than the list
// holds.
Bytes itemServicio(uint16_t id, uint16_t sid, uint16_t lcn, const std::string& nombre, int largo = -1) {
  Bytes resto{1};
  anade16(resto, sid);
  anade16(resto, lcn);
  resto.insert(resto.end(), nombre.begin(), nombre.end());
  resto.push_back(0);
  resto.insert(resto.end(), {'P'});
  Bytes b;
  anade16(b, id);
  b.push_back(0);
  anade16(b, 50);
  anade16(b, uint16_t(largo < 0 ? resto.size() : size_t(largo)));
  b.insert(b.end(), resto.begin(), resto.end());
  return b;
}

// Module 5's rows in listaItemZUB are replaced by the items it returns in one transaction. Item 9
// claims 60 bytes of data that are not there, so filing stops before it. Module 6's row stays
// untouched.
TEST_F(EnvioMorvel, TransItemsFilesTheListAndStopsAtAnItemThatDoesNotFit) {
  modulo<tZUB9>(4, Bytes(40, 0));
  // Old row of this module (dirTralun 5); it must be gone afterwards.
  moduloDb_->exec("INSERT INTO listaItemZUB (tipoItem, dirTralun, identificador) VALUES (1, 5, 999)");
  moduloDb_->exec("INSERT INTO listaItemZUB (tipoItem, dirTralun, identificador) VALUES (1, 6, 998)");
  modulo_->setInformation(3, listaItems(3, {itemServicio(7, 0, 3, "Uno"), itemServicio(8, 80, 4, "Dos"),
                                            itemServicio(9, 90, 5, "Tres", 60)}));
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("TRANSITEMS", "1"));
  EXPECT_EQ(objeto_->getStatus(), kEstadoEspecial);
  EXPECT_TRUE(log_.contains("The transfer of 1 items is required"));
  // Only the statements of the next step are recorded, so control() shows just its transaction.
  moduloDb_->clearStatements();
  ASSERT_EQ(paso(), 1) << log_.dump();
  EXPECT_EQ(moduloDb_->control(), (std::vector<std::string>{"BEGIN IMMEDIATE TRANSACTION", "COMMIT TRANSACTION"}))
      << "the list is replaced in one transaction";
  EXPECT_EQ(modulo_->commands().at(0), (Bytes{0x83, 3, 1, 1, 0xFF, 0xFF}));
  const auto filas = moduloDb_->query(
      "SELECT tipoItem, identificador, dirTralun, banderas, tasaDatos, Datos FROM listaItemZUB ORDER BY dirTralun, identificador");
  ASSERT_EQ(filas.size(), 3u);
  // Non-printable bytes of the data are stored written out as 0x followed by two hex digits.
  EXPECT_EQ(filas[0], (testsupport::DbRow{"1", "7", "5", "0", "100", "10x0070x0030x00Uno0x00P"}));
  EXPECT_EQ(filas[1][1], "8");
  EXPECT_EQ(filas[2][2], "6") << "another module's rows stay";
  EXPECT_TRUE(log_.contains("Item list 1 of module 5 ends within an item")) << log_.dump();
  // Item 8's sid 80 enters the service map; item 7 has sid 0.
  EXPECT_EQ(objeto_->getMapaServicios().count(80), 1u);
  EXPECT_EQ(objeto_->getSiPendiente(), 1);
  // After the transfer the object returns to reading status.
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

// After each transfer the module's stored rows are compared with the new list, and the table is
// rewritten only when they differ. Only then is a transaction opened and new idItem values
// assigned.
TEST_F(EnvioMorvel, AListTheTableAlreadyHoldsIsNotWrittenAgain) {
  modulo<tZUB9>(4, Bytes(40, 0));
  const Bytes dos = listaItems(2, {itemServicio(7, 70, 3, "Uno"), itemServicio(8, 80, 4, "Dos")});
  modulo_->setInformation(3, dos);
  // One TRANSITEMS request and one step, with only that step's statements recorded.
  auto pide = [&] {
    EXPECT_TRUE(objeto_->cargaVariableModificadaPlugin("TRANSITEMS", "1"));
    moduloDb_->clearStatements();
    EXPECT_EQ(paso(), 1) << log_.dump();
  };
  auto filas = [&] {
    return moduloDb_->query("SELECT idItem, identificador, Datos FROM listaItemZUB WHERE dirTralun = 5 ORDER BY idItem");
  };
  pide();
  const auto primeras = filas();
  ASSERT_EQ(primeras.size(), 2u);

  // antes changes the table or the module's answer before the next request; escribe says whether
  // the step must write.
  struct Caso {
    const char* que;
    std::function<void()> antes;  // what changes between the two reads
    bool escribe;
  };
  const std::vector<Caso> casos = {
      {"the same list", [] {}, false},
      {"a row changed by another program",
       [&] { moduloDb_->exec("UPDATE listaItemZUB SET Datos = 'x' WHERE identificador = 8"); }, true},
      {"a row deleted by another program", [&] { moduloDb_->exec("DELETE FROM listaItemZUB WHERE identificador = 7"); },
       true},
      {"a new list from the module",
       [&] { modulo_->setInformation(3, listaItems(1, {itemServicio(7, 70, 3, "Uno")})); }, true},
  };
  // The cases run in sequence on the same table, so each starts from the rows the previous one
  // left.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    c.antes();
    pide();
    // An empty control() means no transaction was opened, so nothing was written.
    EXPECT_EQ(moduloDb_->control().empty(), !c.escribe);
    // Whether or not it writes, every transfer leaves the pending mark set.
    EXPECT_EQ(objeto_->getSiPendiente(), 1);
    if (!c.escribe) {
      EXPECT_EQ(filas(), primeras) << "the rows keep their ids";
    }
  }
  const auto ultimas = filas();
  // The last case's one-item list left a single row for module 5.
  ASSERT_EQ(ultimas.size(), 1u);
  EXPECT_EQ(ultimas[0][1], "7");
  EXPECT_EQ(objeto_->getMapaServicios().count(70), 1u);
}

// An ACC_COND_XML order sends 0x2E with the value, then the closing 0x12, then reads CI screen 19.
// The screen text goes to a variable and, escaped, into ci.xml.
TEST_F(EnvioMorvel, CiScreenOfAnXmlOrderGoesToTheMenuFile) {
  modulo<tZOX9>(14, Bytes(50, 0));
  // Three leading bytes, then the screen text ending in a zero byte.
  Bytes pantalla{1, 0, 1};
  for (char c : std::string("12:1:Main <menu>")) pantalla.push_back(uint8_t(c));
  pantalla.push_back(0);
  modulo_->setInformation(19, pantalla);
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("ACC_COND_XML", "2"));
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionAccesoCondicionalXML);
  ASSERT_EQ(paso(), 1);
  // The order, the closing command of the send, the screen read.
  EXPECT_EQ(modulo_->commands(), (std::vector<Bytes>{{0x2E, 2}, {0x12}, {0x83, 19}}));
  // The terminating zero byte is kept, written out as 0x00.
  EXPECT_EQ(variable("PANT_ACC_COND_XML"), "12:1:Main <menu>0x00");
  EXPECT_EQ(variable("ACC_COND_XML"), "2");
  std::ifstream f(root_.path("/tmp/ucontrol/xml/ci.xml"));
  std::stringstream texto;
  texto << f.rdbuf();
  // The 12 at the head of the screen text appears in ci.xml as the counter, and the less-than and
  // greater-than signs are escaped.
  EXPECT_NE(texto.str().find("<mmi id=\"menu\" counter=\"12\">"), std::string::npos) << texto.str();
  EXPECT_NE(texto.str().find("Main &lt;menu&gt;"), std::string::npos) << texto.str();

  // A screen of state 3 ends the session; a screen order older than 60 s
  // ends the special state without a request.
  modulo_->setInformation(19, {3, 0, 0});
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("ACC_COND_XML", "1"));
  paso();
  EXPECT_EQ(variable("PANT_ACC_COND_XML"), "END SESSION");
  ASSERT_TRUE(objeto_->cargaVariableModificadaPlugin("ACC_COND_XML", "1"));
  // With the order older than 60 s, the step drops it without a request and goes back to reading
  // status.
  reloj_.advance(61);
  modulo_->clearRequests();
  paso();
  EXPECT_TRUE(modulo_->commands().empty());
  EXPECT_EQ(objeto_->getStatus(), kEstadoLeeEstado);
}

// The ZUB9, QIN9, WOL and ZOX9 modules each built in turn, checking what they publish and which
// changes they take.
TEST_F(EnvioMorvel, NineSeriesModelsPublishAndTakeTheirVariables) {
  // ZUB9: layout A, class 1.
  Bytes cfg(50, 0);
  // Written as position minus 6: indices 19 and 20 hold 0x1A2B, which is 6699, shown below as
  // ZUB9_37.
  cfg[25 - 6] = 0x1A, cfg[26 - 6] = 0x2B;  // output symbol rate
  // 0x0009 at indices 26 and 27, shown below as ZUB9_48 with value 9.
  cfg[32 - 6] = 0, cfg[33 - 6] = 9;        // network id
  modulo<tZUB9>(4, cfg);
  // A 16-byte status for the nine series, whose bytes feed the status variables checked below.
  estado({0x05, 0xC1, 1, 2, 3, 0, 7, 10, 20, 30, 4, 0, 0, 0, 0, 0});
  struct Caso {
    const char* id;
    const char* valor;
    const char* alias;
  } zub9[] = {
      {"ZUB9_37", "6699", "srateout"}, {"ZUB9_48", "9", "nid"}, {"ZUB9_17", "1", "sync"},
      {"ZUB9_18", "0", ""},        {"ZUB9_19", "1", ""},            {"ZUB9_20", "5", ""},      {"ZUB9_24", "4", ""},
      {"ZUB9_26", "1", ""},        {"ZUB9_31", "0", ""},            {"ZUB9_71", "1", ""},      {"ZUB9_33", "01.82", ""},
  };
  for (const Caso& c : zub9) {
    EXPECT_EQ(variable(c.id), c.valor) << c.id;
    EXPECT_EQ(alias(c.id), c.alias) << c.id;
  }
  EXPECT_EQ(objeto_->getVariable("ZUB9_80"), nullptr) << "bit 7 of the alarm byte is not shown";
  EXPECT_EQ(objeto_->getVariable("ZUB9_45"), nullptr) << "published by the NIT hook only";
  // Publishing ZUB9_45 waits for setMarcaTS.
  objeto_->setMarcaTS(1);
  EXPECT_EQ(variable("ZUB9_45"), "1");
  EXPECT_EQ(alias("ZUB9_45"), "skipped");
  // A first-series variable and CHANNEL_MAPPING are both refused by ZUB9.
  EXPECT_FALSE(objeto_->cargaVariableModificadaPlugin("KEL_8", "1"));
  EXPECT_FALSE(objeto_->cargaVariableModificadaPlugin("CHANNEL_MAPPING", "1"));
  EXPECT_TRUE(objeto_->cargaVariableModificadaPlugin("ZUB9_83", "ESPA"));
  // A longer value is cut to its first three letters.
  EXPECT_STREQ(objeto_->getConfiguracion().codigo, "ESP");

  // QIN9: no published input symbol rate, but takes it; no ACC_COND_XML.
  modulo<tQIN9>(9, cfg);
  EXPECT_EQ(objeto_->getVariable("QIN9_11"), nullptr);
  EXPECT_NE(objeto_->getVariable("QIN9_47"), nullptr);
  EXPECT_EQ(alias("QIN9_41"), "");
  EXPECT_TRUE(objeto_->cargaVariableModificadaPlugin("QIN9_11", "7000"));
  // Taken even though it is not published, and it raises the input symbol-rate flag.
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagSrEntrada), 1);
  EXPECT_FALSE(objeto_->cargaVariableModificadaPlugin("ACC_COND_XML", "1"));
  EXPECT_TRUE(objeto_->cargaVariableModificadaPlugin("ACCIONTS", "1/2"));

  // WOL: output bytes taken but not shown, WOL_47 shown but not taken.
  modulo<tWOL>(16, Bytes(50, 0));
  EXPECT_EQ(objeto_->getVariable("WOL_74"), nullptr);
  EXPECT_EQ(objeto_->getVariable("WOL_11"), nullptr);
  EXPECT_TRUE(objeto_->cargaVariableModificadaPlugin("WOL_74", "1"));
  // WOL_74 writes hw[2], the same byte that ZOX9_74 writes.
  EXPECT_EQ(objeto_->getConfiguracion().hw[2], 1);
  EXPECT_FALSE(objeto_->cargaVariableModificadaPlugin("WOL_47", "1"));
  EXPECT_TRUE(objeto_->cargaVariableModificadaPlugin("CHANNEL_MAPPING", "1"));
  // CHANNEL_MAPPING is taken here and leaves a pending channel-map action.
  EXPECT_EQ(objeto_->getAccionPendiente(), kAccionMapaCanales);

  // ZOX9: no variables 13, 14, 37.
  modulo<tZOX9>(14, Bytes(50, 0));
  EXPECT_FALSE(objeto_->cargaVariableModificadaPlugin("ZOX9_13", "1"));
  EXPECT_EQ(variable("ZOX9_78"), "0");
  EXPECT_NE(objeto_->getVariable("ZOX9_79"), nullptr);
}

}  // namespace
}  // namespace morveltest

namespace morveltest {
namespace {

// A nine-series variable as its model's list gives it.
struct Var9 {
  // The number after the model name in the variable's id.
  int numero;
  const char* alias;  // "" none
  // publicada: the hooks publish it; tomada: cargaOrden accepts a change of it.
  bool publicada;
  bool tomada;
};

// Both ends are included, each entry with no alias: rango(32, 36, ...) gives 32 to 36, five
// entries.
std::vector<Var9> rango(int desde, int hasta, bool publicada, bool tomada) {
  std::vector<Var9> v;
  for (int n = desde; n <= hasta; ++n) v.push_back({n, "", publicada, tomada});
  return v;
}

// The lists of the four nine-series models: identification, status and NIT
// hooks, and the configuration variables with what hook 55 takes.
std::vector<Var9> listaNueve(const std::string& modelo) {
  // The entries shared by the four models; 45 is published only after setMarcaTS, which crea9
  // calls.
  std::vector<Var9> v = {{45, "skipped", true, false}, {10, "fin", true, true}, {12, "fout", true, true},
                         {38, "", true, true},         {15, "atte", true, true}, {16, "", true, true},
                         {39, "", true, true},         {48, "nid", true, true}, {49, "", true, true},
                         {50, "", true, true},         {51, "", true, true},    {82, "", true, true},
                         {83, "", true, true},         {42, "ts_id", true, true}, {43, "on_id", true, true},
                         {17, "sync", true, false},    {18, "", true, false},   {19, "", true, false},
                         {20, "", true, false},        {21, "", true, false},   {22, "", true, false},
                         {24, "", true, false},        {25, "", true, false},   {52, "", true, false}};
  const auto anyade = [&](const std::vector<Var9>& mas) { v.insert(v.end(), mas.begin(), mas.end()); };
  anyade(rango(32, 36, true, false));
  anyade(rango(26, 31, true, false));
  // Exactly one of these is true for ZUB9, QIN9 or ZOX9; WOL gets only the else branch with both
  // false.
  const bool zub = modelo == "ZUB9", qin = modelo == "QIN9", zox = modelo == "ZOX9";
  if (zub || qin) {
    anyade({{37, "srateout", true, true}, {13, "", true, true}, {14, "", true, true}, {23, "", true, false}});
    // QIN9 takes 11 without publishing it, and neither 11 nor 41 has an alias there.
    anyade({{11, qin ? "" : "sratein", !qin, true}, {41, qin ? "" : "modoNIT", true, true}});
    anyade(qin ? std::vector<Var9>{{46, "", true, true}, {47, "", true, true}} : std::vector<Var9>{{46, "", true, true}});
    if (zub) anyade({{71, "", true, false}});
  } else {
    anyade({{78, "", true, true}, {41, "modoNIT", true, true}, {69, "", true, true}, {70, "", true, true},
            {81, "", true, false}, {71, "", true, false}, {80, "", true, false}, {79, "", true, false}});
    anyade(rango(61, 68, true, true));
    // 73 to 76 are published only by ZOX9; WOL takes them without showing them.
    anyade(rango(73, 76, zox, true));
    if (zox) {
      anyade({{11, "sratein", true, true}, {46, "", true, true}});
    } else {
      anyade({{46, "", true, true}, {47, "", true, false}});
    }
  }
  return v;
}

class NuevaSerie : public EnvioMorvel {
 protected:
  // Builds the named model with its sub-model and a zeroed configuration, a 16-byte zeroed status,
  // and setMarcaTS(1) so variable 45 is published. Any other name builds nothing.
  void crea9(const std::string& modelo) {
    if (modelo == "ZUB9") modulo<tZUB9>(4, Bytes(50, 0));
    if (modelo == "QIN9") modulo<tQIN9>(9, Bytes(50, 0));
    if (modelo == "ZOX9") modulo<tZOX9>(14, Bytes(50, 0));
    if (modelo == "WOL") modulo<tWOL>(16, Bytes(50, 0));
    estado(Bytes(16, 0));
    objeto_->setMarcaTS(1);
  }
};

// Every variable of each model's list, and no other: published with its
// alias by the hooks or not, taken by hook 55 or refused.
TEST_F(NuevaSerie, EveryModelPublishesAndTakesExactlyItsList) {
  // For each model, ids 0 to 99 are probed, and the published set must equal the list's published
  // numbers exactly.
  for (const std::string modelo : {"ZUB9", "QIN9", "ZOX9", "WOL"}) {
    SCOPED_TRACE(modelo);
    const std::vector<Var9> lista = listaNueve(modelo);
    crea9(modelo);
    std::set<int> publicadas, esperadas;
    for (int n = 0; n < 100; ++n)
      if (objeto_->getVariable(modelo + "_" + std::to_string(n)) != nullptr) publicadas.insert(n);
    for (const Var9& v : lista)
      if (v.publicada) esperadas.insert(v.numero);
    EXPECT_EQ(publicadas, esperadas);
    for (const Var9& v : lista) {
      const std::string id = modelo + "_" + std::to_string(v.numero);
      if (v.publicada) {
        EXPECT_EQ(alias(id), v.alias) << id;
      }
      // Rebuilt before each order, so a change taken for one variable cannot affect the next.
      crea9(modelo);
      // 49 and 83 take text, so they get "AB"; every other variable gets 3.
      const char* valor = v.numero == 49 || v.numero == 83 ? "AB" : "3";
      EXPECT_EQ(objeto_->cargaOrden(id, valor), v.tomada) << id;
    }
    // Every number missing from the list must be refused on a fresh module.
    for (int n = 0; n < 100; ++n) {
      const bool enLista = std::any_of(lista.begin(), lista.end(), [n](const Var9& v) { return v.numero == n; });
      if (enLista) continue;
      crea9(modelo);
      EXPECT_FALSE(objeto_->cargaOrden(modelo + "_" + std::to_string(n), "3")) << modelo << "_" << n;
    }
  }
}

// What a change of each variable sets: the field of its row and the send
// flag of its group.
TEST_F(NuevaSerie, ChangesReachTheFieldsAndFlagsOfTheirRows) {
  using Campo = std::function<uint32_t(const tMorvel&)>;
  // Wraps a getter of the configuration into a Campo that reads from the object.
  const auto conf = [](auto campo) { return Campo([campo](const tMorvel& o) { return campo(o.getConfiguracion()); }); };
  struct Caso {
    const char* modelo;
    int numero;
    Campo campo;
    // The value the field must hold after 3 is loaded; the output mode holds 4.
    uint32_t esperado;  // after the value 3
    // After the change, this flag alone may be set.
    int flag;
  };
  const std::vector<Caso> casos = {
      {"ZUB9", 13, conf([](const auto& c) { return uint32_t(c.modoSalida); }), 4, kFlagModoSalida},
      {"ZUB9", 14, conf([](const auto& c) { return uint32_t(c.opcionSalida); }), 3, kFlagOpcionSalida},
      {"ZUB9", 37, conf([](const auto& c) { return c.srSalida; }), 3, kFlagSrSalida},
      {"ZUB9", 46, conf([](const auto& c) { return uint32_t(c.modoGrupo3); }), 3, kFlagModoGrupo3},
      {"QIN9", 11, conf([](const auto& c) { return c.srEntrada; }), 3, kFlagSrEntrada},
      {"QIN9", 46, conf([](const auto& c) { return uint32_t(c.anchoBanda); }), 3, kFlagAnchoBanda},
      {"QIN9", 47, conf([](const auto& c) { return uint32_t(c.inversion); }), 3, kFlagInversion},
      {"ZOX9", 46, conf([](const auto& c) { return uint32_t(c.modoGrupo3); }), 3, kFlagModoGrupo3},
      {"ZOX9", 61, conf([](const auto& c) { return uint32_t(c.tabla[0]); }), 3, kFlagModulacion},
      {"ZOX9", 64, conf([](const auto& c) { return uint32_t(c.tabla[3]); }), 3, kFlagModulacion},
      {"ZOX9", 68, conf([](const auto& c) { return uint32_t(c.tabla[7]); }), 3, kFlagModulacion},
      {"ZOX9", 69, conf([](const auto& c) { return c.pidTablas; }), 3, kFlagPidTablas},
      {"ZOX9", 70, conf([](const auto& c) { return uint32_t(c.red); }), 3, kFlagRed},
      {"ZOX9", 73, conf([](const auto& c) { return uint32_t(c.hw[0]); }), 3, kFlagModoHw},
      {"ZOX9", 74, conf([](const auto& c) { return uint32_t(c.hw[2]); }), 3, kFlagModoHw},
      {"ZOX9", 75, conf([](const auto& c) { return uint32_t(c.hw[1]); }), 3, kFlagModoHw},
      {"ZOX9", 76, conf([](const auto& c) { return uint32_t(c.hwNibble); }), 3, kFlagModoHw},
      {"ZOX9", 78, [](const tMorvel& o) { return uint32_t(o.getAjustePotencia()); }, 3, kFlagAtenuacion},
      {"ZOX9", 38, conf([](const auto& c) { return uint32_t(c.marcaCodigo); }), 3, kFlagAtenuacion},
      {"ZOX9", 82, conf([](const auto& c) { return c.nivelSalida; }), 3, kFlagNivelSalida},
      {"WOL", 46, conf([](const auto& c) { return uint32_t(c.anchoBanda); }), 3, kFlagAnchoBanda},
      {"WOL", 74, conf([](const auto& c) { return uint32_t(c.hw[2]); }), 3, kFlagModoHw},
      {"WOL", 75, conf([](const auto& c) { return uint32_t(c.hw[1]); }), 3, kFlagModoHw},
      {"WOL", 76, conf([](const auto& c) { return uint32_t(c.hwNibble); }), 3, kFlagModoHw},
      {"WOL", 66, conf([](const auto& c) { return uint32_t(c.tabla[5]); }), 3, kFlagModulacion},
  };
  // The nine-series rows that ZUB9 and QIN9 share: every numeric variable
  // they take, with the configuration field it writes.
  struct Comun {
    int numero;
    Campo campo;
    uint32_t esperado;
    int flag;
  };
  const std::vector<Comun> comunes = {
      {10, conf([](const auto& c) { return c.frecEntrada; }), 3, kFlagFrecEntrada},
      {12, conf([](const auto& c) { return c.frecSalida; }), 3, kFlagFrecSalida},
      {37, conf([](const auto& c) { return c.srSalida; }), 3, kFlagSrSalida},
      {13, conf([](const auto& c) { return uint32_t(c.modoSalida); }), 4, kFlagModoSalida},
      {14, conf([](const auto& c) { return uint32_t(c.opcionSalida); }), 3, kFlagOpcionSalida},
      {38, conf([](const auto& c) { return uint32_t(c.marcaCodigo); }), 3, kFlagAtenuacion},
      {15, conf([](const auto& c) { return uint32_t(c.atenuacion); }), 3, kFlagAtenuacion},
      {16, conf([](const auto& c) { return uint32_t(c.conmutador); }), 3, kFlagConmutador},
      {39, conf([](const auto& c) { return uint32_t(c.modoBits89); }), 3, kFlagOpcionBits89},
      {41, conf([](const auto& c) { return uint32_t(c.modoOpcion); }), 3, kFlagOpcionModo},
      {48, conf([](const auto& c) { return c.nid; }), 3, kFlagNid},
      {50, conf([](const auto& c) { return uint32_t(c.flagBit5); }), 3, kFlagOpcionBit5},
      {51, conf([](const auto& c) { return uint32_t(c.flagBit7); }), 3, kFlagOpcionBit7},
      {82, conf([](const auto& c) { return c.nivelSalida; }), 3, kFlagNivelSalida},
      {42, conf([](const auto& c) { return c.tsid; }), 3, kFlagTsid},
      {43, conf([](const auto& c) { return c.onid; }), 3, kFlagOnid},
  };
  // The model-specific cases plus the shared rows for both ZUB9 and QIN9, plus ZUB9_11, which QIN9
  // already covers above.
  std::vector<Caso> todos = casos;
  for (const char* modelo : {"ZUB9", "QIN9"})
    for (const Comun& c : comunes) todos.push_back({modelo, c.numero, c.campo, c.esperado, c.flag});
  todos.push_back({"ZUB9", 11, conf([](const auto& c) { return c.srEntrada; }), 3, kFlagSrEntrada});
  for (const Caso& c : todos) {
    const std::string id = std::string(c.modelo) + "_" + std::to_string(c.numero);
    SCOPED_TRACE(id);
    crea9(c.modelo);
    // The order must be taken, must write 3 (or 4) to its field, and must raise exactly the one
    // flag of its group, with every other flag 0.
    ASSERT_TRUE(objeto_->cargaOrden(id, "3"));
    EXPECT_EQ(c.campo(*objeto_), c.esperado);
    for (int f = 0; f < kNumFlagsEnvio; ++f) EXPECT_EQ(objeto_->getFlagEnvio(f), f == c.flag ? 1 : 0) << "flag " << f;
  }
}

}  // namespace
}  // namespace morveltest
