// Fuzz target of the receiver family's parsers of module answers. The first
// byte picks the parser, the rest is the module's bytes:
//  0, 3: any bytes as the answer record (length byte included) of an
//     identification, status, configuration, pay-per-view notice, service
//     identification or module clock;
//  1: a popup list answer as received by an information read;
//  2: a CI screen answer, split for the CI menu file, escaped and written,
//     and the same bytes as a user's answer to stage.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tralun/modelos/rvz620/rvz620_ci_codec.h"
#include "tralun/modelos/rvz620/rvz620_codec.h"
#include "tralun/modelos/rvz620/rvz620_ppv_codec.h"

namespace {

using namespace norva_modules;

void respuestas(const uint8_t* data, size_t size) {
  unsigned char registro[268] = {};
  std::memcpy(registro, data, size < sizeof registro ? size : sizeof registro);
  const RespuestaTrama r(registro);
  const rvz620::Identificacion id = rvz620::decodificaIdentificacion(r);
  if (id.nombre.size() > 16 || id.textoSerie.size() > 12) __builtin_trap();
  rvz620::mismaIdentificacion(r, id.idModelo, id.versionFirmware, id.version2, id.serie);
  rvz620::nombreCatalogo(id.tipoModulo, id.idModelo);
  rvz620::decodificaEstado(r);
  rvz620::Configuracion c;
  rvz620::decodificaConfiguracion(r, size > 0 && (data[0] & 1), id.nivelIdentificacion, c);
  // Every ranged field holds a value of its range or its fallback.
  if (c.frecuenciaA < 910 || c.frecuenciaA > 2150) __builtin_trap();
  if (c.symbolRateC < 870 || c.symbolRateC > 6900) __builtin_trap();
  if (c.nivelJ > 46 || c.modulacionC > 5) __builtin_trap();
  for (const auto& p : rvz620::parametrosPrincipales()) rvz620::datosParametro(p, c);

  const rvz620::RespuestaReloj reloj = rvz620::decodificaReloj(r);
  if (reloj.hayZona && !reloj.hayHora) __builtin_trap();
  if (reloj.hayHora) rvz620::segundosFechaLocal(reloj.hora);
  if (reloj.hayZona) rvz620::segundosFechaLocal(reloj.cambio);
  rvz620::decodificaAvisoPPV(r);
  const rvz620::ServicioModulo s = rvz620::decodificaServicio(r);
  if (s.hayIdentificacion && r.longitud() < 10) __builtin_trap();
}

// Text safe as XML character data: no markup character, every '&' starts a
// predefined entity, no control byte other than tab, LF and CR.
void compruebaSeguro(const std::string& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '<' || c == '>' || c == '"' || c == '\'') __builtin_trap();
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') __builtin_trap();
    if (c == '&') {
      bool entidad = false;
      for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        entidad = entidad || t.compare(i, std::strlen(e), e) == 0;
      if (!entidad) __builtin_trap();
    }
  }
}

void pantalla(const uint8_t* data, size_t size) {
  const rvz620::PantallaCI p = rvz620::leePantallaCI(data, size, 40);
  if (p.entradas.size() > 40) __builtin_trap();
  for (const std::string& e : p.entradas)
    if (e.size() > rvz620::kMaxTextoEntrada) __builtin_trap();
  const rvz620::PantallaXml x = rvz620::dividePantallaXml(p.entradas);
  if (x.tipo < 0 || x.tipo > 9) __builtin_trap();
  const std::string contador = rvz620::completaEscapeXml(x.contador);
  const std::string cuerpo = rvz620::completaEscapeXml(x.cuerpo);
  compruebaSeguro(contador);
  compruebaSeguro(cuerpo);
  if (rvz620::completaEscapeXml(cuerpo) != cuerpo) __builtin_trap();  // escaped text passes unchanged
  rvz620::textoFicheroCI(x.tipo, contador, cuerpo);
  std::vector<uint8_t> r;
  if (rvz620::respuestaAccesoCondicional(std::string(reinterpret_cast<const char*>(data), size), r) &&
      r.size() > 2 + rvz620::kMaxTextoRespuestaAC)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* resto = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 1: {
      const auto l = rvz620::leeListaPopup(resto, n, 20);
      if (l.size() > 20) __builtin_trap();
      break;
    }
    case 2: pantalla(resto, n); break;
    default: respuestas(resto, n); break;  // 0 and 3
  }
  return 0;
}
