#include "vigil/evento_alarma.h"

#include <cstdint>
#include <vector>

#include "sys/clock.h"
#include "sys/setting_number.h"

namespace norva {

using norvadb::tAlarma;
using norvadb::tSqlite2int;
using norvadb::tSqlite2parent;

namespace {
uint64_t ultimaSerie = 0;
}  // namespace

tEventoAlarma::tEventoAlarma(const char* t, const char* v, const char* vSNMP)
    : serie(++ultimaSerie), tipo(t), valor(v), valorSNMP(vSNMP), timeCreacion(sys::now()) {}

void tEventoAlarma::errorAntesDeLaFila(time_t hora) {
  if (guardada() || soloRecuperacion_) return;
  if (horaError_ == 0 || hora < horaError_) horaError_ = hora;
  if (hora < timeCreacion) timeCreacion = hora;
}

void tEventoAlarma::recupera(const char* texto, const char* textoSNMP) {
  if (timeRecover != 0) return;
  timeRecover = sys::now();
  valorRecover = texto;
  valorSNMP = textoSNMP;
}

bool tEventoAlarma::guardada() const {
  return fila_ != nullptr && fila_->idAlarma != nullptr && fila_->idAlarma->texto != nullptr &&
         fila_->idAlarma->texto[0] != '\0';
}

std::string tEventoAlarma::idFila() const { return guardada() ? fila_->idAlarma->getString() : std::string(); }

namespace {

// A time column of a stored row; times far beyond any clock read 0, as a
// row without one.
time_t tiempo(const norvadb::tSqlite2int* w, const char* columna) {
  return time_t(sys::cellNumber("preparaPrimeraGuarda", columna, w != nullptr ? w->texto : nullptr,
                                -(int64_t(1) << 40), int64_t(1) << 40, 0));
}

}  // namespace

bool tEventoAlarma::preparaPrimeraGuarda(sqlite* db, bool& insertar) {
  // The newest row of the kind is the one inserted last, whatever the
  // times read (the system clock may have been set back or forward).
  bool leido = false;
  std::unique_ptr<tAlarma> ultima = tAlarma::ultimaPorTipo(db, tipo.c_str(), leido);
  if (leido) {
    if (ultima != nullptr && ultima->abierta()) {
      // Continue the open row: it holds every column, flags clear. The
      // outage began when the row was created, so that time stays (or
      // its ERROR's, when that went in earlier).
      fila_ = std::move(ultima);
      creacionFilaContinuada_ = tiempo(fila_->timeCreacion, "alarma.timeCreacion");
      if (creacionFilaContinuada_ != 0) timeCreacion = creacionFilaContinuada_;
      if (horaError_ != 0 && horaError_ < timeCreacion) timeCreacion = horaError_;
      insertar = false;
    } else {
      fila_.reset(new tAlarma());
      insertar = true;
    }
  } else if (fila_ == nullptr) {
    fila_.reset(new tAlarma());
  }
  return leido;
}

int tEventoAlarma::tomaFilaAbierta(sqlite* db) {
  bool leido = false;
  std::unique_ptr<tAlarma> ultima = tAlarma::ultimaPorTipo(db, tipo.c_str(), leido);
  if (!leido) return -1;
  if (ultima == nullptr || !ultima->abierta()) return 0;
  fila_ = std::move(ultima);
  creacionFilaContinuada_ = tiempo(fila_->timeCreacion, "alarma.timeCreacion");
  timeCreacion = creacionFilaContinuada_;
  soloRecuperacion_ = true;
  return 1;
}

void tEventoAlarma::asignaColumnas() {
  tAlarma& f = *fila_;
  if (!soloRecuperacion_) {
    norvadb::asignaColumna(f.timeCreacion, f.timeCreacionModificado, tSqlite2int(long(timeCreacion)));
    norvadb::asignaColumna(f.tipo, f.tipoModificado, tSqlite2parent(tipo.c_str()));
    norvadb::asignaColumna(f.valor, f.valorModificado, tSqlite2parent(valor.c_str()));
  }
  norvadb::asignaColumna(f.timeRecover, f.timeRecoverModificado, tSqlite2int(long(timeRecover)));
  norvadb::asignaColumna(f.flapping, f.flappingModificado, tSqlite2int(flapping ? 1 : 0));
  norvadb::asignaColumna(f.valorRecover, f.valorRecoverModificado, tSqlite2parent(valorRecover.c_str()));
  norvadb::asignaColumna(f.valorSNMP, f.valorSNMPModificado, tSqlite2parent(valorSNMP.c_str()));
}

int tEventoAlarma::guarda(sqlite* db, bool reponer, bool soloFilaAbierta) {
  bool insertar = false;
  lecturaFallida_ = false;
  if (!guardada() && !preparaPrimeraGuarda(db, insertar)) {
    lecturaFallida_ = true;
    return 0;
  }
  asignaColumnas();
  if (insertar) {
    if (!fila_->insert(db)) return 0;
    // The row now matches the table: a later save writes only what changes
    // from here, so it never writes back a column that another program (the
    // trap sender's timeRecover) changed since.
    fila_->paraCadaColumna([](const char*, auto*, bool& modificado) { modificado = false; });
    return 1;
  }
  return actualiza(db, reponer, soloFilaAbierta);
}

int tEventoAlarma::actualizaValorSNMP(sqlite* db, bool reponer, bool soloFilaAbierta) {
  if (!guardada()) return guarda(db, reponer, soloFilaAbierta);
  lecturaFallida_ = false;
  norvadb::asignaColumna(fila_->valorSNMP, fila_->valorSNMPModificado, tSqlite2parent(valorSNMP.c_str()));
  return actualiza(db, reponer, soloFilaAbierta);
}

int tEventoAlarma::actualiza(sqlite* db, bool reponer, bool soloFilaAbierta) {
  // An open alarm's row is matched while it is still open; a recovery's
  // and a leftover row's closing by its idAlarma and kind, as ever.
  const bool abierta = timeRecover == 0 && !soloRecuperacion_;
  switch (fila_->actualiza(db, soloFilaAbierta && abierta)) {
    case tAlarma::tActualizacion::hecha:
      return 1;
    case tAlarma::tActualizacion::fallida:
      return 0;
    case tAlarma::tActualizacion::sinFila:
      break;
  }
  // The row is gone (or, for an open alarm, closed: not its own). A
  // recovery has nothing left to close; an open alarm is still on, and its
  // row is stored again as a first save stores it.
  if (!abierta || !reponer) return 1;
  fila_.reset();
  return guarda(db, false, soloFilaAbierta);
}

}  // namespace norva
