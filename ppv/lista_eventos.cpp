/*
 * Decodes the hexadecimal lists that receivers report and answers time queries on them.
 * decodificaHex turns the text into bytes. cargaLista walks the event list section by section with
 * a read offset, checking each announced count against the bytes left. It converts the packed
 * times with decodificaFechaHora and timegm, folds the names, and then drops schedules whose
 * indexes point outside the list. cargaListaPermisos does the same for the flat permit list, while
 * buscaEventosPorHora and imprimeLista only read a parsed list.
 */
#include "ppv/lista_eventos.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "sys/log.h"

namespace norva {

namespace {

// For a non-digit this gives, for example, 10 for 'A' and 15 for 'F'.
int valorDigito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return static_cast<unsigned char>(c) - 55;
}

// timegm reads the broken-down time as UTC and normalises the struct in place (a minute field of
// 75 rolls over into the hour), which is how cargaLista's stored times end up normalised.
int64_t aEpoch(struct tm& t) {
  t.tm_isdst = 0;
  return static_cast<int64_t>(timegm(&t));
}

std::string formatoHora(const struct tm& t) {
  char texto[64];
  // strftime returns 0 when the text does not fit and leaves the buffer's contents undefined, so
  // the result is then empty.
  if (std::strftime(texto, sizeof texto, "%T %F", &t) == 0) texto[0] = '\0';
  return texto;
}

std::string hex2(const uint8_t b[2]) {
  char texto[8];
  std::snprintf(texto, sizeof texto, "%02X %02X", b[0], b[1]);
  return texto;
}

}  // namespace

std::vector<uint8_t> decodificaHex(const std::string& texto) {
  std::vector<uint8_t> bytes;
  bytes.reserve((texto.size() + 1) / 2);
  // Example: "4A7" gives 0x4A (4*16+10), then 0x70 from the lone '7' with a low digit of 0.
  for (size_t i = 0; i < texto.size(); i += 2) {
    const int alto = valorDigito(texto[i]);
    const int bajo = i + 1 < texto.size() ? valorDigito(texto[i + 1]) : 0;
    bytes.push_back(static_cast<uint8_t>((alto * 16 + bajo) & 0xFF));
  }
  return bytes;
}

struct tm decodificaFechaHora(const uint8_t b[4]) {
  // The four bytes form one big-endian 32-bit word, and each field is shifted down and masked. A
  // year field of 24 gives tm_year 124 (years since 1900), and a month field of 3 gives tm_mon 2,
  // since tm counts months from 0. Bits 31, 30, 18 and 17 are not read.
  const uint32_t w = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
  struct tm t {};
  t.tm_year = int((w >> 23) & 0x7F) + 100;
  t.tm_mon = int((w >> 19) & 0x0F) - 1;
  t.tm_mday = int((w >> 12) & 0x1F);
  t.tm_hour = int((w >> 7) & 0x1F);
  t.tm_min = int(w & 0x7F);
  t.tm_sec = 0;
  t.tm_isdst = 0;
  return t;
}

std::string foldNombre(const std::string& nombre) {
  static const unsigned char kAcentos[] = {0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xC1, 0xC9,
                                           0xCD, 0xD3, 0xDA, 0xF1, 0xD1, 0xE7};
  static const char kLetras[] = "aeiouAEIOUnNc";
  std::string r = nombre;
  for (char& c : r) {
    // The two tables pair position for position, and only sizeof kAcentos entries are scanned, so
    // the terminator of kLetras is never used.
    for (size_t i = 0; i < sizeof kAcentos; ++i) {
      if (static_cast<unsigned char>(c) == kAcentos[i]) {
        c = kLetras[i];
        break;
      }
    }
  }
  return r;
}

