// The state of one service: turns its checker's results into SOFT and HARD
// errors, recoveries and flapping, and tells its owner.
//
// One tServicio per checker. Each doCheck() runs the checker once:
//  - an unknown result is ignored nine times in a row; the tenth counts as a
//    failure;
//  - a failure stays SOFT while `attempt` (results since the last OK,
//    warnings included) is at most maxAttempts and the checker does not ask
//    for an immediate HARD error; a warning always stays SOFT; otherwise the
//    service turns HARD;
//  - a check that could not read its data (CHECK_SIN_LECTURA) is no result:
//    one error line, nothing changes and the owner is not called;
//  - OK after a failure is a recovery (SOFT or HARD);
//  - the OK results and every failure while HARD go into a ring of the last
//    21 states, whose weighted changes give the flapping percentage.
#pragma once
#include <cstdint>

#include "vigil/servicechecker.h"

namespace norva {

enum tTipoEstado : int { STATE_HARD = 0, STATE_SOFT = 1 };

// What a service tells its owner (the alarm controller), always with the
// service name and the checker's current texts.
class tReceptorServicio {
 public:
  virtual ~tReceptorServicio() = default;
  // A SOFT error (tipo STATE_SOFT) or a HARD error (STATE_HARD), on each
  // step that ends in it.
  virtual void registraAlarma(tTipoEstado tipo, const char* nombre, const char* valor, const char* valorSNMP) = 0;
  // Recovery from a SOFT error.
  virtual void eliminaAlarma(const char* nombre) = 0;
  // Recovery from a HARD error.
  virtual void hardRecovery(const char* nombre, const char* valor, const char* valorSNMP) = 0;
};

class tServicio {
 public:
  static constexpr int kHistoria = 21;

  // `nombre` and `checker` are borrowed; a null checker makes doCheck a
  // no-op.
  tServicio(tReceptorServicio* controller, const char* nombre, tservicechecker* checker, uint32_t maxAttempts,
            double flapLow, double flapHigh, bool flapDetection);

  // One step of the state machine; always 1.
  int doCheck();

  const char* nombre() const { return name_; }
  int state() const { return state_; }
  int previousState() const { return previousState_; }
  int stateKind() const { return stateKind_; }
  uint32_t attempt() const { return attempt_; }
  // The checker's texts of the last result ("" without a checker).
  const char* valor() const { return checker_ != nullptr ? checker_->valor.c_str() : ""; }
  const char* valorSNMP() const { return checker_ != nullptr ? checker_->valorSNMP.c_str() : ""; }
  // The last doCheck processed an OK result that judged the unit's data:
  // the OK that recovers a HARD alarm, and that tells that an alarm an
  // earlier run left open has ended.
  bool okJuzgado() const { return okJuzgado_; }
  // The flapping percentage of the last recorded state.
  double flapPercent() const { return percent_; }

  // The service is flapping; read by the controller when it notifies.
  bool flapping = false;

 private:
  void checkForServiceFlapping();

  tReceptorServicio* controller_;
  const char* name_;
  tservicechecker* checker_;
  int state_ = CHECK_NONE;
  int previousState_ = CHECK_NONE;
  int stateKind_ = STATE_SOFT;
  uint32_t attempt_ = 0;
  uint32_t maxAttempts_;
  int history_[kHistoria];
  int historyPos_ = 0;
  double flapLow_;
  double flapHigh_;
  bool flapDetection_;
  int unknownCount_ = 0;
  double percent_ = 0;
  bool okJuzgado_ = false;
};

}  // namespace norva
