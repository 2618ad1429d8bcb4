// The census of the modules against table `modulo` of the module database
// file the headend has taken up: which addresses have a stored row, whether
// those rows are known at all, and the removals whose deletes are still to
// be done. Nothing else decides whether a module's row is in `modulo`.
//
// The life of an address:
//
//   free ──(row read from `modulo`)──> stored only ──(identified)──> present
//     ^                                      │                          │
//     │                                      └──(not on the bus)──┐     │
//     │                                                           v     v
//     └──(deletes all done)── removal pending <──(deletes cut short)── removed
//
// A module put at an address whose removal is pending takes the address's
// row over (its first save updates it); the queued work of the module that
// left, as far as the removal still owed its delete, goes first.
//
// The stored rows are read whenever a module database file is taken up (at
// start, or one that replaced the last at its path), and read again until
// they answer:
//  - a read that meets a lock (another program holds the file) is waited
//    for: tried again at the next cycle, each cycle stopping after its
//    supervision broadcast, for kEsperaMaxima seconds at most on the
//    monotonic clock; past that, supervision goes on without the rows and the
//    read is tried once per cycle, one attempt without pause;
//  - a read that fails for another cause (the table renamed away, an empty
//    file or the other database at the path) is tried again at most once
//    every kPeriodoReintento seconds, one attempt, supervision going on.
// While the rows are unknown, no module receives queued work (it may have
// been queued for the module that left the address) and no module saves
// (the address's row is not known to be there or not); the saves wait in
// memory. Once read, the rows are loaded as at start, replacing the objects
// identified meanwhile, and the next identification pass decides as at
// start: addresses above the bus count are removed with their rows, a module
// found again keeps its row and queues, another at its address replaces it.
// The wait is named once when it begins, once past its bound and once when
// it ends.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "db/tModulo.h"
#include "tralun/borrados_pendientes.h"
#include "tralun/ritmo_reintento.h"

namespace norva_modules {

class tCensoModulos {
 public:
  // Seconds a hold of the module database is waited for before supervision
  // goes on without its stored modules.
  static constexpr uint64_t kEsperaMaxima = 600;
  // Seconds between the reads of a `modulo` that failed for another cause
  // than a lock.
  static constexpr uint64_t kPeriodoReintento = 60;

  // What the cycle may do with the module database.
  enum class tCiclo {
    completo,     // the stored rows are known: everything
    sinFilas,     // unknown: identification and steps, no queued work, no saves
    espera,       // held, within the wait: nothing after the supervision broadcast
  };

  // ---- Entry points --------------------------------------------------------
  // The module database file at `path` is taken up (at start, or one that
  // replaced the last): its stored rows are to be read. `retenidaYa`: the
  // file has already been waited for past the bound (a held file taken up
  // unjudged). The removals left pending forget what they knew of the old
  // file.
  void tomaBaseDatos(const std::string& path, bool retenidaYa = false);
  // The read of the stored modules, when owed and due: the rows read (the
  // caller loads them and frees them) or null. The first read after a
  // take-up gets the attempts of a statement; so does every read of a held
  // file within the wait; any other one attempt without pause.
  std::vector<norvadb::tModulo*>* leeFilas(sqlite* db);
  // The rows read by leeFilas were loaded: the addresses among `direcciones`
  // are stored only from now on.
  void cargadas(const std::vector<int>& direcciones);
  // Retries due of the pending removals on `db`.
  void intentaRetiradas(sqlite* db);

  // A module was identified at `direccion`.
  void identificado(int direccion) { estados_[direccion] = tEstado::presente; }
  // A module object leaves `direccion`; its deletes stopped at `paso`
  // (tPasoBorrado; kBorradoHecho: all done); `porBloqueo`: on a lock;
  // `registrado`: its row was in `modulo`. `db` null: no file stands at the
  // path, every delete is owed on the next one.
  void retirado(sqlite* db, int direccion, int paso, bool porBloqueo, bool registrado);
  // A module object is put at `direccion`: true when the address's row is
  // still in `modulo` from a removal left pending (its first save updates
  // it). That removal is dropped, its queued work deleted first (one
  // attempt on `db`).
  bool puesto(sqlite* db, int direccion);

  // ---- What the cycle may do ---------------------------------------------------
  tCiclo ciclo() const;
  // The rows of the file are known (read, or the file taken up holds none).
  bool filasConocidas() const { return !lecturaPendiente_; }
  // Held past the bound: statements other than the read's one attempt are
  // left out of the cycle.
  bool retenidaSinEspera() const { return lecturaPendiente_ && porBloqueo_ && sinEspera_; }

  // Where an address stands in its life (header comment).
  enum class tEstado { libre, almacenada, presente, retiradaPendiente };
  tEstado estado(int direccion) const;
  bool retiradaPendiente(int direccion) const { return retiradas_.pendiente(direccion); }

 private:
  void anotaFallo(bool porBloqueo);

  std::string path_;
  bool lecturaPendiente_ = false;
  bool primeraLectura_ = false;  // not tried yet since the take-up
  bool porBloqueo_ = false;      // the last read met a lock
  bool nombrada_ = false;        // the wait was named
  bool sinEspera_ = false;       // the hold passed its bound
  std::optional<uint64_t> retenidaDesde_;  // monotonic seconds of the first lock met
  tRitmoReintento ritmo_{kPeriodoReintento};
  // The addresses that hold a module object: stored only or present.
  std::map<int, tEstado> estados_;
  // The addresses whose removal is pending with the module's row still in
  // `modulo` of the file taken up.
  std::set<int> filaQueda_;
  // Removals whose deletes are not all done.
  tBorradosPendientes retiradas_;
};

}  // namespace norva_modules
