// The fourteen receiver models, one group of models per test: each model is
// made by the family's registration for its type code, and its hooks are
// checked against the model's variable list (ids, aliases, units, published
// bits and conditional rows), a changed variable against the field it sets,
// and its orders against what it takes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "log_capture.h"
#include "tralun/modelos/rvz620/modelos_rvz620.h"
#include "tralun/modelos/rvz620/registro_rvz620.h"
#include "tralun/registro_modelos.h"

using namespace norva_modules;
using namespace norva_modules::rvz620;

namespace rvztest {
namespace {

// The family's protected state, reached through pointers to members.
struct Acceso : tMotorModeloRvz620 {
  // Inside a class derived from tMotorModeloRvz620, &Acceso::configuracion names the base's
  // protected member with the base as its class, so applying it to any model object reads that
  // member without the object being an Acceso.
  static Configuracion& conf(tMotorModeloRvz620& m) { return m.*(&Acceso::configuracion); }
  static uint32_t& nivel(tMotorModeloRvz620& m) { return m.*(&Acceso::nivelIdentificacion); }
  static uint8_t& extendida(tMotorModeloRvz620& m) { return m.*(&Acceso::configuracionExtendida); }
  static uint32_t& status(tMotorModeloRvz620& m) { return m.*(&Acceso::statusByte); }
  static uint32_t& alarma(tMotorModeloRvz620& m) { return m.*(&Acceso::alarmaByte); }
  static uint8_t* bytes(tMotorModeloRvz620& m) { return m.*(&Acceso::bytesEstado); }
  static Marcas& marcasDe(tMotorModeloRvz620& m) { return m.*(&Acceso::marcas); }
  static uint32_t& firmwareDe(tMotorModeloRvz620& m) { return m.*(&Acceso::firmware); }
  static uint8_t& ppv(tMotorModeloRvz620& m) { return m.*(&Acceso::ppvActivo); }
  static uint32_t& pid(tMotorModeloRvz620& m) { return m.*(&Acceso::pidPPV); }
  static uint32_t& operador(tMotorModeloRvz620& m) { return m.*(&Acceso::operadorPPV); }
  // Takes a pointer to a string member of tModuloCabecera, as returned by the *P() helpers below,
  // and returns that member of m for writing.
  static std::string& texto(tMotorModeloRvz620& m, std::string tModuloCabecera::*p) { return m.*p; }
  // Each *P() hands the member pointer out of Acceso's scope, where the protected names could not
  // be written directly.
  static auto modeloP() { return &Acceso::modelo; }
  static auto firmwareP() { return &Acceso::strFirmware; }
  static auto biosP() { return &Acceso::strBios; }
  static auto fpgaP() { return &Acceso::strFPGA; }
  static auto serieP() { return &Acceso::numSerie; }
  // Collects every published variable id; compruebaModelo compares this set with the ids it
  // expected, so any extra variable fails the test.
  static std::set<std::string> ids(tMotorModeloRvz620& m) {
    std::set<std::string> s;
    for (const auto& [id, v] : m.*(&Acceso::variables)) s.insert(id);
    return s;
  }
};

// Splits on whitespace and reads each word as decimal; "-" becomes 0, the mark for a bit that is
// not published, so "44 45 - 49" gives 44, 45, 0, 49. Any other word that is not a number makes
// stoul throw.
std::vector<unsigned> numeros(const char* t) {
  std::vector<unsigned> v;
  std::istringstream in(t);
  std::string w;
  while (in >> w) v.push_back(w == "-" ? 0u : unsigned(std::stoul(w)));
  return v;
}

// The fields of a group of models, in the order of their number lists; the
// last four are T, Q, R and S.
const std::vector<Marca> kGrupoC = {mFrecuenciaC, mSymbolRateC, mModulacionC, mD, mModoE, mE1, mE2, mG, mF, mH,
                                    mFrecuenciaI, mNivelJ, mK, mL, mM, mN, mO, mP, mU, mV, mW, mX, mY, mZ, mAA,
                                    mT, mQ, mR, mS};
// The reduced lists drop I, J, K, L, P, U and X, and place Y, Z, AA, M, O, N, V, W after H, in the
// order their number lists use.
const std::vector<Marca> kGrupoCReducido = {mFrecuenciaC, mSymbolRateC, mModulacionC, mD, mModoE, mE1, mE2, mG,
                                            mF, mH, mY, mZ, mAA, mM, mO, mN, mV, mW, mT, mQ, mR, mS};
// Group A replaces the three C input fields with frequency A and symbol rate A, so its lists are
// one entry shorter.
const std::vector<Marca> kGrupoA = {mFrecuenciaA, mSymbolRateA, mD, mModoE, mE1, mE2, mG, mF, mH, mFrecuenciaI,
                                    mNivelJ, mK, mL, mM, mN, mO, mP, mU, mV, mW, mX, mY, mZ, mAA, mT, mQ, mR, mS};
const std::vector<Marca> kGrupoAReducido = {mFrecuenciaA, mSymbolRateA, mD, mModoE, mE1, mE2, mG, mF, mH, mY, mZ,
                                            mAA, mM, mO, mN, mV, mW, mT, mQ, mR, mS};
// Group B starts with frequency B and the byte fields B1 and B2 in place of the C input fields.
const std::vector<Marca> kGrupoB = {mFrecuenciaB, mSelectorB1, mFlagB2, mD, mModoE, mE1, mE2, mG, mF, mH,
                                    mFrecuenciaI, mNivelJ, mK, mL, mM, mN, mO, mP, mU, mV, mW, mX, mY, mZ, mAA,
                                    mT, mQ, mR, mS};
const std::vector<Marca> kGrupoBReducido = {mFrecuenciaB, mSelectorB1, mFlagB2, mD, mModoE, mE1, mE2, mG, mF, mH,
                                            mY, mZ, mAA, mM, mO, mN, mV, mW, mT, mQ, mR, mS};

// Fields with no case here expect an empty alias, which alias() also returns for a variable
// without one.
const char* aliasDe(Marca m) {
  switch (m) {
    case mFrecuenciaA: case mFrecuenciaB: case mFrecuenciaC: return "fin";
    case mSymbolRateA: case mSymbolRateC: return "sratein";
    case mD: return "prog";
    case mFrecuenciaI: return "fout";
    case mNivelJ: return "atte";
    default: return "";
  }
}
// Fields stored in a byte; valorDe keeps their test values below 256, so a write followed by a
// read returns the same number.
bool esByte(Marca m) { return m == mSelectorB1 || m == mFlagB2 || m == mModulacionC || m == mX; }

// One model's expectations; the id strings are read by numeros and indexed by position.
struct Modelo {
  const char* codigo;
  int tipo;
  const std::vector<Marca>* campos;
  const char* configuracion;  // ids of the fields, T, Q, R, S last
  const char* condicional;    // code of the T, Q, R, S ids
  // Six ids: model, firmware, BIOS, serial number, FPGA and identification level, in that order.
  const char* identificacion;
  const char* estado;   // status bits 0-5, status bytes
  const char* alarmas;  // alarm bits 0-6, "-" where not published
  // Whether the model takes ACC_COND, ACC_COND_XML and the two pay-per-view orders.
  bool accCond, accCondXml, ppv;
};

class ModelosRvz620 : public ::testing::Test {
 protected:
  // Uses a fresh factory list and registry on each call, and makes the module at bus address 7. If
  // the made object is not a tMotorModeloRvz620, o still owns and deletes it and nullptr is
  // returned. release() runs only after the cast succeeds, so ownership passes to the returned
  // pointer.
  std::unique_ptr<tMotorModeloRvz620> crea(int tipo) {
    tListaFabricas lista = creaFabricasModelos();
    tRegistroFabricas registro;
    registraFabricas(lista, registro);
    std::unique_ptr<tModuloCabecera> o(creaModuloRegistrado(registro, &puerto_, 7, tipo, 0));
    auto* m = dynamic_cast<tMotorModeloRvz620*>(o.get());
    if (m == nullptr) return nullptr;
    o.release();
    return std::unique_ptr<tMotorModeloRvz620>(m);
  }
  // Builds a variable id from code and number; for example, KAB and 13 give "KAB_13".
  std::string id(const char* codigo, unsigned n) { return std::string(codigo) + "_" + std::to_string(n); }
  // Missing variables and variables without an alias both give "", so a missing alias is checked
  // the same way in both cases.
  std::string alias(tMotorModeloRvz620& m, const std::string& id) {
    const tVariableRegistro* v = m.getVariable(id);
    return v != nullptr && v->alias != nullptr ? v->alias : "";
  }
  // A value of its own for each field: frequency C a multiple of 10, bytes
  // below 256.
  static uint32_t valorDe(size_t k, Marca m) {
    if (m == mFrecuenciaC) return 450000 + 10 * uint32_t(k);
    return esByte(m) ? 10 + uint32_t(k) : 1000 + 7 * uint32_t(k);
  }

