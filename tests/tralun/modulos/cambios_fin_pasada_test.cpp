// A confirmation ends the pass of the send cycle's end: the changes after it
// in the send list, already handed to the model and sent, are judged at the
// next cycle's end without being handed over again. Each queued change or
// action reaches its module once (an unconfirmed change once per attempt).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "banco_cambios.h"

namespace modtest {
namespace {

using testsupport::DbRow;

class CambiosFinPasada : public Cambios {
 protected:
  // A new module object, knowing the test's variables.
  void nuevoObjeto() {
    objeto_ = std::make_unique<tModeloPrueba>(&puerto_, kDireccion);
    objeto_->variablesConocidas = {{"PRU_1", true},    {"PRU_2", true},   {"TRANSITEMS", true},
                                   {"ACCIONTS", true}, {"ZOX9_78", true}, {"CHANNEL_MAPPING", true}};
  }

  // One run of the parameter-change loop for the module: its rows taken,
  // then send cycles while the module has work, `pasos` at most (the loop's
  // bound is five).
  void pasada(int pasos = 5) {
    testing::internal::CaptureStderr();
    tomaPendientes();
    for (int n = 0; n < pasos && objeto_->compruebaVariablesModificadas(); ++n) cicloEnvio();
    testing::internal::GetCapturedStderr();
  }
};

// PRU_1 = 2 is confirmed by the module at the first cycle's end, which ends
// that pass; what sorts after PRU_1 was sent in that cycle.
TEST_F(CambiosFinPasada, AChangeSentBeforeAnEarlierOneConfirmedIsNotSentAgain) {
  struct Caso {
    const char* nombre;
    std::vector<std::pair<const char*, const char*>> cambios;  // queued in this order
    std::set<int> ignorados;          // values the module takes without applying them
    bool reflejados = false;          // the model reports a change back at once
    const char* tomaFallida = nullptr;  // the value whose take fails in the first pass
    std::function<void()> entre;      // after the first cycle
    std::vector<uint8_t> escritos;    // values the module received, in order
  } casos[] = {
      {"an action after the confirmed change", {{"PRU_1", "2"}, {"TRANSITEMS", "8"}}, {8}, false, nullptr, nullptr,
       {2, 8}},
      {"two actions after it", {{"PRU_1", "2"}, {"ZOX9_78", "9"}, {"TRANSITEMS", "8"}}, {8, 9}, false, nullptr,
       nullptr, {2, 8, 9}},
      {"an action before it", {{"PRU_1", "2"}, {"ACCIONTS", "7"}}, {7}, false, nullptr, nullptr, {7, 2}},
      {"a plain change after it, confirmed", {{"PRU_1", "2"}, {"PRU_2", "3"}}, {3}, true, nullptr, nullptr, {2, 3}},
      // Judged without a send at the next cycle's end, then retried: four
      // sends in all, as for any change the module never confirms.
      {"a plain change after it, never confirmed", {{"PRU_1", "2"}, {"PRU_2", "3"}}, {3}, false, nullptr, nullptr,
       {2, 3, 3, 3, 3}},
      // A newer request for the variable before the judgement is a change of
      // its own: sent, and its end deletes both rows.
      {"a newer request for the action before its judgement", {{"PRU_1", "2"}, {"TRANSITEMS", "8"}}, {8, 9}, false,
       nullptr, [&] { encola("TRANSITEMS", "9"); }, {2, 8, 9}},
      // The action's row stayed pending: only taken at the next pass, and
      // deleted once the judgement and the take are both done.
      {"an action whose take failed", {{"PRU_1", "2"}, {"TRANSITEMS", "8"}}, {8}, false, "8",
       [&] { permiteTomar(); }, {2, 8}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    db_.exec("DELETE FROM variableModuloModif");
    nuevoObjeto();
    objeto_->reflejaCambios = c.reflejados;
    parametro_->valor = 0;
    parametro_->ignora = c.ignorados;
    parametro_->escritos.clear();
    for (const auto& [id, valor] : c.cambios) encola(id, valor);
    if (c.tomaFallida != nullptr) impideTomar(c.tomaFallida);
    pasada(1);
    if (c.entre) c.entre();
    for (int i = 0; i < 3; ++i) pasada();
    EXPECT_EQ(parametro_->escritos, c.escritos);
    EXPECT_EQ(int(parametro_->valor), 2);
    EXPECT_TRUE(cola().empty());
    EXPECT_EQ(objeto_->numCambiosPendientes(), 0u);
    EXPECT_FALSE(objeto_->compruebaVariablesModificadas());
  }
}

}  // namespace
}  // namespace modtest