bool cargaLista(tListaEventosPPV& lista, const std::string& texto, std::ostream& salida) {
  const std::vector<uint8_t> b = decodificaHex(texto);
  const size_t n = b.size();
  const char* const kServicios = "Unable to read the number of services shown in the message";
  const char* const kHorarios = "Unable to read the number of schedules shown in the message";
  // Fewer than two bytes leaves no room for the header and the service count.
  if (n < 2) {
    sys::log(LOG_ERR, "cargaLista", kServicios);
    return false;
  }
  lista.header = b[0];
  const size_t s = b[1];
  size_t p = 2;
  lista.borraServicios();
  // Each loop stops at the announced count or when a whole record no longer fits, and the check
  // that follows refuses the list in the second case. Example: S = 3 with 14 bytes after the count
  // reads two services and refuses.
  while (lista.servicios.size() < s && p + 6 <= n) {
    tServicioPPV sv;
    std::memcpy(sv.service_id, &b[p], 2);
    std::memcpy(sv.transport_id, &b[p + 2], 2);
    std::memcpy(sv.network_id, &b[p + 4], 2);
    lista.servicios.push_back(sv);
    p += 6;
  }
  if (lista.servicios.size() != s) {
    sys::log(LOG_ERR, "cargaLista", kServicios);
    return false;
  }

  lista.borraHorarios();
  // The schedule count byte must be present even when the service count is zero.
  if (p >= n) {
    sys::log(LOG_ERR, "cargaLista", kHorarios);
    return false;
  }
  const size_t h = b[p++];
  while (lista.horarios.size() < h && p + 10 <= n) {
    tHorarioPPV hr;
    hr.id_servicio = b[p];
    hr.id_evento = b[p + 1];
    hr.hora_inicio = decodificaFechaHora(&b[p + 2]);
    hr.hora_fin = decodificaFechaHora(&b[p + 6]);
    // aEpoch also normalises hora_inicio and hora_fin in place as it converts them.
    hr.inicio = aEpoch(hr.hora_inicio);
    hr.fin = aEpoch(hr.hora_fin);
    lista.horarios.push_back(hr);
    p += 10;
  }
  if (lista.horarios.size() != h) {
    sys::log(LOG_ERR, "cargaLista", kHorarios);
    return false;
  }

  lista.borraEventos();
  size_t e = 0;
  // A missing event count byte refuses the list, even though a count of zero would need no further
  // bytes.
  const bool hayCuenta = p < n;
  if (hayCuenta) e = b[p++];
  // p + 4 < n demands at least one byte after the two codes for the name or its zero. A name with
  // no zero before the end stops the loop, and the count check then refuses the list.
  while (hayCuenta && lista.eventos.size() < e && p + 4 < n) {
    const void* cero = std::memchr(&b[p + 4], 0, n - (p + 4));
    if (cero == nullptr) break;
    const size_t largo = static_cast<const uint8_t*>(cero) - &b[p + 4];
    tEventoPPV ev;
    std::memcpy(ev.cod_operador, &b[p], 2);
    // An operator code of 00 00 is stored as 0x41 0x01.
    if (ev.cod_operador[0] == 0 && ev.cod_operador[1] == 0) {
      ev.cod_operador[0] = 0x41;
      ev.cod_operador[1] = 0x01;
    }
    std::memcpy(ev.cod_sesion, &b[p + 2], 2);
    ev.Nombre = foldNombre(std::string(reinterpret_cast<const char*>(&b[p + 4]), largo));
    // The offset moves past the four code bytes, the name and its terminating zero.
    p += 4 + largo + 1;
    salida << "\tcod_operador: " << hex2(ev.cod_operador) << "\r\n"
           << "\tcod_sesion: " << hex2(ev.cod_sesion) << "\r\n"
           << "\tNombre: " << ev.Nombre << "\n";
    lista.eventos.push_back(std::move(ev));
  }
  if (!hayCuenta || lista.eventos.size() != e) {
    sys::log(LOG_ERR, "cargaLista",
             "Unable to read the number of events shown in the message. Loaded " +
                 std::to_string(lista.eventos.size()) + " events. Number of events: " + std::to_string(e));
    return false;
  }

  // A schedule that points past the services or the events refers to
  // nothing: it is dropped here so that no query follows it.
  std::vector<tHorarioPPV> validos;
  validos.reserve(lista.horarios.size());
  for (size_t i = 0; i < lista.horarios.size(); ++i) {
    const tHorarioPPV& hr = lista.horarios[i];
    if (size_t(hr.id_servicio) < lista.servicios.size() && size_t(hr.id_evento) < lista.eventos.size()) {
      validos.push_back(hr);
    } else {
      sys::log(LOG_WARNING, "cargaLista",
               "Schedule " + std::to_string(i) + " refers to service " + std::to_string(hr.id_servicio) +
                   " and event " + std::to_string(hr.id_evento) + " out of the list, dropped");
    }
  }
  lista.horarios.swap(validos);
  return true;
}