  // The sections run in order on one model and share state. The identification and status ids join
  // esperados before the configuration check compares the whole id set, and the configuration
  // values written here are the ones the later change checks compare against.
  void compruebaModelo(const Modelo& d) {
    SCOPED_TRACE(d.codigo);
    std::unique_ptr<tMotorModeloRvz620> m = crea(d.tipo);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getTabla().codigo, d.codigo);
    const std::vector<Marca>& campos = *d.campos;
    const std::vector<unsigned> cfg = numeros(d.configuracion);
    ASSERT_EQ(cfg.size(), campos.size());
    // fijos counts the unconditional fields; positions fijos to fijos+3 are T, Q, R and S, whose
    // ids use the condicional code.
    const size_t fijos = campos.size() - 4;
    const auto idCampo = [&](size_t k) { return id(k < fijos ? d.codigo : d.condicional, cfg[k]); };
    std::set<std::string> esperados;

    // Identification.
    Acceso::texto(*m, Acceso::modeloP()) = "MODELO";
    Acceso::texto(*m, Acceso::firmwareP()) = "03.03";
    Acceso::texto(*m, Acceso::biosP()) = "01.82";
    Acceso::texto(*m, Acceso::serieP()) = "0000012345";
    Acceso::texto(*m, Acceso::fpgaP()) = "";
    // Level 3 is below the level that publishes T, and the level itself is published as "3".
    Acceso::nivel(*m) = 3;
    m->pasaIdentificacionAVariables();
    const std::vector<unsigned> ident = numeros(d.identificacion);
    // Expected texts follow the order of d.identificacion. The FPGA entry is empty, yet its id
    // still joins esperados, so that variable must exist for the set comparison to pass.
    const char* const textos[] = {"MODELO", "03.03", "01.82", "0000012345", "", "3"};
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(m->getValorVariable(id(d.codigo, ident[i])), textos[i]) << i;
      EXPECT_EQ(alias(*m, id(d.codigo, ident[i])), "");
      esperados.insert(id(d.codigo, ident[i]));
    }

