/*
 * Decides whether a schedule's start or end is due in the cycle's minute. Both checks turn `now`
 * into epoch seconds with mktime and back into a local breakdown, and require the stored time's
 * hour and minute. They accept the stored time's own date, and for repeating rows they apply rule
 * 0, 1 or 2 to paramRepeticion, which the helpers below split and read.
 */
#include "scheduler/reglas.h"

#include "sys/integer.h"
#include "sys/log.h"

namespace norva {

namespace {

struct tm desglosa(time_t t) {
  struct tm r {};
  localtime_r(&t, &r);
  return r;
}

// Epoch value of `t` with its seconds set to 0.
long long inicioMinuto(struct tm t) {
  // Zeroing the seconds stops a start at 08:30:45 from making 08:30:00 two days later count as one
  // day. The count is of elapsed seconds, so a day an hour shorter in between still truncates one
  // day short.
  t.tm_sec = 0;
  return static_cast<long long>(mktime(&t));
}

bool mismaHora(const struct tm& a, const struct tm& b) { return a.tm_hour == b.tm_hour && a.tm_min == b.tm_min; }
bool mismoDia(const struct tm& a, const struct tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

// Rule 0: whole days from `origen` to `T`, truncated, a multiple of N. N = 0
// has no multiple: not due.
bool cadaNDias(long long T, long long origen, long n) {
  if (n == 0) return false;
  const long long dias = (T - origen) / 86400;
  return dias % n == 0;
}

// Matches when any comma-separated number equals the weekday minus the shift: list "1,3,5" with
// shift 1 on Tuesday (2) matches 1. A piece that holds no number reads as 0.
bool enLista(const std::string& lista, long desplazamiento, int dia) {
  std::vector<std::string> piezas;
  separaCadena(lista, ",", piezas, false);
  for (const std::string& p : piezas)
    if (leeNumero(p) == dia - desplazamiento) return true;
  return false;
}

void tipoDesconocido(const char* funcion, const tRegla& fila) {
  sys::log(LOG_ERR, funcion,
           "Reception type " + std::to_string(fila.tipoRepeticion) + " of schedule " + std::to_string(fila.idSchedule) +
               " unknown");
}

}  // namespace

long leeNumero(const std::string& texto) {
  const auto v = sys::parseIntegerAs<long>(texto);
  return v ? *v : 0;
}

bool necesarioProcesar(const tRegla& fila, const struct tm& now) {
  struct tm copia = now;
  const long long T = static_cast<long long>(mktime(&copia));
  const struct tm ahora = desglosa(time_t(T));
  const struct tm s = desglosa(time_t(fila.startTime));
  // Every due case needs this match, so most minutes stop here.
  if (!mismaHora(ahora, s)) return false;
  if (mismoDia(ahora, s)) return true;
  if (fila.repetir == 0) return false;
  switch (fila.tipoRepeticion) {
    case 0:
      return cadaNDias(T, inicioMinuto(s), leeNumero(fila.paramRepeticion));
    case 1:
      return enLista(fila.paramRepeticion, 0, ahora.tm_wday);
    case 2:
      // A day N beyond the month's length is never met in that month: 31 is skipped in April.
      return leeNumero(fila.paramRepeticion) == ahora.tm_mday;
    default:
      tipoDesconocido("necesarioProcesar", fila);
      return false;
  }
}

bool necesarioProcesarFin(const tRegla& fila, const struct tm& now) {
  const long fin = fila.endTime;
  if (fin == 0) return false;
  struct tm copia = now;
  const long long T = static_cast<long long>(mktime(&copia));
  const struct tm ahora = desglosa(time_t(T));
  const struct tm e = desglosa(time_t(fin));
  const struct tm s = desglosa(time_t(fila.startTime));
  if (!mismaHora(ahora, e)) return false;
  if (mismoDia(ahora, e)) return true;
  if (fila.repetir == 0) return false;
  // Shift from start to end in days of the month: a start on the 10th and an end on the 11th give
  // 1, so a start list "1" ends on weekday 2 and a start on day 10 ends on day 11.
  const long k = e.tm_mday - s.tm_mday;
  switch (fila.tipoRepeticion) {
    case 0:
      return cadaNDias(T, inicioMinuto(e), leeNumero(fila.paramRepeticion));
    case 1:
      return enLista(fila.paramRepeticion, k, ahora.tm_wday);
    case 2:
      return leeNumero(fila.paramRepeticion) == ahora.tm_mday - k;
    default:
      tipoDesconocido("necesarioProcesarFin", fila);
      return false;
  }
}

void separaCadena(const std::string& texto, const std::string& separador, std::vector<std::string>& piezas,
                  bool conVacias) {
  if (texto.empty() || separador.empty()) return;
  size_t desde = 0;
  for (;;) {
    const size_t pos = texto.find(separador, desde);
    // With no further separator the rest of the text is the last piece, so "1,,3" gives 1 and 3,
    // or 1, empty and 3 with conVacias.
    const std::string pieza = texto.substr(desde, pos == std::string::npos ? std::string::npos : pos - desde);
    if (conVacias || !pieza.empty()) piezas.push_back(pieza);
    if (pos == std::string::npos) return;
    desde = pos + separador.size();
  }
}

}  // namespace norva
