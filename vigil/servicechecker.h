// The service checker: judges one aspect of the unit from the databases.
//
// Every checker derives from tservicechecker. The controller creates it,
// hands it the three database handles with asignaBasesDatos() (borrowed: a
// checker never opens or closes a database), offers it every `vigil*`
// setting through procesaParametro() and runs doCheck() once per cycle while
// its service is enabled. doCheck() leaves two texts behind for the result:
// `valor` for people (alarm row, SMS) and `valorSNMP` for the SNMP trap
// sender.
#pragma once
#include <string>

#include "db/sqlite2.h"
#include "vigil/veredicto_tabla.h"

namespace norva {

// Results of doCheck.
enum tResultadoCheck : int {
  CHECK_CRITICAL = 1,  // error
  CHECK_WARNING = 2,   // warning; never turns HARD by itself
  CHECK_UNKNOWN = 3,   // the checker could not judge
  CHECK_OK = 4,
  CHECK_NONE = 5,      // no result yet (initial state of a service)
  // No result: a table the check needs could not be read (tablaNoLeida()
  // names it); the service keeps its state and the checker its texts.
  CHECK_SIN_LECTURA = 6,
};

class tservicechecker {
 public:
  tservicechecker() = default;
  virtual ~tservicechecker() = default;
  tservicechecker(const tservicechecker&) = delete;
  tservicechecker& operator=(const tservicechecker&) = delete;

  // Takes one configuration row; nonzero when the checker knows the name.
  virtual int procesaParametro(const char* nombre, const char* valor);
  // One check: a tResultadoCheck from 1 to 4, with valor and valorSNMP set,
  // or CHECK_SIN_LECTURA with both left as they were.
  virtual int doCheck() = 0;
  // Nonzero: a failing result other than a warning turns the service HARD
  // at once.
  virtual int errorHardInmediato();

  // True when the last OK result judged no data at all (the module-alarm
  // checker's empty module table): it tells nothing of an alarm that an
  // earlier run left open.
  virtual bool okSinDatos() const { return false; }

  void asignaBasesDatos(sqlite* modulos, sqlite* status, sqlite* configuracion);
  // The controller's verdict of this cycle on table alarma (borrowed; none:
  // every read tries the table). A checker that reads alarma consults it
  // and feeds it, as every other reader of the table in the program does.
  void asignaVeredictoAlarma(tVeredictoTabla* veredicto) { veredictoAlarma_ = veredicto; }

  // The result of a check that could not read `tabla`: CHECK_SIN_LECTURA.
  // A failed read is no evidence that the unit is right, so a check whose
  // answer on an empty selection would be OK gives no result instead.
  int sinLectura(const char* tabla) {
    tablaNoLeida_ = tabla;
    return CHECK_SIN_LECTURA;
  }
  const char* tablaNoLeida() const { return tablaNoLeida_; }

  std::string valor;
  std::string valorSNMP;

 protected:
  // Whether the newest alarma row of `tipo` (the one inserted last) is
  // recovered: 1 recovered, 0 open or no row, -1 not read (the table did
  // not answer in this cycle, or this select failed after its attempts).
  int ultimaAlarmaRecuperada(const char* tipo);

  sqlite* dbModulos_ = nullptr;
  sqlite* dbStatus_ = nullptr;
  sqlite* dbConfiguracion_ = nullptr;

 private:
  const char* tablaNoLeida_ = "";
  tVeredictoTabla* veredictoAlarma_ = nullptr;
};

// Hex text to bytes, two characters per byte: '0'..'9' are 0..9 and any
// other character c is c - 55 (so only 'A'..'F' give 10..15); nothing is
// checked. out[0] is set to 1 first. An odd `len` takes text[len] (the
// terminating NUL) as the low digit of the last byte. Returns the bytes
// written, len / 2 rounded up (0 for len <= 0).
int hexToBytes(const char* text, unsigned char* out, int len);

}  // namespace norva
