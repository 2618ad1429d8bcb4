// What the pay-per-view service and the OSD sender share of their start-up
// and their databases: the options they keep, both handles reopened at the
// start of every pass (initDb), the time zone for the screen and the test
// clock.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "db/sqlite2.h"
#include "ppv/opciones.h"

namespace norva {

struct tEntornoPPV {
  std::string webDB;               // configuration database
  std::string tralunDB;            // module database
  std::string pathFicherosDebug;   // debug folder, "" for none
  bool test = false;               // --doTest
  time_t horaParaTest = 0;         // the test clock
  sqlite* config = nullptr;        // null while the database does not open
  sqlite* modulos = nullptr;
  std::string zonaNombre;          // codtimezone
  uint8_t zonaIndice = 0;          // subtimezone digit
  std::vector<std::string> tablasWeb, tablasTralun;  // the tables the program uses in each
  bool tablasVistas = false;       // checked, at the first pass both opened
  int bloqueo = -1;                // the one-copy lock, held while the program runs

  tEntornoPPV() = default;
  ~tEntornoPPV();
  tEntornoPPV(const tEntornoPPV&) = delete;
  tEntornoPPV& operator=(const tEntornoPPV&) = delete;

  // The time the pass works with: the test clock in test mode.
  time_t ahora() const;
  bool abiertas() const { return config != nullptr && modulos != nullptr; }
};

// How a program starts: name for the log, its test clock's date and time
// (UTC), and the code to run once started.
struct tArranquePPV {
  const char* ident;   // "ppv", "osd"
  int anyo, mes, dia, hora, minuto;
  std::vector<std::string> tablasWeb, tablasTralun;  // the tables it uses in each database
};

// Opens the log, sets TZ to GMT and reads the command line (usage exits with
// 0, -v prints the version line and returns 1), then takes the program's
// lock (another copy running: returns 1). Returns -1 when the program goes
// on, with `entorno` filled.
int arrancaPPV(int argc, char** argv, const tArranquePPV& arranque, tEntornoPPV& entorno);

// Closes and reopens both databases (an unopened one is logged and left
// null), then reads codtimezone and subtimezone. The first time both open,
// a table of the program's lists that one lacks is logged (one line per
// file). False when a database did not open.
bool initDb(tEntornoPPV& entorno);

// "%T %F" of t in UTC.
std::string formatoHoraTest(time_t t);

}  // namespace norva
