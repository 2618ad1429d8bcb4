// Module variables: the five value forms and their change tracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "modelo_prueba.h"

namespace modtest {
namespace {

TEST(Variables, EveryFormStoresItsText) {
  tModeloPrueba m(nullptr, 7);
  const unsigned char bytes[] = {0x0A, 0xFF};
  const char* lista[] = {"ab", "c"};
  m.setValorVariable("T", std::string("texto libre"));
  // A const char* value, here empty, is stored as empty text.
  m.setValorVariable("C", "");
  m.setValorVariable("B", bytes, 2);
  // With a length of 0 the bytes give empty text.
  m.setValorVariable("B0", bytes, 0);
  m.setValorVariable("L", lista, 2);
  m.setValorVariable("L0", lista, 0);
  m.setValorVariable("N0", 0ul);
  // 4294967295 is the largest 32-bit value and keeps all its digits.
  m.setValorVariable("NMAX", 4294967295ul);
  struct {
    const char* id;
    const char* valor;
  } esperados[] = {{"T", "texto libre"}, {"C", ""},          {"B", "0AFF"}, {"B0", ""},
                   {"L", "ab0x00c0x00"}, {"L0", ""},         {"N0", "0"},   {"NMAX", "4294967295"}};
  // Bytes become two upper-case hex digits each (0x0A, 0xFF give 0AFF); each list item is followed
  // by the four characters 0x00.
  for (const auto& e : esperados) EXPECT_EQ(m.getValorVariable(e.id), e.valor) << e.id;
}

TEST(Variables, ANewRecordCarriesIdAddressValueAndOnlyAGivenAlias) {
  tModeloPrueba m(nullptr, 7);
  // Set so the check below shows that adding a variable clears it.
  m.guardado = true;
  m.setValorVariable("KOP_10", 4500ul, "fout");
  m.setValorVariable("KOP_11", "2");
  m.setValorVariable("KOP_12", std::string("x"), nullptr);
  // A null list of 0 items is accepted and gets no alias.
  m.setValorVariable("LISTA", static_cast<const char* const*>(nullptr), 0);
  EXPECT_FALSE(m.guardado);
  const auto* r = m.getVariable("KOP_10");
  ASSERT_NE(r, nullptr);
  // A new record is neither stored nor saved yet.
  EXPECT_FALSE(r->almacenada);
  EXPECT_FALSE(r->guardada);
  using V = norva_modules::tVariableRegistro;
  EXPECT_EQ(r->idFila, 0) << "no row id yet";
  EXPECT_EQ(r->valor, "4500");
  EXPECT_STREQ(r->alias, "fout");
  EXPECT_EQ(r->modificados, V::kIdTipo | V::kDirTralun | V::kValor | V::kAlias) << "every column but the row id";
  EXPECT_EQ(m.getVariable("KOP_11")->alias, nullptr);
  // Without an alias, kAlias is not among the modified columns.
  EXPECT_EQ(m.getVariable("KOP_11")->modificados, V::kIdTipo | V::kDirTralun | V::kValor);
  EXPECT_EQ(m.getVariable("LISTA")->alias, nullptr);
}

// Transitions of one stored and saved variable.
TEST(Variables, OnlyADifferentValueMarksTheVariableUnsaved) {
  struct Caso {
    const char* nombre;
    const char* valor;
    const char* alias;
    bool cambia;
  } casos[] = {
      {"same text", "12", nullptr, false},
      {"same text, other alias", "12", "otro", false},
      {"new text", "13", nullptr, true},
      {"new text and alias", "13", "otro", true},
      {"longer text", "120", nullptr, true},
      {"empty text", "", nullptr, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    tModeloPrueba m(nullptr, 7);
    m.setValorVariable("V", "12", "atte");
    auto& r = m.variables.at("V");
    // Stored and saved with nothing modified, as after a save; the model as a whole is saved too.
    r.almacenada = r.guardada = true;
    r.modificados = 0;
    m.guardado = true;
    // Only a change of text decides the outcome; the alias given plays no part.
    m.setValorVariable("V", c.valor, c.alias);
    EXPECT_EQ(m.guardado, !c.cambia);
    EXPECT_EQ(r.guardada, !c.cambia);
    EXPECT_EQ(r.modificados, c.cambia ? norva_modules::tVariableRegistro::kValor : 0) << "the alias never changes";
    EXPECT_TRUE(r.almacenada);
    EXPECT_EQ(m.getValorVariable("V"), c.valor);
    EXPECT_STREQ(r.alias, "atte");
  }
}

TEST(Variables, AChangeBackBeforeTheSaveStillCountsAsAChange) {
  tModeloPrueba m(nullptr, 7);
  m.setValorVariable("V", "1");
  auto& r = m.variables.at("V");
  r.almacenada = r.guardada = true;
  m.guardado = true;
  m.setValorVariable("V", "2");
  m.setValorVariable("V", "1");
  // Going back to 1 before a save still leaves the record unsaved: each set is compared with the
  // last value, not with the saved one.
  EXPECT_FALSE(r.guardada);
  EXPECT_FALSE(m.guardado);
}

}  // namespace
}  // namespace modtest

// The list stays in ascending byte order of the id whatever the order of the
// adds, finds every id after it has grown, and shares one copy of each alias.
TEST(Variables, TheListKeepsIdOrderAndSharesAliases) {
  norva_modules::tListaVariables lista;
  std::vector<std::string> ids;
  // 7919 shares no factor with 1000, so the 300 ids are distinct and come in scattered order.
  for (int i = 0; i < 300; ++i) ids.push_back("M_" + std::to_string((i * 7919) % 1000));
  for (const std::string& id : ids) lista[id].valor = id;
  const std::string otra = ids[3];
  lista[otra].valor = "again";  // an id already there is not added twice
  std::vector<std::string> vistos;
  for (const auto& [id, r] : lista) vistos.push_back(id);
  std::vector<std::string> esperados = ids;
  std::sort(esperados.begin(), esperados.end());
  esperados.erase(std::unique(esperados.begin(), esperados.end()), esperados.end());
  // Iteration follows the byte order of the ids, so e.g. M_10 comes before M_9.
  EXPECT_EQ(vistos, esperados);
  for (const std::string& id : ids) {
    auto it = lista.find(id);
    ASSERT_NE(it, lista.end()) << id;
    // Lookups still find each id after 300 adds.
    EXPECT_EQ(it->second.valor, id == otra ? "again" : id);
  }
  // A prefix of stored ids and an absent id are not found.
  EXPECT_EQ(lista.find("M_"), lista.end());
  EXPECT_EQ(lista.find("M_9999"), lista.end());
  // at() on an absent id throws std::out_of_range.
  EXPECT_THROW(lista.at("X"), std::out_of_range);

  std::string texto = "fout";
  const char* a = norva_modules::aliasCompartido(texto.c_str());
  texto = "atte";  // the caller's text may change or go: the copy stays
  EXPECT_STREQ(a, "fout");
  // The same text gives back the same pointer, so each alias is held once.
  EXPECT_EQ(norva_modules::aliasCompartido("fout"), a);
  // A null alias stays null.
  EXPECT_EQ(norva_modules::aliasCompartido(nullptr), nullptr);
}