    // Status: alarm bits 0, 2, 4, 6 and status bits 1, 3, 5 set.
    Acceso::alarma(*m) = 0x55;
    Acceso::status(*m) = 0x2A;
    // The three status bytes are published as one uppercase hex string, "AB01FF", under estado[6].
    const uint8_t tres[3] = {0xAB, 0x01, 0xFF};
    std::copy(tres, tres + 3, Acceso::bytes(*m));
    m->pasaEstadoAVariablesAVariables();
    const std::vector<unsigned> alarmas = numeros(d.alarmas), estado = numeros(d.estado);
    for (unsigned bit = 0; bit < 7; ++bit) {
      // A 0 from numeros marks an unpublished bit: it is neither checked nor expected in the id
      // set.
      if (alarmas[bit] == 0) continue;
      EXPECT_EQ(m->getValorVariable(id(d.codigo, alarmas[bit])), bit % 2 == 0 ? "1" : "0") << "alarm bit " << bit;
      esperados.insert(id(d.codigo, alarmas[bit]));
    }
    for (unsigned bit = 0; bit < 6; ++bit) {
      EXPECT_EQ(m->getValorVariable(id(d.codigo, estado[bit])), bit % 2 == 1 ? "1" : "0") << "status bit " << bit;
      // Only status bit 0 carries an alias, "sync".
      EXPECT_EQ(alias(*m, id(d.codigo, estado[bit])), bit == 0 ? "sync" : "");
      esperados.insert(id(d.codigo, estado[bit]));
    }
    EXPECT_EQ(m->getValorVariable(id(d.codigo, estado[6])), "AB01FF");
    esperados.insert(id(d.codigo, estado[6]));

