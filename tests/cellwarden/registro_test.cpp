// Every network registration state the modem may report, through the
// driver and the check into the status rows: its info line, the result of
// the query, the PIN flag, readiness and the recorded state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco_modem.h"
#include "sys/log.h"

namespace {

class RegistroTabla : public cwtest::BancoModem {
 protected:
  void SetUp() override {
    BancoModem::SetUp();
    mascara_ = sys::logMask();
    sys::logSetMask(LOG_UPTO(LOG_DEBUG));
  }
  void TearDown() override {
    sys::logSetMask(mascara_);
    BancoModem::TearDown();
  }
  std::string valor(const std::string& nombre) {
    const auto f = status_.query("SELECT valor FROM paramStatus WHERE nombre = '" + nombre + "'");
    return f.size() == 1 ? f[0][0].value_or("NULL") : "(" + std::to_string(f.size()) + " rows)";
  }
  int mascara_ = 0;
};

TEST_F(RegistroTabla, EveryRegistrationState) {
  const struct {
    const char* respuesta;  // what the modem answers after "+CREG: "
    const char* estado;     // recorded gsm_registro_red
    const char* linea;
    bool resultado, pinOk, preparado;
  } casos[] = {
      {"0,0", "0", "Not registered, ME is not currently searching for a new operator to register with", true, true,
       false},
      {"0,1", "1", "Registered, home network", true, true, true},
      {"0,2", "2", "Not registered, but ME is currently searching for a new operator to register with", false, true,
       false},
      {"0,3", "3", "Registration denied", false, true, false},
      {"0,4", "4", "Not detailed", false, false, false},
      {"0,5", "5", "Registered, roaming", true, true, false},
      {"1,1", "E", "ERROR. Is there a SIM card inserted?", true, false, false},
      {"2,1", "E", "ERROR. Is there a SIM card inserted?", true, false, false},
      {"0,6", "6", "Unknown network registration status", false, false, false},
      {"0,9", "9", "Unknown network registration status", false, false, false},
      {"0,R", "R", "Unknown network registration status", false, false, false},
  };
  ASSERT_TRUE(abre());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.respuesta);
    modem_.setRegistration(c.respuesta);
    log_.clear();
    norva::pasada(c_);
    EXPECT_EQ(gsm_.estadoRegistro, c.estado);
    EXPECT_EQ(gsm_.registradoCasa, std::string(c.estado) == "1");
    EXPECT_EQ(gsm_.pinOk, c.pinOk);
    EXPECT_EQ(gsm_.preparado, c.preparado);
    EXPECT_TRUE(log_.has(std::string("obtenRegistroRed: ") + c.linea)) << log_.dump();
    EXPECT_EQ(log_.count("obtenRegistroRed: "), 1u) << log_.dump();
    EXPECT_EQ(valor("gsm_registro_red"), c.estado);
    EXPECT_EQ(valor("gsm_pin_ok"), c.pinOk ? "1" : "0");
    // The query's own result, with the PIN accepted again.
    gsm_.sendPin(false);
    ASSERT_TRUE(gsm_.pinOk);
    EXPECT_EQ(gsm_.obtenRegistroRed(), c.resultado);
    reloj_.advance(10);
  }
}

}  // namespace