bool cargaListaPermisos(const std::string& texto, std::vector<tPermisoPPV>& permisos) {
  const std::vector<uint8_t> b = decodificaHex(texto);
  const size_t n = b.size();
  const size_t cuenta = n >= 2 ? b[1] : 1;  // too short: never complete
  size_t leidos = 0;
  // Byte 0 is skipped and byte 1 is the count. Permits are appended as they are read, so a list
  // refused afterwards still leaves them in `permisos`.
  for (size_t p = 2; leidos < cuenta && p + 5 <= n; p += 5, ++leidos) {
    tPermisoPPV pm;
    std::memcpy(pm.operador, &b[p], 2);
    std::memcpy(pm.sesion, &b[p + 2], 2);
    pm.extra = b[p + 4];
    permisos.push_back(pm);
  }
  if (leidos != cuenta) {
    sys::log(LOG_ERR, "cargaListaPermisos", "Can not read number of permits shown in menssage");
    return false;
  }
  return true;
}

int buscaEventosPorHora(const tListaEventosPPV& lista, int64_t t, std::vector<tEntradaEventoPPV>& entradas,
                        long adelanto, bool futuros) {
  entradas.clear();
  int cuenta = 0;
  for (const tHorarioPPV& h : lista.horarios) {
    // Example: with adelanto 300, a schedule from 1000 to 2000 is taken for t from 700 up to 1999;
    // with futuros it is also taken for any earlier t.
    const bool enCurso = h.inicio - adelanto <= t && t < h.fin;
    if (!enCurso && !(futuros && h.inicio >= t)) continue;
    if (size_t(h.id_servicio) >= lista.servicios.size() || size_t(h.id_evento) >= lista.eventos.size()) continue;
    // The entries point into the list's vectors, so they stay valid only until that list is
    // changed, replaced or destroyed.
    entradas.push_back({&lista.eventos[h.id_evento], &h, &lista.servicios[h.id_servicio]});
    ++cuenta;
  }
  return cuenta;
}

void imprimeLista(const tListaEventosPPV& lista, std::ostream& o) {
  o << "*************** SERVICIOS *************\n";
  for (size_t i = 0; i < lista.servicios.size(); ++i) {
    const tServicioPPV& s = lista.servicios[i];
    o << "id_servicio: " << i << "\n"
      << "\tservice_id: " << hex2(s.service_id) << "\r\n"
      << "\ttransport_id: " << hex2(s.transport_id) << "\r\n"
      << "\tnetwork_id: " << hex2(s.network_id) << "\r\n";
  }
  o << "*************** EVENTOS *************\n";
  for (size_t i = 0; i < lista.eventos.size(); ++i) {
    const tEventoPPV& e = lista.eventos[i];
    o << "id_evento: " << i << "\n"
      << "\tcod_operador: " << hex2(e.cod_operador) << "\r\n"
      << "\tcod_sesion: " << hex2(e.cod_sesion) << "\r\n"
      << "\tNombre: " << e.Nombre << "\n";
  }
  o << "*************** HORARIOS *************\n";
  for (size_t i = 0; i < lista.horarios.size(); ++i) {
    const tHorarioPPV& h = lista.horarios[i];
    o << "id_horario: " << i << "\n"
      << "\tid_servicio: " << h.id_servicio << "\r\n"
      << "\tid_evento: " << h.id_evento << "\r\n"
      << "\thora_inicio: " << formatoHora(h.hora_inicio) << " (" << h.inicio << ")\r\n"
      << "\thora_fin: " << formatoHora(h.hora_fin) << " (" << h.fin << ")\r\n";
  }
}

// Example: operator 41 06 and session 35 EB give "4106_35EB"; its nine characters and the zero fit
// the buffer.
std::string textoClave(const uint8_t operador[2], const uint8_t sesion[2]) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "%02X%02X_%02X%02X", operador[0], operador[1], sesion[0], sesion[1]);
  return texto;
}

}  // namespace norva