    // Configuration, level 3 and not extended: no T, Q, R or S.
    for (size_t k = 0; k < campos.size(); ++k) fijaCampo(Acceso::conf(*m), campos[k], valorDe(k, campos[k]));
    Acceso::extendida(*m) = 0;
    m->pasaConfiguracionAVariables();
    for (size_t k = 0; k < fijos; ++k) {
      const uint32_t v = valorDe(k, campos[k]);
      // Frequency C is published in its 10 kHz unit: 450000 at k=0 reads "45000".
      EXPECT_EQ(m->getValorVariable(idCampo(k)), std::to_string(campos[k] == mFrecuenciaC ? v / 10 : v))
          << idCampo(k);
      EXPECT_EQ(alias(*m, idCampo(k)), aliasDe(campos[k])) << idCampo(k);
      esperados.insert(idCampo(k));
    }
    // Set equality catches any extra variable, such as T, Q, R or S published at level 3 without
    // extension.
    EXPECT_EQ(Acceso::ids(*m), esperados) << "nothing but the model's variables, no T, Q, R, S";

    // Level 4: T; extended: Q, R, S, each group on its own.
    Acceso::nivel(*m) = 4;
    m->pasaConfiguracionAVariables();
    EXPECT_EQ(m->getValorVariable(idCampo(fijos)), std::to_string(valorDe(fijos, mT)));
    EXPECT_EQ(m->getVariable(idCampo(fijos + 1)), nullptr);
    // Level 0 with the extended byte set; the loop reads all four conditional ids from fijos and
    // expects no alias on any of them.
    Acceso::nivel(*m) = 0;
    Acceso::extendida(*m) = 1;
    m->pasaConfiguracionAVariables();
    for (size_t k = fijos; k < campos.size(); ++k) {
      EXPECT_EQ(m->getValorVariable(idCampo(k)), std::to_string(valorDe(k, campos[k]))) << idCampo(k);
      EXPECT_EQ(alias(*m, idCampo(k)), "");
    }

    // Every configuration id takes its own field back, conditional ones
    // included; frequency C in 10 kHz units.
    for (size_t k = 0; k < campos.size(); ++k) {
      SCOPED_TRACE(idCampo(k));
      Acceso::marcasDe(*m).reset();
      const uint32_t antes = valorCampo(Acceso::conf(*m), campos[k]);
      EXPECT_TRUE(m->cargaVariableModificadaRvz620(idCampo(k), "77"));
      EXPECT_EQ(valorCampo(Acceso::conf(*m), campos[k]), campos[k] == mFrecuenciaC ? 770u : 77u);
      EXPECT_EQ(Acceso::marcasDe(*m), Marcas().set(campos[k]));
      for (size_t j = 0; j < campos.size(); ++j) {
        if (j != k) {
          // Every other field still holds its valorDe value, which only holds because each pass
          // restores its own field at the end.
          EXPECT_EQ(valorCampo(Acceso::conf(*m), campos[j]), valorDe(j, campos[j])) << "other field";
        }
      }
      // The same value again: taken, no flag.
      Acceso::marcasDe(*m).reset();
      EXPECT_TRUE(m->cargaVariableModificadaRvz620(idCampo(k), "77"));
      EXPECT_TRUE(Acceso::marcasDe(*m).none());
      // Restores the field so the next pass's check on the other fields still sees valorDe values.
      fijaCampo(Acceso::conf(*m), campos[k], antes);
    }

