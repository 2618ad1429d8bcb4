/*
 * One static pointer, `abierto_`, marks the single open batch, and recoge, olvida and descarta
 * reach it through that pointer alone. Saves are held in a set, so a module saved twice is written
 * once.
 */
#include "tralun/modulos/lote_guardado.h"

#include <vector>

#include "sys/clock.h"
#include "tralun/modulos/modulo_cabecera.h"

namespace norva_modules {

namespace {

constexpr uint64_t kEsperaMaximaMicros = 1000000;

// On the monotonic clock: a system clock set back while a batch is open
// neither holds its saves nor, set forward, writes them early.
uint64_t microsAhora() { return sys::monotonicMicros(); }

}  // namespace

tLoteGuardado* tLoteGuardado::abierto_ = nullptr;

// A batch is active only when no other batch is open and `db` is non-null. An inactive one never
// becomes `abierto_`, and its destructor writes nothing.
tLoteGuardado::tLoteGuardado(sqlite* db) : db_(db), activo_(abierto_ == nullptr && db != nullptr) {
  if (activo_) abierto_ = this;
}

tLoteGuardado::~tLoteGuardado() {
  if (!activo_) return;
  guarda();
  abierto_ = nullptr;
}

void tLoteGuardado::guarda() {
  if (modulos_.empty()) return;
  // The set is copied and emptied before writing, so it is already empty while guardaModulos runs.
  const std::vector<tModuloCabecera*> lista(modulos_.begin(), modulos_.end());
  modulos_.clear();
  tModuloCabecera::guardaModulos(db_, lista);
}

void tLoteGuardado::vence() {
  // Example: with the first save held at 2 000 000 µs, a save at 3 000 000 µs reaches the 1 000
  // 000 µs bound and writes everything held.
  if (!modulos_.empty() && microsAhora() - primero_ >= kEsperaMaximaMicros) guarda();
}

bool tLoteGuardado::recoge(tModuloCabecera* m, sqlite* db) {
  tLoteGuardado* lote = abierto_;
  if (lote == nullptr || lote->db_ != db || m == nullptr) return false;
  // The clock starts only with the first save into an empty batch, so later saves never push the
  // deadline back.
  if (lote->modulos_.empty()) lote->primero_ = microsAhora();
  lote->modulos_.insert(m);
  ++lote->tomados_;
  lote->vence();
  return true;
}

void tLoteGuardado::olvida(tModuloCabecera* m) {
  if (abierto_ != nullptr) abierto_->modulos_.erase(m);
}

void tLoteGuardado::descarta(sqlite* db) {
  tLoteGuardado* lote = abierto_;
  if (lote == nullptr || lote->db_ != db) return;
  lote->modulos_.clear();
  // Later saves on this connection no longer match `db_`, so recoge declines them, and the closing
  // guarda finds nothing to write.
  lote->db_ = nullptr;
}

}  // namespace norva_modules
