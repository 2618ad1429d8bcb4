// Fuzz target: any text as the saved state "/tmp/.trap_estado" read back at
// start, applied to descriptors switched on by a trap list taken from the
// input too (SNMP_traps, the first line), then two steps of the state machine at a time
// and settings from the input, and the state written again. The manager and
// community it names, and a start notification it holds queued, are read too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/log.h"
#include "sys/setting_number.h"
#include "trapcast/descriptores.h"
#include "trapcast/estado_traps.h"
#include "trapcast/persistencia.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silencio = [] {
    sys::setLogSink([](int, const std::string&) {});
    return true;
  }();
  (void)silencio;
  const std::string entrada(reinterpret_cast<const char*>(data), size);
  // Line 1: the trap list with "\\n" for its line feeds; line 2: the present
  // and the 16-bit settings as the database holds them; then the state file.
  const size_t a = entrada.find('\n');
  const size_t b = a == std::string::npos ? std::string::npos : entrada.find('\n', a + 1);
  std::string lista = entrada.substr(0, a);
  for (size_t p; (p = lista.find("\\n")) != std::string::npos;) lista.replace(p, 2, "\n");
  const std::string ajustes = a == std::string::npos ? std::string() : entrada.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  const std::string estado = b == std::string::npos ? std::string() : entrada.substr(b + 1);

  norva::tTraps t;
  norva::inicializaTraps(t);
  norva::tipoTrapPorNombre(t, &lista);
  size_t p = 0;
  auto siguiente = [&](int64_t lo, int64_t hi, int64_t defecto) {
    const size_t q = ajustes.find(' ', p);
    const std::string pieza = ajustes.substr(p, q == std::string::npos ? q : q - p);
    p = q == std::string::npos ? ajustes.size() : q + 1;
    return sys::settingNumber("fuzz", "ajuste", pieza.c_str(), lo, hi, defecto);
  };
  const time_t ahora = time_t(siguiente(-(int64_t(1) << 40), int64_t(1) << 40, 1700000000));
  t.conf.umbral = uint16_t(siguiente(0, UINT16_MAX, 0));
  t.conf.numeroEnvios = uint16_t(siguiente(0, UINT16_MAX, 0));
  t.conf.tiempoEntreEnvios = uint16_t(siguiente(0, UINT16_MAX, 0));
  t.conf.ventanaReintentos = uint16_t(siguiente(0, UINT16_MAX, 0));
  t.conf.intervaloEstado = uint16_t(siguiente(0, UINT16_MAX, 0));
  t.conf.continuo = siguiente(0, 1, 0) == 1;
  (void)norva::mismoDestino(t, estado);
  // A start notification found queued is one of the two start descriptors.
  const int arranque = norva::arranqueEnCola(estado);
  if (arranque != -1 && arranque != norva::kColdStart && arranque != norva::kWarmStart) __builtin_trap();
  if (norva::restauraEnviado(t, estado, ahora)) {
    norva::actualizaEstadoTraps(t, ahora);
    norva::actualizaEstadoTraps(t, ahora + 3600);
    norva::serializaEnviado(t);
  }
  return 0;
}