    // Identification and status ids are not taken.
    testsupport::LogCapture log;
    for (const char* lista : {d.identificacion, d.estado}) {
      for (unsigned n : numeros(lista)) {
        // Identification and status numbers are never configuration ids; each one is refused and
        // logged with this exact text.
        EXPECT_FALSE(m->cargaVariableModificadaRvz620(id(d.codigo, n), "1")) << n;
        EXPECT_TRUE(log.has("cargaVariableModificadaRvz620: cargaVariableModificada: " + id(d.codigo, n) +
                            " unknown, it is not traslate to a module parameter"));
      }
    }

    // Orders.
    EXPECT_EQ(m->cargaVariableModificadaRvz620("ACC_COND", "2"), d.accCond);
    EXPECT_EQ(m->getModoSesionCI(), d.accCond ? 1u : 0u);
    EXPECT_EQ(m->cargaVariableModificadaRvz620("ACC_COND_XML", "2"), d.accCondXml);
    // Firmware 0x303 (771) is above the 558 that the pay-per-view test shows PID_PPV_D+ needs, so
    // here only the model decides whether the order is taken.
    Acceso::firmwareDe(*m) = 0x303;
    EXPECT_EQ(m->cargaVariableModificadaRvz620("PID_PPV_D+", "300"), d.ppv);
    EXPECT_EQ(m->cargaVariableModificadaRvz620("OPERADOR_PPV_D+", "4"), d.ppv);
    if (!d.accCond) {
      EXPECT_TRUE(log.has("cargaVariableModificadaRvz620: cargaVariableModificada: ACC_COND unknown, it is not "
                          "traslate to a module parameter"));
    }
    // A model refusing PID_PPV_D+ keeps PID 0.
    if (!d.ppv) {
      EXPECT_EQ(Acceso::pid(*m), 0u);
    }
  }

  // Bus port handed to every model that crea makes.
  tPuertoTralun puerto_;
};

TEST_F(ModelosRvz620, InputIn10kHzUnitsWithOutputKabKuvKuz) {
  // KUZ publishes no alarm bit 3 and takes no CI answer; its configuration ids start at 12, while
  // KAB and KUV share every number.
  const Modelo modelos[] = {
      {"KAB", 25, &kGrupoC, "13 14 15 16 20 21 22 17 18 19 26 33 30 31 32 27 28 34 35 36 37 29 23 24 25 58 59 60 61",
       "KAB", "52 53 54 55 62 63", "38 39 40 41 42 43 44", "45 46 47 49 51 50 48", true, false, false},
      {"KUV", 31, &kGrupoC, "13 14 15 16 20 21 22 17 18 19 26 33 30 31 32 27 28 34 35 36 37 29 23 24 25 58 59 60 61",
       "KUV", "52 53 54 55 62 63", "38 39 40 41 42 43 44", "45 46 47 49 51 50 48", true, false, false},
      {"KUZ", 23, &kGrupoC, "12 13 14 15 19 20 21 16 17 18 25 32 29 30 31 26 27 33 34 35 36 28 22 23 24 56 57 58 59",
       "KUZ", "50 51 52 53 60 61", "37 38 39 40 41 42 43", "44 45 46 - 49 48 47", false, false, false},
  };
  for (const Modelo& d : modelos) compruebaModelo(d);
}

