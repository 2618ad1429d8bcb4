// Row of table redes (configuration database).
// Output networks of the headend, one row per network. The web front end
// creates and removes the rows; the main daemon reads them and writes back
// only the columns it changes (versions and regeneration flag).
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tRedes : public tFila<tRedes> {
 public:
  static constexpr const char* kTabla = "redes";
  static constexpr size_t kColumnas = 17;

  tSqlite2int* idRedes = nullptr;  // row id of the network
  tSqlite2int* NID = nullptr;  // DVB network_id
  tSqlite2parent* Nombre = nullptr;  // network name
  tSqlite2int* num_modulos = nullptr;  // modules in the network; with 0 the NIT is not updated
  tSqlite2int* modo_NIT = nullptr;  // NIT mode
  tSqlite2int* LCN_mode = nullptr;  // logical channel number mode
  tSqlite2int* NID_NIT_patron = nullptr;  // network id of the pattern NIT
  tSqlite2int* tipo_NIT_patron = nullptr;  // kind of the pattern NIT
  tSqlite2int* autoServiceList = nullptr;  // flag: build the service list automatically
  tSqlite2int* autoFrecuencyList = nullptr;  // flag: build the frequency list automatically
  tSqlite2int* noQuitarTS = nullptr;  // flag: keep transport streams that would otherwise be removed
  tSqlite2parent* NITOthers_entrada = nullptr;  // NIT-other input setting
  tSqlite2parent* NITOthers_salida = nullptr;  // NIT-other output setting
  tSqlite2parent* NITOthers_archivo = nullptr;  // NIT-other file
  tSqlite2int* VersionNIT = nullptr;  // version of the last NIT generated
  tSqlite2int* VersionSDT = nullptr;  // version of the last SDT generated
  tSqlite2int* Actualizar_NIT = nullptr;  // NIT and SDT must be generated again

  bool idRedesModificado = false;
  bool NIDModificado = false;
  bool NombreModificado = false;
  bool num_modulosModificado = false;
  bool modo_NITModificado = false;
  bool LCN_modeModificado = false;
  bool NID_NIT_patronModificado = false;
  bool tipo_NIT_patronModificado = false;
  bool autoServiceListModificado = false;
  bool autoFrecuencyListModificado = false;
  bool noQuitarTSModificado = false;
  bool NITOthers_entradaModificado = false;
  bool NITOthers_salidaModificado = false;
  bool NITOthers_archivoModificado = false;
  bool VersionNITModificado = false;
  bool VersionSDTModificado = false;
  bool Actualizar_NITModificado = false;

  tRedes() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tRedes(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tRedes() { borraColumnas(); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idRedes", idRedes, idRedesModificado);
    f("NID", NID, NIDModificado);
    f("Nombre", Nombre, NombreModificado);
    f("num_modulos", num_modulos, num_modulosModificado);
    f("modo_NIT", modo_NIT, modo_NITModificado);
    f("LCN_mode", LCN_mode, LCN_modeModificado);
    f("NID_NIT_patron", NID_NIT_patron, NID_NIT_patronModificado);
    f("tipo_NIT_patron", tipo_NIT_patron, tipo_NIT_patronModificado);
    f("autoServiceList", autoServiceList, autoServiceListModificado);
    f("autoFrecuencyList", autoFrecuencyList, autoFrecuencyListModificado);
    f("noQuitarTS", noQuitarTS, noQuitarTSModificado);
    f("NITOthers_entrada", NITOthers_entrada, NITOthers_entradaModificado);
    f("NITOthers_salida", NITOthers_salida, NITOthers_salidaModificado);
    f("NITOthers_archivo", NITOthers_archivo, NITOthers_archivoModificado);
    f("VersionNIT", VersionNIT, VersionNITModificado);
    f("VersionSDT", VersionSDT, VersionSDTModificado);
    f("Actualizar_NIT", Actualizar_NIT, Actualizar_NITModificado);
  }

 private:
  // Rows are created and removed outside the system.
  using tFila<tRedes>::insert;
};

extern template class tFila<tRedes>;

}  // namespace norvadb
