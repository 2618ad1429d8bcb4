#include "tralun/modelos/rvz620/rvz620_ppv_codec.h"

namespace norva_modules {
namespace rvz620 {

namespace {

// Bytes up to frame byte `ultimo` are carried by the answer.
bool lleva(const RespuestaTrama& r, unsigned ultimo) { return r.tiene(ultimo); }

FechaHoraLocal fechaEn(const RespuestaTrama& r, unsigned i) {
  FechaHoraLocal f;
  f.hora = r.byte(i);
  f.minuto = r.byte(i + 1);
  f.segundo = r.byte(i + 2);
  f.dia = r.byte(i + 3);
  f.mes = r.byte(i + 4);
  f.anyo = r.byte(i + 5);
  return f;
}

}  // namespace

AvisoPPV decodificaAvisoPPV(const RespuestaTrama& r) {
  AvisoPPV a;
  for (unsigned i = 0; i < 4; ++i) a.estado[i] = r.byte(7 + i);
  return a;
}

ServicioModulo decodificaServicio(const RespuestaTrama& r) {
  ServicioModulo s;
  s.tipo = r.byte(7);
  if (s.tipo == 2 && lleva(r, 15)) {
    s.hayIdentificacion = true;
    s.idServicio = uint16_t(r.byte(15) << 8 | r.byte(14));
  }
  return s;
}

std::vector<uint8_t> datosPeticionReloj(const char* zona, uint8_t subzona) {
  if (zona == nullptr) return {kCodigoReloj};
  std::vector<uint8_t> d{kCodigoReloj};
  // The three characters of the code; a shorter code is padded with NULs.
  bool fin = false;
  for (int i = 0; i < 3; ++i) {
    fin = fin || zona[i] == '\0';
    d.push_back(fin ? 0 : uint8_t(zona[i]));
  }
  d.push_back(subzona);
  return d;
}

long segundosFechaLocal(const FechaHoraLocal& f) {
  if (f.hora > 23 || f.minuto > 59 || f.segundo > 60 || f.dia < 1 || f.dia > 31 || f.mes < 1 || f.mes > 12)
    return -1;
  struct tm t {};
  t.tm_hour = f.hora;
  t.tm_min = f.minuto;
  t.tm_sec = f.segundo;
  t.tm_mday = f.dia;
  t.tm_mon = f.mes - 1;
  t.tm_year = f.anyo;
  t.tm_isdst = -1;
  const time_t s = std::mktime(&t);
  // A day beyond the month's end (31 April) is moved on by mktime: refused.
  if (s < 0 || t.tm_mday != f.dia) return -1;
  return long(s);
}

RespuestaReloj decodificaReloj(const RespuestaTrama& r) {
  RespuestaReloj c;
  c.estado = r.byte(7);
  c.hayHora = lleva(r, 13);
  if (c.hayHora) c.hora = fechaEn(r, 8);
  c.hayZona = lleva(r, 23);
  if (c.hayZona) {
    c.offsetAntes = int16_t(r.palabra(14));
    c.offsetDespues = int16_t(r.palabra(16));
    c.cambio = fechaEn(r, 18);
  }
  return c;
}

}  // namespace rvz620
}  // namespace norva_modules