TEST_F(ModelosRvz620, InputIn10kHzUnitsWithoutOutputKafKaj) {
  // Reduced group C: 22 fields, 18 of them unconditional.
  const Modelo modelos[] = {
      {"KAF", 26, &kGrupoCReducido, "13 14 15 16 20 21 22 17 18 19 23 24 25 28 27 26 29 30 49 50 51 52", "KAF",
       "43 44 45 46 53 54", "31 32 33 34 35 36 37", "38 39 40 42 - - 41", true, false, false},
      // KAJ's conditional rows carry the code XEV.
      {"KAJ", 24, &kGrupoCReducido, "12 13 14 15 19 20 21 16 17 18 22 23 24 27 26 25 28 29 47 48 49 50", "XEV",
       "41 42 43 44 51 52", "30 31 32 33 34 35 36", "37 38 39 - - - 40", false, false, false},
  };
  for (const Modelo& d : modelos) compruebaModelo(d);
}

TEST_F(ModelosRvz620, InputInMHzWithOutputXevXirXot) {
  // XEV is the only model here that takes all three orders; XIR refuses only the pay-per-view
  // ones.
  const Modelo modelos[] = {
      {"XEV", 3, &kGrupoA, "13 14 15 16 17 18 19 20 21 25 28 26 27 29 32 31 33 34 35 36 30 22 23 24 57 58 59 60",
       "XEV", "51 52 53 54 61 62", "37 38 39 40 41 42 43", "44 45 46 48 50 49 47", true, true, true},
      {"XIR", 27, &kGrupoA, "13 14 15 16 17 18 19 20 21 25 28 26 27 29 32 31 33 34 35 36 30 22 23 24 57 58 59 60",
       "XIR", "51 52 53 54 61 62", "37 38 39 40 41 42 43", "44 45 46 48 50 49 47", true, true, false},
      {"XOT", 2, &kGrupoA, "12 13 14 15 16 17 18 19 20 24 27 25 26 28 31 30 32 33 34 35 29 21 22 23 57 58 59 60",
       "XOT", "49 50 51 52 61 62", "36 37 38 39 40 41 42", "43 44 45 - 48 47 46", true, false, false},
  };
  for (const Modelo& d : modelos) compruebaModelo(d);
}

TEST_F(ModelosRvz620, InputInMHzWithoutOutputXewXey) {
  // Reduced group A: 21 fields; alarm bits 4 and 5 are unpublished on both models, and bit 3 is
  // also unpublished on XEY.
  const Modelo modelos[] = {
      {"XEW", 6, &kGrupoAReducido, "13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 48 49 50 51", "XEW",
       "42 43 44 45 52 53", "30 31 32 33 34 35 36", "37 38 39 41 - - 40", true, false, false},
      {"XEY", 5, &kGrupoAReducido, "12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 46 47 48 49", "XEY",
       "40 41 42 43 50 51", "29 30 31 32 33 34 35", "36 37 38 - - - 39", true, false, false},
  };
  for (const Modelo& d : modelos) compruebaModelo(d);
}

TEST_F(ModelosRvz620, InputInKHzWithOutputQacWyr) {
  // Group B models: alarm bit 3 is unpublished on both.
  const Modelo modelos[] = {
      {"QAC", 15, &kGrupoB, "13 14 15 16 17 18 19 20 21 22 26 29 27 28 30 33 32 34 35 36 37 31 23 24 25 57 58 59 60",
       "QAC", "51 52 53 54 61 62", "38 39 40 41 42 43 44", "45 46 47 - 50 49 48", true, false, false},
      {"WYR", 4, &kGrupoB, "12 13 14 15 16 17 18 19 20 21 25 28 26 27 29 32 31 33 34 35 36 30 22 23 24 56 57 58 59",
       "WYR", "50 51 52 53 60 61", "37 38 39 40 41 42 43", "44 45 46 - 49 48 47", true, false, false},
  };
  for (const Modelo& d : modelos) compruebaModelo(d);
}

