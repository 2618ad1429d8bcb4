// A period that code measures between two moments of its own run keeps its
// length when the wall clock steps (the scheduler sets it from a module):
// checked for a step back of an hour and a step forward of a day, each made
// right after the period starts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "fake_clock.h"

namespace testsupport {

struct PeriodoConPasos {
  const char* nombre;
  // The last whole second after the start at which the period is not over
  // yet (a period of "more than 180 s": 180; of "at least 7 s": 6).
  uint64_t ultimoSegundoEnCurso;
  // Makes a fresh object (the case runs once per step).
  std::function<void()> prepara;
  // Starts the period, the way the code does.
  std::function<void()> empieza;
  // True when the period is over, as the code sees it.
  std::function<bool()> cumplido;
};

inline void compruebaPeriodoConPasos(FakeClock& reloj, const PeriodoConPasos& p) {
  SCOPED_TRACE(p.nombre);
  for (int64_t paso : {int64_t(-3600), int64_t(86400)}) {
    SCOPED_TRACE(paso < 0 ? "wall clock set back an hour" : "wall clock set forward a day");
    if (p.prepara) p.prepara();
    p.empieza();
    reloj.stepWall(paso);
    reloj.advance(p.ultimoSegundoEnCurso);
    EXPECT_FALSE(p.cumplido()) << "over " << p.ultimoSegundoEnCurso << " s after it started";
    reloj.advance(1);
    EXPECT_TRUE(p.cumplido()) << "not over " << p.ultimoSegundoEnCurso + 1 << " s after it started";
  }
}

}  // namespace testsupport
