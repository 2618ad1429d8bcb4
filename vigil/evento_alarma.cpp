#include "vigil/evento_alarma.h"

#include <cstdint>
#include <vector>

#include "sys/clock.h"
#include "sys/setting_number.h"

namespace norva {

using norvadb::tAlarma;
using norvadb::tSqlite2int;
using norvadb::tSqlite2parent;

tEventoAlarma::tEventoAlarma(const char* t, const char* v, const char* vSNMP)
    : tipo(t), valor(v), valorSNMP(vSNMP), timeCreacion(sys::now()) {}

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

bool tEventoAlarma::preparaPrimeraGuarda(sqlite* db, bool& insertar) {
  bool leido = false;
  std::unique_ptr<std::vector<tAlarma*>> filas(
      tAlarma::selecciona(db, leido, " WHERE tipo LIKE %Q ORDER BY %q", tipo.c_str(), "timeCreacion DESC"));
  bool listo = leido;
  if (leido) {
    if (!filas->empty() && filas->front()->abierta()) {
      // Continue the open row: it holds every column, flags clear.
      // Times far beyond any clock read 0, as a row without one.
      creacionFilaContinuada_ = time_t(sys::cellNumber("preparaPrimeraGuarda", "alarma.timeCreacion",
                                                       filas->front()->timeCreacion->texto, -(int64_t(1) << 40),
                                                       int64_t(1) << 40, 0));
      recuperacionAnterior_ = 0;
      for (size_t k = 1; k < filas->size(); ++k) {
        const tAlarma* otra = (*filas)[k];
        const char* r = otra->timeRecover != nullptr ? otra->timeRecover->texto : nullptr;
        const time_t t = time_t(sys::cellNumber("preparaPrimeraGuarda", "alarma.timeRecover", r,
                                                -(int64_t(1) << 40), int64_t(1) << 40, 0));
        if (t > recuperacionAnterior_) recuperacionAnterior_ = t;
      }
      fila_.reset(filas->front());
      filas->front() = nullptr;
      insertar = false;
    } else {
      fila_.reset(new tAlarma());
      insertar = true;
    }
  } else if (fila_ == nullptr) {
    fila_.reset(new tAlarma());
  }
  for (tAlarma* f : *filas) delete f;
  return listo;
}

void tEventoAlarma::asignaColumnas() {
  tAlarma& f = *fila_;
  norvadb::asignaColumna(f.timeCreacion, f.timeCreacionModificado, tSqlite2int(long(timeCreacion)));
  norvadb::asignaColumna(f.tipo, f.tipoModificado, tSqlite2parent(tipo.c_str()));
  norvadb::asignaColumna(f.valor, f.valorModificado, tSqlite2parent(valor.c_str()));
  norvadb::asignaColumna(f.timeRecover, f.timeRecoverModificado, tSqlite2int(long(timeRecover)));
  norvadb::asignaColumna(f.flapping, f.flappingModificado, tSqlite2int(flapping ? 1 : 0));
  norvadb::asignaColumna(f.valorRecover, f.valorRecoverModificado, tSqlite2parent(valorRecover.c_str()));
  norvadb::asignaColumna(f.valorSNMP, f.valorSNMPModificado, tSqlite2parent(valorSNMP.c_str()));
}

int tEventoAlarma::guarda(sqlite* db) {
  bool insertar = false;
  if (!guardada()) {
    if (!preparaPrimeraGuarda(db, insertar)) return 0;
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
  return fila_->update(db) ? 1 : 0;
}

int tEventoAlarma::actualizaValorSNMP(sqlite* db) {
  if (!guardada()) return guarda(db);
  norvadb::asignaColumna(fila_->valorSNMP, fila_->valorSNMPModificado, tSqlite2parent(valorSNMP.c_str()));
  return fila_->update(db) ? 1 : 0;
}

}  // namespace norva
