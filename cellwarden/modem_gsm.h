// The GSM modem as the controller sees it: its serial line "/dev/modemgsm",
// the AT dialogue over it, its hard reset through the board's pins, the
// answer to a data call and the hand-over of the line to the PPP daemon, and
// the state the daemon records and acts on.
//
// Every wait for an answer also watches for an incoming call ("RING") and
// answers it: a connected call replaces the process by the PPP daemon, so any
// operation may end there. Waits and pauses go through sys/clock.h.
#pragma once
#include <functional>
#include <string>

#include "db/sqlite2.h"
#include "pinbank/pinbank.h"

namespace norva {

// The device and the external program, as the system names them.
constexpr const char* kDispositivoModem = "/dev/modemgsm";
constexpr const char* kProgramaPPP = "/usr/sbin/pppd";

// Size of the answer buffer of the driver's AT commands.
constexpr size_t kTamRespuesta = 100;

class tModemGsm {
 public:
  tModemGsm();
  tModemGsm(const tModemGsm&) = delete;
  tModemGsm& operator=(const tModemGsm&) = delete;

  // Keeps the handle, the pin access and the device; hard reset first when
  // asked (which opens the line), else a plain open. True when usable.
  bool abreModem(tArm9Hard* pines, const std::string& dispositivoFijo, sqlite* configuracion, bool resetPrimero);
  // (Re)opens the line: 9600 8N1, raw, non-blocking, pending input dropped,
  // and cancels (ESC) a message entry that a killed process left open.
  bool openPuerto();

  // Waits up to `timeout` + 3 s for `esperado` (case-insensitive) in what
  // arrives, collected into `buffer` (at most `tam` - 1 bytes, line feeds
  // dropped). True when it arrived. The wait runs on the monotonic clock:
  // setting the system clock neither stretches nor ends it.
  bool esperaString(const std::string& esperado, int timeout, std::string& buffer, size_t tam);
  // Writes `comando` (and "\r\n" when asked); with `esperas` > 0 waits that
  // many rounds of 3 s for `esperado` or "ERROR" into `respuesta` (at most
  // `tam` - 1 bytes). True when the modem answered (always true without
  // waits). A "RING" in an unanswered round leads to the call being answered.
  bool enviaComandoAT(const std::string& comando, std::string& respuesta, size_t tam, int esperas, bool crlf,
                      bool vigilaRing, const char* esperado = "OK");

  void sendPin(bool resetEnErrores);
  void obtenManufacturer();
  void obtenNivelSenyal();
  void obtenTemperatura();
  bool obtenRegistroRed();
  // Once per cycle: reset when commands go unanswered, then manufacturer,
  // PIN, signal and registration; sets `preparado`.
  void doCheck();

  // Power-cycles the modem with a pulse on PIO B pin 10 and reopens its
  // line; false when it did not come back (pin 11 stays high).
  bool resetHard();
  // 1 when the modem status pin (PIO B 17) reads 0, else 0.
  int estadoHard();

  // Sends one SMS in text mode; true only with the modem's "OK".
  bool enviaSms(const std::string& numero, const std::string& texto);
  bool leeSmsNoLeidos();

  // Waits `timeout` s for "RING", answers and hands the line to the PPP
  // daemon; returns when no call came or it was not connected.
  void esperaLlamada(int timeout);
  bool answerCall();
  // Returns only when the hand-over failed (false); see llamadas.cpp.
  bool arrancaPPP();

  // State, read by the cycle and the tests.
  int fabricante = 0;
  tArm9Hard* hard = nullptr;
  int fd = -1;
  int erroresComando = 0;
  sqlite* dbConfig = nullptr;
  bool pinOk = false;
  bool preparado = false;
  std::string estadoRegistro = "E";
  bool registradoCasa = false;
  std::string temperaturaEnRango = "0";
  std::string temperatura = "0";
  std::string rssi = "0";
  std::string ber = "0";
  int intentosPin = 0;
  std::string dispositivo;
  // The descriptor of the program's lock (-1 for none): it passes to the PPP
  // daemon with the line, so no other copy starts while that holds the modem.
  int candado = -1;
  // Run once a call is connected, before the line goes to the PPP daemon
  // (which replaces this process): what the run keeps in memory is written.
  std::function<void()> antesDePPP;

 private:
  // A query with its tries and resets; the answer of the last try.
  std::string consulta(const char* comando, const char* funcion, const char* mensajeReset,
                       bool paraSinPin = false);
  // Writes bytes to the line; false when not all went out.
  bool escribe(const std::string& bytes);
};

}  // namespace norva
