// What the alarm controller sees while the removal of a module taken off
// the rack is owed: `modulo` keeps the module's row until all its deletes
// went through, so the module-count check judges the old highest address
// (no module-count alarm) until the row leaves; then it fails.
#include "banco_cabecera.h"

#include <string>

#include "vigil/checker_modulos.h"
#include "vigil/servicechecker.h"

using namespace norva_modules;

namespace coretest {
namespace {

class VigilRetirada : public BancoEnMarcha {};

TEST_F(VigilRetirada, TheModuleCountStaysTheOldOneWhileTheRemovalIsOwed) {
  falso(1, kTipoFalso, 1);
  falso(2, kTipoFalso, 2);
  tCabecera& c = enMarcha();
  ASSERT_TRUE(hasta(c, 60, [&] { return cuenta("SELECT * FROM modulo") == 2; })) << log_.dump();
  norva::tcheckerNumModulos cuentaModulos;
  cuentaModulos.asignaBasesDatos(moduloDb_->handle(), nullptr, configDb_->handle());
  ASSERT_EQ(cuentaModulos.procesaParametro("vigil_nummodulos", "2"), 1);
  EXPECT_EQ(cuentaModulos.doCheck(), norva::CHECK_OK);

  moduloDb_->exec("CREATE TRIGGER rechaza BEFORE DELETE ON modulo BEGIN SELECT RAISE(ABORT, 'refused'); END");
  rack_->pullModule(2);
  e_.ultimaSupervision = {};
  ASSERT_TRUE(hasta(c, 30, [&] { return c.getCenso().retiradaPendiente(2); })) << log_.dump();
  hasta(c, 20, [] { return false; });
  EXPECT_EQ(cuentaModulos.doCheck(), norva::CHECK_OK) << "the old row is judged while the removal is owed";
  EXPECT_EQ(cuentaModulos.valor, "2");

  moduloDb_->exec("DROP TRIGGER rechaza");
  ASSERT_TRUE(hasta(c, 100, [&] { return !c.getCenso().retiradaPendiente(2); })) << log_.dump();
  EXPECT_EQ(cuentaModulos.doCheck(), norva::CHECK_CRITICAL);
  EXPECT_EQ(cuentaModulos.valor, "1");
}

}  // namespace
}  // namespace coretest
