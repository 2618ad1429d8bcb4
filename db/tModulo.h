// Row of table modulo (module database).
// One row per module known on the bus. The main daemon writes the module's
// bus address into idModulo as well as into idTralun.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tModulo : public tFila<tModulo> {
 public:
  static constexpr const char* kTabla = "modulo";
  static constexpr size_t kColumnas = 22;

  tSqlite2int* idModulo = nullptr;  // row id (the module's bus address)
  tSqlite2int* status = nullptr;  // module status
  tSqlite2int* statusDetallado = nullptr;  // detailed status
  tSqlite2int* alarmas = nullptr;  // alarm bits
  tSqlite2int* idTralun = nullptr;  // bus address
  tSqlite2int* idTipoModuloTralun = nullptr;  // module type code
  tSqlite2int* idModelo = nullptr;  // model id
  tSqlite2parent* modelo = nullptr;  // model string
  tSqlite2int* versionFirmware = nullptr;  // firmware version
  tSqlite2int* versionFPGA = nullptr;  // FPGA version
  tSqlite2int* versionBios = nullptr;  // BIOS version
  tSqlite2parent* numSerie = nullptr;  // serial number
  tSqlite2parent* strFirmware = nullptr;  // firmware version text
  tSqlite2parent* strFPGA = nullptr;  // FPGA version text
  tSqlite2parent* strBios = nullptr;  // BIOS version text
  tSqlite2int* horaModulo = nullptr;  // module clock
  tSqlite2int* horaLecturaHoraModulo = nullptr;  // time at which the module clock was read
  tSqlite2int* intentosEnvioRealizadosTralun = nullptr;  // bus sends to the module, total
  tSqlite2int* intentosEnvioFallidosTralun = nullptr;  // failed bus sends, total
  tSqlite2int* intentosEnvioRealizadosTralunUltimoPeriodo = nullptr;  // bus sends in the last statistics period
  tSqlite2int* intentosEnvioFallidosTralunUltimoPeriodo = nullptr;  // failed bus sends in the last period
  tSqlite2int* ledEncendido = nullptr;  // LED flag (0 or 1)

  bool idModuloModificado = false;
  bool statusModificado = false;
  bool statusDetalladoModificado = false;
  bool alarmasModificado = false;
  bool idTralunModificado = false;
  bool idTipoModuloTralunModificado = false;
  bool idModeloModificado = false;
  bool modeloModificado = false;
  bool versionFirmwareModificado = false;
  bool versionFPGAModificado = false;
  bool versionBiosModificado = false;
  bool numSerieModificado = false;
  bool strFirmwareModificado = false;
  bool strFPGAModificado = false;
  bool strBiosModificado = false;
  bool horaModuloModificado = false;
  bool horaLecturaHoraModuloModificado = false;
  bool intentosEnvioRealizadosTralunModificado = false;
  bool intentosEnvioFallidosTralunModificado = false;
  bool intentosEnvioRealizadosTralunUltimoPeriodoModificado = false;
  bool intentosEnvioFallidosTralunUltimoPeriodoModificado = false;
  bool ledEncendidoModificado = false;

  tModulo() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tModulo(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tModulo() { borraColumnas(); }

  // DELETE FROM modulo WHERE idTralun = %Q
  static bool deleteIdtralun(sqlite* db, const tSqlite2parent* idTralun) {
    return borraPorClaves(db, "deleteIdtralun", {{"idTralun", idTralun}});
  }

  // Setters of the counters: store a copy of `valor` and set the column's
  // flag, unless the column already holds the same text (asignaColumna), so
  // that an update after a cycle without changes writes nothing.
  void setIntentosEnvioFallidosTralun(const tSqlite2parent& valor);
  void setIntentosEnvioRealizadosTralunUltimoPeriodo(const tSqlite2parent& valor);
  void setIntentosEnvioFallidosTralunUltimoPeriodo(const tSqlite2parent& valor);
  void setLedEncendido(const tSqlite2parent& valor);

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idModulo", idModulo, idModuloModificado);
    f("status", status, statusModificado);
    f("statusDetallado", statusDetallado, statusDetalladoModificado);
    f("alarmas", alarmas, alarmasModificado);
    f("idTralun", idTralun, idTralunModificado);
    f("idTipoModuloTralun", idTipoModuloTralun, idTipoModuloTralunModificado);
    f("idModelo", idModelo, idModeloModificado);
    f("modelo", modelo, modeloModificado);
    f("versionFirmware", versionFirmware, versionFirmwareModificado);
    f("versionFPGA", versionFPGA, versionFPGAModificado);
    f("versionBios", versionBios, versionBiosModificado);
    f("numSerie", numSerie, numSerieModificado);
    f("strFirmware", strFirmware, strFirmwareModificado);
    f("strFPGA", strFPGA, strFPGAModificado);
    f("strBios", strBios, strBiosModificado);
    f("horaModulo", horaModulo, horaModuloModificado);
    f("horaLecturaHoraModulo", horaLecturaHoraModulo, horaLecturaHoraModuloModificado);
    f("intentosEnvioRealizadosTralun", intentosEnvioRealizadosTralun, intentosEnvioRealizadosTralunModificado);
    f("intentosEnvioFallidosTralun", intentosEnvioFallidosTralun, intentosEnvioFallidosTralunModificado);
    f("intentosEnvioRealizadosTralunUltimoPeriodo", intentosEnvioRealizadosTralunUltimoPeriodo, intentosEnvioRealizadosTralunUltimoPeriodoModificado);
    f("intentosEnvioFallidosTralunUltimoPeriodo", intentosEnvioFallidosTralunUltimoPeriodo, intentosEnvioFallidosTralunUltimoPeriodoModificado);
    f("ledEncendido", ledEncendido, ledEncendidoModificado);
  }
};

extern template class tFila<tModulo>;

}  // namespace norvadb