TEST_F(ModelosRvz620, InputInKHzWithoutOutputQaeQag) {
  // QAG is the group B model that refuses ACC_COND.
  const Modelo modelos[] = {
      {"QAE", 16, &kGrupoBReducido, "13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 48 49 50 51", "QAE",
       "42 43 44 45 52 53", "31 32 33 34 35 36 37", "38 39 40 - - - 41", true, false, false},
      {"QAG", 7, &kGrupoBReducido, "12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 47 48 49 50", "QAG",
       "41 42 43 44 51 52", "30 31 32 33 34 35 36", "37 38 39 - - - 40", false, false, false},
  };
  for (const Modelo& d : modelos) compruebaModelo(d);
}

// The conversions of a modified value, on the fields where they differ.
TEST_F(ModelosRvz620, ModifiedValuesAreReadAsDecimalNumbers) {
  // campoAntes is set before the write; marcado is expected both for the field's mark and for the
  // module's modified flag.
  struct Caso {
    int tipo;
    const char* id;
    const char* valor;
    Marca campo;
    uint32_t campoAntes, esperado;
    bool marcado;
  };
  // "4500" times 10 equals the 45000 already held, so nothing changes. "abc" reads as 0 and
  // differs from 5. An overlong number saturates at 4294967295, and frequency C then multiplies by
  // 10 modulo 2^32: 42949672950 - 10 * 4294967296 = 4294967286.
  const Caso casos[] = {
      {25, "KAB_13", "4500", mFrecuenciaC, 45000, 45000, false},  // the same frequency: no flag
      {25, "KAB_13", "4501", mFrecuenciaC, 45000, 45010, true},
      {15, "QAC_13", "47125", mFrecuenciaB, 47000, 47125, true},  // kHz, no factor
      {3, "XEV_13", "1200", mFrecuenciaA, 910, 1200, true},        // MHz, no factor
      {15, "QAC_14", "300", mSelectorB1, 44, 44, true},           // whole number compared, low 8 bits kept
      {3, "XEV_15", "-1", mD, 0, 4294967295u, true},
      {3, "XEV_15", "12ab", mD, 0, 12, true},
      {3, "XEV_15", "  +9", mD, 0, 9, true},
      {3, "XEV_15", "abc", mD, 5, 0, true},
      {3, "XEV_15", "99999999999999999999999", mD, 0, 4294967295u, true},
      {25, "KAB_13", "99999999999999999999999", mFrecuenciaC, 0, 4294967286u, true},  // wraps, never overflows
      {6, "XEW_25", "3", mM, 0, 3, true},  // field M, not the output frequency
      {26, "KAF_26", "4", mN, 0, 4, true},
      {26, "KAF_28", "4", mM, 0, 4, true},
      {24, "XEV_47", "1", mT, 0, 1, true},
      {23, "KUZ_19", "2", mModoE, 0, 2, true},
      {23, "KUZ_18", "2", mH, 0, 2, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.id) + " = " + c.valor);
    std::unique_ptr<tMotorModeloRvz620> m = crea(c.tipo);
    ASSERT_NE(m, nullptr);
    // Sets the field directly, without marks, so only the change under test can set one.
    fijaCampo(Acceso::conf(*m), c.campo, c.campoAntes);
    EXPECT_TRUE(m->cargaVariableModificadaRvz620(c.id, c.valor));
    EXPECT_EQ(valorCampo(Acceso::conf(*m), c.campo), c.esperado);
    EXPECT_EQ(Acceso::marcasDe(*m).test(c.campo), c.marcado);
    // getHayModificaciones follows the mark in every case here, including the equal-frequency
    // case, where neither is set.
    EXPECT_EQ(m->getHayModificaciones(), c.marcado);
  }
  // KAJ takes its T under XEV_47 only.
  std::unique_ptr<tMotorModeloRvz620> kaj = crea(24);
  EXPECT_FALSE(kaj->cargaVariableModificadaRvz620("KAJ_47", "1"));
}

