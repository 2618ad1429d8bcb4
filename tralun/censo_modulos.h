// The census of the modules: the module object at each bus address, and
// each address against table `modulo` of the module database file the
// headend has taken up: whether its row is stored, whether the stored rows
// are known at all, and the removals whose deletes are still to be done. It
// is the one place that holds whether a module's row is in `modulo`: the
// modules ask it before they save and tell it what their saves and removals
// wrote (tFilasModulo).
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
// The entry points, in the order of a cycle: a module database file taken
// up (tomaBaseDatos, at start or by the look at its path), the removals'
// retries (intentaRetiradas), the stored rows when owed (leeFilas, then
// carga), then the identification pass by the bus count (ajusta, pon,
// identificado); quita removes one module with its rows.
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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "db/tModulo.h"
#include "libtralun/tralun.h"
#include "tralun/borrados_pendientes.h"
#include "tralun/modulos/filas_modulo.h"
#include "tralun/modulos/modulo_cabecera.h"
#include "tralun/ritmo_reintento.h"

namespace norva_modules {

class tCensoModulos final : public tFilasModulo {
 public:
  // Seconds a hold of the module database is waited for before supervision
  // goes on without its stored modules.
  static constexpr uint64_t kEsperaMaxima = 600;
  // Seconds between the reads of a `modulo` that failed for another cause
  // than a lock.
  static constexpr uint64_t kPeriodoReintento = 60;

  // The module objects by address; an address of the bus without an object
  // holds null.
  using tModulos = std::map<int, std::unique_ptr<tModuloCabecera>>;
  // Makes the module object of a type code and sub-model at an address
  // (null: no factory serves the type).
  using tCreaModulo = std::function<tModuloCabecera*(int direccion, int tipo, int subModelo)>;

  explicit tCensoModulos(tCreaModulo crea) : crea_(std::move(crea)) {}
  tCensoModulos(const tCensoModulos&) = delete;
  tCensoModulos& operator=(const tCensoModulos&) = delete;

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
  // unjudged). The modules forget what they knew of the old file (their
  // next saves write everything), and so do the removals left pending.
  void tomaBaseDatos(const std::string& path, bool retenidaYa = false);
  // Retries due of the pending removals on `db`.
  void intentaRetiradas(sqlite* db);
  // The read of the stored modules, when owed and due: the rows read (the
  // caller sizes the bus by them, has carga load them and frees them) or
  // null. The first read after a take-up gets the attempts of a statement;
  // so does every read of a held file within the wait; any other one attempt
  // without pause.
  std::vector<norvadb::tModulo*>* leeFilas(sqlite* db);
  // One module object per row read by leeFilas (addresses 1..`maxima`, the
  // first row of an address): an object identified while the rows were
  // unknown gives way to the one made from its address's row, without
  // deletes. The addresses of the valid rows, each once.
  std::vector<int> carga(sqlite* db, const std::vector<norvadb::tModulo*>& filas, int maxima);
  // The addresses 1..`n` hold an entry (null until a module is put there);
  // the modules above `n` are removed with their rows (their queued work
  // too unless `terminando`). The bus library's counters follow the count.
  void ajusta(sqlite* db, int n, bool terminando);
  // Puts a module of `tipo` and `subModelo` at `direccion` in place of the
  // one there (removed with its rows); false when no factory serves the type
  // (the address stays empty). A removal left pending at the address is
  // dropped, its queued work deleted first (one attempt on `db`), and the
  // row it left in `modulo` is the new module's.
  bool pon(sqlite* db, int direccion, int tipo, int subModelo);
  // The module at `direccion` answered the identification `respuesta`.
  void identificado(int direccion, mensaje* respuesta, sqlite* db, sqlite* configDb);
  // Removes the module at `direccion` with its rows (its queued work too
  // unless `terminando`; a removal whose deletes do not all go through is
  // left pending then, not at the headend's own end). With `borraEntrada`
  // the address leaves the map. `db` null: no file stands at the path, every
  // delete is owed on the next one. On a file held past the wait each delete
  // gets one attempt without pause.
  void quita(sqlite* db, int direccion, bool borraEntrada, bool terminando);

  // ---- The modules -------------------------------------------------------------
  tModuloCabecera* modulo(int direccion) const;
  const tModulos& modulos() const { return modulos_; }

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

  // ---- tFilasModulo: what the modules ask and tell ----------------------------
  bool filaConocida(int) const override { return filasConocidas(); }
  bool filaAlmacenada(int direccion) const override;
  void anotaFila(int direccion, bool almacenada) override;

 private:
  void anotaFallo(bool porBloqueo);
  // The module object left `direccion`; its deletes stopped at `paso`
  // (tPasoBorrado; kBorradoHecho: all done); `porBloqueo`: on a lock.
  void retirado(sqlite* db, int direccion, int paso, bool porBloqueo);

  tCreaModulo crea_;
  tModulos modulos_;

  std::string path_;
  bool lecturaPendiente_ = false;
  bool primeraLectura_ = false;  // not tried yet since the take-up
  bool porBloqueo_ = false;      // the last read met a lock
  bool nombrada_ = false;        // the wait was named
  bool sinEspera_ = false;       // the hold passed its bound
  std::optional<uint64_t> retenidaDesde_;  // monotonic seconds of the first lock met
  tRitmoReintento ritmo_{kPeriodoReintento};
  // One state per address that is not free: where it stands in its life,
  // and whether its row is in `modulo` of the file taken up (a present
  // module's, or the one a pending removal has not deleted yet).
  struct tDireccion {
    tEstado estado = tEstado::presente;
    bool fila = false;
  };
  std::map<int, tDireccion> direcciones_;
  // Removals whose deletes are not all done.
  tBorradosPendientes retiradas_;
};

}  // namespace norva_modules
