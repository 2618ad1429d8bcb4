/*
 * Turns each checker result into the service's state. doCheck drops no-result reads and early
 * unknowns, then advances state and attempt. Each step records its result for flapping before it
 * calls the owner, so `flapping` is current when the owner reads it. checkForServiceFlapping keeps
 * the 21-state ring and the flapping flag.
 */
#include "vigil/servicio.h"

#include <string>

#include "sys/log.h"

namespace norva {

tServicio::tServicio(tReceptorServicio* controller, const char* nombre, tservicechecker* checker,
                     uint32_t maxAttempts, double flapLow, double flapHigh, bool flapDetection)
    : controller_(controller),
      name_(nombre),
      checker_(checker),
      maxAttempts_(maxAttempts),
      flapLow_(flapLow),
      flapHigh_(flapHigh),
      flapDetection_(flapDetection) {
  // A new ring holds only OK, so a fresh service starts at 0% and not flapping.
  for (int& h : history_) h = CHECK_OK;
}

int tServicio::doCheck() {
  if (checker_ == nullptr) return 1;
  okJuzgado_ = false;
  const int r = checker_->doCheck();
  if (r == CHECK_SIN_LECTURA) {
    sys::log(LOG_ERR, "doCheck",
             std::string("service ") + name_ + ": table " + checker_->tablaNoLeida() + " not read; no result");
    return 1;
  }
  // Unknowns one to nine in a row return here with nothing changed; the tenth falls through as a
  // failure. Any processed result resets the count below.
  if (r == CHECK_UNKNOWN && ++unknownCount_ <= 9) return 1;

  previousState_ = state_;
  state_ = r;
  unknownCount_ = 0;
  ++attempt_;
  const char* valor = checker_->valor.c_str();
  const char* valorSNMP = checker_->valorSNMP.c_str();

  if (state_ == CHECK_OK) {
    okJuzgado_ = !checker_->okSinDatos();
    attempt_ = 0;
    if (previousState_ == CHECK_OK) {
      checkForServiceFlapping();
    } else if (stateKind_ == STATE_SOFT) {
      checkForServiceFlapping();
      controller_->eliminaAlarma(name_);
    } else {
      stateKind_ = STATE_SOFT;
      checkForServiceFlapping();
      controller_->hardRecovery(name_, valor, valorSNMP);
    }
  } else if (stateKind_ == STATE_SOFT) {
    // errorHardInmediato is asked only when the failure would stay SOFT.
    if (state_ == CHECK_WARNING || (attempt_ <= maxAttempts_ && checker_->errorHardInmediato() == 0)) {
      SYS_LOG(LOG_WARNING, "service " << name_ << ": SOFT error");
      checkForServiceFlapping();
      controller_->registraAlarma(STATE_SOFT, name_, valor, valorSNMP);
    } else {
      stateKind_ = STATE_HARD;
      attempt_ = 1;
      SYS_LOG(LOG_ERR, "service " << name_ << ": HARD error");
      checkForServiceFlapping();
      controller_->registraAlarma(STATE_HARD, name_, valor, valorSNMP);
    }
  } else {
    // Already HARD: every failure, a warning too, is recorded and reported again as HARD.
    checkForServiceFlapping();
    controller_->registraAlarma(STATE_HARD, name_, valor, valorSNMP);
  }
  return 1;
}

void tServicio::checkForServiceFlapping() {
  // SOFT failures are never recorded.
  if (stateKind_ == STATE_SOFT && state_ != CHECK_OK) return;
  history_[historyPos_] = state_;
  historyPos_ = (historyPos_ + 1) % kHistoria;

  // Changes between neighbours, oldest first; the weight rises evenly from
  // 0.75 for the oldest pair to 1.25 for the newest.
  double total = 0;
  for (int i = 1; i < kHistoria; ++i) {
    const int anterior = history_[(historyPos_ + i - 1) % kHistoria];
    const int actual = history_[(historyPos_ + i) % kHistoria];
    // Pair i runs from 1 to 20 with weight 0.75 + (i-1)*0.5/19. A single change in the newest pair
    // gives 1.25, that is 6.25%; changes in all pairs give 100%.
    if (actual != anterior) total += double(i - 1) * (1.25 - 0.75) / 19.0 + 0.75;
  }
  percent_ = total * 100.0 / 20.0;

  // Strictly between the thresholds the flag keeps its value; the percentage is stored even when
  // detection is off.
  if (percent_ > flapLow_ && percent_ < flapHigh_) return;
  const bool veredicto = percent_ >= flapHigh_;
  if (!flapDetection_) return;
  if (veredicto && !flapping) {
    flapping = true;
    SYS_LOG(LOG_INFO, "service started flapping");
  } else if (!veredicto && flapping) {
    flapping = false;
    SYS_LOG(LOG_INFO, "service stopped flapping");
  }
}

}  // namespace norva