TEST_F(ModelosRvz620, PayPerViewOrdersOfAnXev) {
  testsupport::LogCapture log;
  // An XEV at address 7, made by crea; its firmware is set directly before each order.
  std::unique_ptr<tMotorModeloRvz620> m = crea(3);
  ASSERT_NE(m, nullptr);
  // Firmware 557: refused, nothing changes.
  Acceso::firmwareDe(*m) = 0x22D;
  // Below 558, the PID order is refused with a log line and sets neither the PID nor any mark.
  EXPECT_FALSE(m->cargaVariableModificadaRvz620("PID_PPV_D+", "256"));
  EXPECT_TRUE(log.has("cargaVariableModificadaRvz620: Module 7. Order PID_PPV_D+ nit supported. Upgrade module "
                      "firmware"))
      << log.dump();
  EXPECT_EQ(Acceso::pid(*m), 0u);
  EXPECT_TRUE(Acceso::marcasDe(*m).none());
  // The operator order has no firmware check.
  EXPECT_TRUE(m->cargaVariableModificadaRvz620("OPERADOR_PPV_D+", "2"));
  EXPECT_EQ(Acceso::operador(*m), 2u);

  // Firmware 558: taken; "0" clears the active byte and is still flagged.
  Acceso::firmwareDe(*m) = 0x22E;
  // A nonzero PID also sets the active byte to 1.
  EXPECT_TRUE(m->cargaVariableModificadaRvz620("PID_PPV_D+", "256"));
  EXPECT_EQ(Acceso::pid(*m), 256u);
  EXPECT_EQ(Acceso::ppv(*m), 1u);
  Acceso::marcasDe(*m).reset();
  EXPECT_TRUE(m->cargaVariableModificadaRvz620("PID_PPV_D+", "0"));
  EXPECT_EQ(Acceso::pid(*m), 0u);
  EXPECT_EQ(Acceso::ppv(*m), 0u);
  EXPECT_TRUE(Acceso::marcasDe(*m).test(mPidPPV));
  // The same operator twice: flagged both times.
  for (int i = 0; i < 2; ++i) {
    // Marks are reset before each pass, so the second mark can only come from the repeated order
    // itself.
    Acceso::marcasDe(*m).reset();
    EXPECT_TRUE(m->cargaVariableModificadaRvz620("OPERADOR_PPV_D+", "2"));
    EXPECT_TRUE(Acceso::marcasDe(*m).test(mOperadorPPV));
  }
}

TEST(RegistroRvz620, EachTypeCodeGetsItsModelAndTheFamilyBaseServesNone) {
  tListaFabricas lista;
  registraFamiliaRvz620(lista);
  // One factory for the family base, listed first and serving no type code, then one for each
  // model.
  ASSERT_EQ(lista.size(), 15u);
  EXPECT_TRUE(lista[0]->codigos().empty());
  // Registration order of the fourteen models, with their type codes at the same positions in
  // codigos.
  const char* const orden[] = {"XEV", "XIR", "XOT", "XEY", "XEW", "WYR", "QAC",
                               "QAE", "QAG", "KAB", "KUZ", "KAF", "KAJ", "KUV"};
  const int codigos[] = {3, 27, 2, 5, 6, 4, 15, 16, 7, 25, 23, 26, 24, 31};
  tRegistroFabricas registro;
  registraFabricas(lista, registro);
  tPuertoTralun puerto;
  for (size_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(orden[i]);
    EXPECT_EQ(lista[i + 1]->modelo(), orden[i]);
    EXPECT_EQ(lista[i + 1]->codigos(), std::vector<int>{codigos[i]});
    // Each model is made at address 9 through the registry and must keep that address and its type
    // code.
    std::unique_ptr<tModuloCabecera> o(creaModuloRegistrado(registro, &puerto, 9, codigos[i], 0));
    auto* m = dynamic_cast<tMotorModeloRvz620*>(o.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getTabla().codigo, orden[i]);
    EXPECT_EQ(m->getDirTralun(), 9);
    EXPECT_EQ(m->getIdTipoModuloTralun(), codigos[i]);
  }
  // A type code that no model of the family serves.
  EXPECT_EQ(creaModuloRegistrado(registro, &puerto, 9, 1, 0), nullptr);
}

}  // namespace
}  // namespace rvztest
