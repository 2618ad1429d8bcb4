// Checkers for the alarm controller's tests: each answers from a script of
// results, so a test chooses what a service sees cycle by cycle.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "vigil/servicechecker.h"
#include "vigil/tabla_checkers.h"

namespace vigiltest {

// One answer of a checker.
struct Resultado {
  int codigo;
  std::string valor;
  std::string valorSNMP;
};

// What a scripted checker answers; shared with the test, which may append
// answers or change `siguiente` between cycles. Past the end of the script
// the last answer repeats (OK for an empty script).
struct Guion {
  std::vector<Resultado> resultados;
  size_t siguiente = 0;
  int inmediato = 0;  // errorHardInmediato()
  std::vector<std::pair<std::string, std::string>> parametros;  // settings offered
  std::vector<std::string> aceptados;  // setting names the checker takes
  int llamadas = 0;
};

class CheckerGuionizado : public norva::tservicechecker {
 public:
  explicit CheckerGuionizado(std::shared_ptr<Guion> guion) : guion_(std::move(guion)) {}
  int doCheck() override {
    ++guion_->llamadas;
    Resultado r{norva::CHECK_OK, "", ""};
    if (!guion_->resultados.empty()) {
      const size_t i = guion_->siguiente < guion_->resultados.size() ? guion_->siguiente++
                                                                     : guion_->resultados.size() - 1;
      r = guion_->resultados[i];
    }
    valor = r.valor;
    valorSNMP = r.valorSNMP;
    return r.codigo;
  }
  int errorHardInmediato() override { return guion_->inmediato; }
  int procesaParametro(const char* nombre, const char* v) override {
    guion_->parametros.emplace_back(nombre, v);
    for (const auto& a : guion_->aceptados)
      if (a == nombre) return 1;
    return 0;
  }
  sqlite* status() const { return dbStatus_; }

 private:
  std::shared_ptr<Guion> guion_;
};

// A table entry whose checker plays `guion`.
inline norva::tEntradaChecker entrada(const char* nombre, std::shared_ptr<Guion> guion, bool soloKro310 = false) {
  return {nombre, soloKro310, [guion] { return std::unique_ptr<norva::tservicechecker>(new CheckerGuionizado(guion)); }};
}

// n copies of one answer.
inline std::vector<Resultado> repite(size_t n, Resultado r) { return std::vector<Resultado>(n, r); }

}  // namespace vigiltest
