// vigil with checkers that answer from files, for the program tests: the
// checker of service S reads "/tmp/vigil_prueba/S" (under HEADEND_ROOT):
// the result code on the first line, `valor` on the second, `valorSNMP` on
// the third. Without the file the answer is OK. A failure turns the service
// HARD at once.
#include <fstream>
#include <string>

#include "sys/paths.h"
#include "vigil/servicechecker.h"
#include "vigil/vigil_main.h"

namespace {

class CheckerFichero : public norva::tservicechecker {
 public:
  explicit CheckerFichero(std::string nombre) : fichero_(sys::path("/tmp/vigil_prueba/" + nombre)) {}
  int doCheck() override {
    std::ifstream f(fichero_);
    std::string codigo;
    if (!std::getline(f, codigo)) {
      valor = "ok";
      valorSNMP = "0";
      return norva::CHECK_OK;
    }
    std::getline(f, valor);
    std::getline(f, valorSNMP);
    return std::stoi(codigo);
  }
  int errorHardInmediato() override { return 1; }

 private:
  std::string fichero_;
};

norva::tEntradaChecker entrada(const char* nombre) {
  return {nombre, false, [nombre] { return std::unique_ptr<norva::tservicechecker>(new CheckerFichero(nombre)); }};
}

}  // namespace

int main(int argc, char** argv) {
  static const norva::tTablaCheckers tabla = {entrada("temperatura"), entrada("nummodulos")};
  return norva::ejecutaVigil(argc, argv, tabla);
}
