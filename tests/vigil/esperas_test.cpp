// The alarm controller's table of what waits, without a database: an
// alarm's ERROR and RECOVER states through their events, where a wait
// stands against its bound, what the run knows of each kind, and when the
// settings are read again.
#include "vigil/esperas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_clock.h"
#include "vigil/relectura_ajustes.h"
#include "vigil/tabla_esperas.h"

namespace {

using norva::tEsperas;
using norva::tEstadoError;
using norva::tEstadoRecover;
using norva::tSucesoSms;
using norva::tTipoEspera;
using Sms = tSucesoSms;
using Plazo = tEsperas::tPlazo;

TEST(Esperas, ErrorAndRecoverStatesFollowTheirEvents) {
  const struct {
    const char* nombre;
    std::vector<Sms> sucesos;
    tEstadoError error;
    tEstadoRecover recover;
    bool recoverSale;  // a recovered alarm's RECOVER goes out now
    bool pendiente;    // a recovery's RECOVER still waits
  } casos[] = {
      {"nothing notified", {}, tEstadoError::ninguno, tEstadoRecover::noDebido, false, false},
      {"ERROR held for its row", {Sms::errorRetenido}, tEstadoError::retenido, tEstadoRecover::noDebido, false, true},
      {"ERROR queued", {Sms::errorRetenido, Sms::errorEnCola}, tEstadoError::enCola, tEstadoRecover::debido, true, false},
      {"ERROR left unsent (flapping, SMS off)",
       {Sms::errorRetenido, Sms::errorSuelto},
       tEstadoError::ninguno,
       tEstadoRecover::noDebido,
       false,
       false},
      {"a renotification held behind the row: the RECOVER follows it",
       {Sms::errorRetenido, Sms::errorEnCola, Sms::errorRetenido},
       tEstadoError::retenido,
       tEstadoRecover::debido,
       false,
       true},
      {"a renotification left unsent after a queued ERROR",
       {Sms::errorRetenido, Sms::errorEnCola, Sms::errorRetenido, Sms::errorSuelto},
       tEstadoError::enCola,
       tEstadoRecover::debido,
       true,
       false},
      {"a renotification queued an ERROR after the first went unsent",
       {Sms::errorRetenido, Sms::errorSuelto, Sms::errorRetenido, Sms::errorEnCola},
       tEstadoError::enCola,
       tEstadoRecover::debido,
       true,
       false},
      {"RECOVER sent: never again",
       {Sms::errorRetenido, Sms::errorEnCola, Sms::recoverEnviado, Sms::errorEnCola},
       tEstadoError::enCola,
       tEstadoRecover::enviado,
       false,
       false},
      {"a leftover row's closing waits for the orders",
       {Sms::cierreHeredado},
       tEstadoError::ninguno,
       tEstadoRecover::porDecidir,
       false,
       true},
      {"the orders end with its ERROR",
       {Sms::cierreHeredado, Sms::recoverDebido},
       tEstadoError::ninguno,
       tEstadoRecover::debido,
       true,
       false},
      {"the orders end with a RECOVER",
       {Sms::cierreHeredado, Sms::recoverNoDebido},
       tEstadoError::ninguno,
       tEstadoRecover::noDebido,
       false,
       false},
      {"a leftover row's RECOVER stays to be decided through an ERROR",
       {Sms::cierreHeredado, Sms::errorEnCola},
       tEstadoError::enCola,
       tEstadoRecover::porDecidir,
       false,
       true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    tEsperas e;
    for (const Sms s : c.sucesos) e.avanza(s);
    EXPECT_EQ(e.error(), c.error);
    EXPECT_EQ(e.recover(), c.recover);
    EXPECT_EQ(e.recoverPorEnviar(true), c.recoverSale);
    EXPECT_FALSE(e.recoverPorEnviar(false));  // not recovered yet
    EXPECT_EQ(e.recoverPendiente(), c.pendiente);
  }
}

TEST(Esperas, AWaitStandsAgainstTheOneBound) {
  const struct {
    const char* nombre;
    tTipoEspera espera;
    bool detrasAntes;  // the wait behind its kind began 30 s before
    std::vector<Plazo> plazos;  // at 0, 29, 30, 59, 60 and 61 s (of the wait asked)
  } casos[] = {
      {"behind its kind", tTipoEspera::detrasDeSuTipo, false,
       {Plazo::empezada, Plazo::dentro, Plazo::dentro, Plazo::dentro, Plazo::recienVencido, Plazo::vencido}},
      {"the orders", tTipoEspera::ordenesDelCorte, true,
       {Plazo::empezada, Plazo::dentro, Plazo::dentro, Plazo::dentro, Plazo::recienVencido, Plazo::vencido}},
      {"the row, alone", tTipoEspera::filaDelError, false,
       {Plazo::empezada, Plazo::dentro, Plazo::dentro, Plazo::dentro, Plazo::recienVencido, Plazo::vencido}},
      {"the row, counted from the wait behind its kind", tTipoEspera::filaDelError, true,
       {Plazo::dentro, Plazo::dentro, Plazo::recienVencido, Plazo::vencido, Plazo::vencido, Plazo::vencido}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    testsupport::FakeClock reloj;
    tEsperas e;
    if (c.detrasAntes) {
      e.empieza(tTipoEspera::detrasDeSuTipo);
      reloj.advance(30);
    }
    const uint64_t pasos[] = {0, 29, 1, 29, 1, 1};
    for (size_t i = 0; i < c.plazos.size(); ++i) {
      reloj.advance(pasos[i]);
      EXPECT_EQ(e.falta(c.espera), c.plazos[i]) << "step " << i;
    }
    EXPECT_FALSE(tEsperas::sigue(Plazo::recienVencido));
    EXPECT_TRUE(tEsperas::sigue(Plazo::empezada));
  }
}

TEST(Esperas, WhatTheRunKnowsOfEachKind) {
  norva::tTablaEsperas t;
  t.tipoNuevo("cam", true);
  t.tipoNuevo("heartbeat", false);
  EXPECT_FALSE(t.veFilaHeredada("heartbeat"));  // the trap sender's to close
  EXPECT_FALSE(t.veFilaHeredada("ber"));        // no such service
  EXPECT_FALSE(t.errorAnunciado("cam"));
  EXPECT_TRUE(t.veFilaHeredada("cam"));
  EXPECT_FALSE(t.veFilaHeredada("cam"));  // looked at once
  t.anunciaError("cam");
  EXPECT_TRUE(t.errorAnunciado("cam"));
  t.tipoNuevo("cam", true);  // made again: what it knew stays
  EXPECT_TRUE(t.errorAnunciado("cam"));
  EXPECT_FALSE(t.veFilaHeredada("cam"));
  EXPECT_FALSE(t.errorAnunciado("heartbeat"));
}

// The time since a notification an earlier run stored, as a renotification
// counts it: bounded to [0, period] whatever the system clock did since.
TEST(Esperas, TheTimeSinceAStoredNotificationStaysWithinOnePeriod) {
  const time_t ahora = 1700000000;
  const struct {
    time_t hora;
    uint64_t esperado;
  } casos[] = {{ahora - 100, 100},  {ahora, 0},          {ahora + 1, 0},  {ahora - 3600, 3600},
               {ahora - 3601, 3600}, {ahora + 500000, 0}, {0, 3600},       {ahora - 1000000, 3600}};
  for (const auto& c : casos) {
    SCOPED_TRACE(long(c.hora));
    EXPECT_EQ(norva::tEsperas::transcurridoAcotado(ahora, c.hora, 3600), c.esperado);
  }
  // A last notification before the monotonic reading's origin still counts
  // as that long ago: an hour before 100 is two hours before 3700.
  norva::tEsperas e;
  e.notificadaHace(100, 3600);
  EXPECT_TRUE(e.notificada());
  EXPECT_EQ(int64_t(uint64_t(3700) - e.ultimaNotificacion()), 7200);
}

TEST(Esperas, TheSettingsAreReadAgainAfterTheirPeriod) {
  const struct {
    int32_t periodo;
    std::vector<bool> debida;  // at the start, then after 0, 9 and 10 s of a read
  } casos[] = {{10, {true, false, false, true}}, {0, {true, true, true, true}}, {-5, {true, true, true, true}}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.periodo);
    testsupport::FakeClock reloj;
    norva::tRelecturaAjustes r;
    r.periodo(c.periodo);
    EXPECT_EQ(r.debida(), c.debida[0]);
    r.leida();
    EXPECT_EQ(r.debida(), c.debida[1]);
    reloj.advance(9);
    EXPECT_EQ(r.debida(), c.debida[2]);
    reloj.stepWall(-3600);  // the system clock plays no part
    EXPECT_EQ(r.debida(), c.debida[2]);
    reloj.advance(1);
    EXPECT_EQ(r.debida(), c.debida[3]);
    r.leida();
    r.adelanta();  // new services: read in this cycle
    EXPECT_TRUE(r.debida());
  }
  norva::tRelecturaAjustes r;
  EXPECT_FALSE(r.modeloPendiente());
  r.modeloPendiente(true);
  EXPECT_TRUE(r.modeloPendiente());
}

}  // namespace
