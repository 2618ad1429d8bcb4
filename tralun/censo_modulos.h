// The census of the modules: the module object at each bus address, and
// each address against table `modulo` of the module database file the
// headend has taken up: whether its row is stored, whether the stored rows
// are known at all, and the removals whose deletes are still to be done. It
// is the one place that holds whether a module's row is in `modulo`: the
// modules ask it before they save and tell it what their saves and removals
// wrote (tFilasModulo).
//
// The life of an address (tEstado):
//
//   libre ──(row read from `modulo`)──────────────────────────> almacenada
//   libre, almacenada ──(identified)───────────────────────────> presente
//   almacenada, presente ──(gone from the bus, above the bus
//                           count, or another module there)────> retirada
//   retirada ──(its four deletes done, no module there)────────> libre
//   retirada ──(its four deletes done, a module put there
//               meanwhile)─────────────────────────────────────> presente
//   retirada ──(its four deletes done, the object made from a
//               stored row meanwhile not answering yet)────────> almacenada
//
// A module database file taken up drops the removals owed and starts every
// address over: presente without a row with a module there, libre without
// one, until the file's rows are read.
//
// `retirada` is the removal owed, whether or not a module was put at the
// address meanwhile: that module is there (modulos()) but the address stays
// `retirada` until the deletes are done.
//
// A removal deletes the address's firmware orders, then its queued
// parameter changes, then its variables, then its `modulo` row, each delete
// taking the rows there when it runs; the first that fails ends the try, and
// the removal is owed until all four went through: tried again from the
// delete that failed, after a lock at the next cycle, after another failure
// once every kPeriodoReintento seconds on the monotonic clock. While it is
// owed the `modulo` row stays (a kill at any moment leaves the module to be
// removed again by the next start), and a module put at the address
// meanwhile (still retirada) is identified and stepped but
// takes no queued work and saves nothing: its saves wait in memory until
// the deletes are done, then write a row of its own. So no work queued for
// the module that left ever reaches the one that came. The error line that
// names the address and the delete that failed is written when the removal
// is first owed and again once a minute while it is.
//
// An address stored only (its object made from the stored row, no
// identification answer yet) is stepped as a module waiting for a removal:
// it takes no queued work and saves nothing until it answers as the module
// of its row. The module there may be another, just put in and not
// answering yet, and the work may have been queued for the one that left.
// One that never answers keeps its work waiting, and goes with its rows
// when the bus count leaves its address out.
//
// A module database file taken up with removals owed: nothing of them holds
// for that file. They are dropped, and once its `modulo` is read an address
// with a stored row there is settled by identification as any stored row
// (all four deletes when the module differs or is gone).
//
// The daemon's own end (termina) deletes nothing, as a kill: the next
// start's identification decides on every stored row.
//
// The entry points, in the order of a cycle: a module database file taken
// up (tomaBaseDatos, at start or by the look at its path), the removals'
// retries (intentaRetiradas), the stored rows when owed (leeFilas, then
// carga), then the identification pass by the bus count (ajusta,
// identifica, pon); quita removes one module with its rows. The cycle's
// queued work asks the census for each address (puedeTomarCola,
// moduloParaCola), and the census keeps which addresses still have
// parameter changes to send (conCambios).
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
// memory, as those of a module at an address whose removal is owed. Once read, the rows are loaded as at start, replacing the objects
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
#include <set>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "db/tModulo.h"
#include "libtralun/tralun.h"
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
  // next saves write everything), and the removals owed there are dropped.
  void tomaBaseDatos(const std::string& path, bool retenidaYa = false);
  // Retries due of the removals owed, on `db` (null: none now).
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
  // the modules above `n` are removed with their rows, and no address above
  // `n` has parameter changes pending. The bus library's counters follow
  // the count.
  void ajusta(sqlite* db, int n);
  // What an identification answer did at an address.
  enum class tIdentificado {
    mismo,        // the module there is the one that answered
    nuevo,        // a new module object was put there
    sinFabrica,   // no factory serves its type: the address stays empty
  };
  // The module at `direccion` answered `respuesta`: the module there is kept
  // when it has the type code and says the answer is its own (on a
  // single-module unit, `unidadDeUnModulo`, the type code alone decides);
  // otherwise a new one is put there (pon). The module then loads the
  // answer.
  tIdentificado identifica(int direccion, mensaje* respuesta, bool unidadDeUnModulo, sqlite* db, sqlite* configDb);
  // Puts a module of `tipo` and `subModelo` at `direccion` in place of the
  // one there (removed with its rows); false when no factory serves the type
  // (the address stays empty). With a removal owed at the address the new
  // module takes no queued work and saves nothing until it is done. The
  // address has no parameter changes pending after it, whatever came of it.
  bool pon(sqlite* db, int direccion, int tipo, int subModelo);
  // Removes the module at `direccion` with its rows; deletes that do not all
  // go through are owed (header comment). With `borraEntrada` the address
  // leaves the map. `db` null: no file stands at the path, nothing is known
  // of the next one's rows. On a file held past the wait each delete gets
  // one attempt without pause. The address has no parameter changes pending
  // after it.
  void quita(sqlite* db, int direccion, bool borraEntrada);
  // The daemon's own end: every module object goes, nothing is deleted.
  void termina();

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
  // Whoever stands at `direccion` may take the address's queued parameter
  // changes and firmware orders, and save its rows: the stored rows are
  // known, the address is not stored only (the object made from its stored
  // row is not known to be the module on the bus until it answers
  // identification) and no removal is owed there. An address no module can
  // hold (an order's column outside the bus's, say) has no removal owed.
  bool puedeTomarCola(long long direccion) const {
    return filasConocidas() && estado(direccion) != tEstado::almacenada && !retiradaPendiente(direccion);
  }
  // The module at `direccion` when it may take the address's queued rows
  // now; null when there is none or it may not, and then the address has no
  // parameter changes pending.
  tModuloCabecera* moduloParaCola(int direccion);

  // ---- Parameter changes still to send, per address ------------------------------
  // The addresses whose module still has parameter changes to send after its
  // last parameter pass, or whose own step ran since: the passes after the
  // first of a cycle visit only these and those with pending rows.
  const std::set<int>& conCambios() const { return conCambios_; }
  void anotaCambios(int direccion, bool pendientes);

  // Where an address stands in its life (header comment).
  enum class tEstado { libre, almacenada, presente, retirada };
  tEstado estado(long long direccion) const;
  bool retiradaPendiente(long long direccion) const { return estado(direccion) == tEstado::retirada; }

  // ---- tFilasModulo: what the modules ask and tell ----------------------------
  bool filaConocida(int direccion) const override { return puedeTomarCola(direccion); }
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
  // A removal owed: the delete to try next, when, and when its line was
  // last written (monotonic seconds).
  struct tRetirada {
    int paso = 0;
    tRitmoReintento ritmo{kPeriodoReintento};
    uint64_t nombradaEn = 0;
  };
  // One state per address that is not free: where it stands in its life,
  // whether its row is in `modulo` of the file taken up (a present module's,
  // or the one an owed removal has not deleted yet), whether the object
  // there was made from a stored row and has not answered identification
  // yet, and, while it is `retirada`, the removal owed.
  struct tDireccion {
    tEstado estado = tEstado::presente;
    bool fila = false;
    bool deFila = false;
    tRetirada retirada;
  };
  // The address at `it` starts over, without a row and without a removal
  // owed (done, or dropped with the file): with a module there it is
  // present, or stored only while that object, made from a stored row, has
  // not answered; with none it is free (`it` then leaves the map). Moves
  // `it` on.
  void reinicia(std::map<int, tDireccion>::iterator& it);
  std::map<int, tDireccion> direcciones_;
  std::set<int> conCambios_;
};

}  // namespace norva_modules
