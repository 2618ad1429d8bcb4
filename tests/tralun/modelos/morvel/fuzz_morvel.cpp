// Fuzz target of the transmodulator family's parsers of module answers: any
// bytes as the answer record (length byte included) of an identification,
// status, configuration or clock answer, decoded for the sub-model that the
// first byte names; the rest as a conditional-access order text and a
// firmware header, and as the data of a channel map (both protocols), a
// blocked-PID answer, an item list and an SI summary, each bounded by the
// bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "tralun/modelos/morvel/morvel_codec.h"
#include "tralun/modelos/morvel/morvel_mapa_codec.h"

using namespace norva_modules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t subtipo = data[0] % 32;
  unsigned char registro[268] = {};
  std::memcpy(registro, data + 1, size - 1 < sizeof registro ? size - 1 : sizeof registro);
  const RespuestaTrama r(registro);

  morvel::Identificacion id;
  morvel::decodificaIdentificacion(r, id);
  if (id.nombreModelo.size() > 8 || id.subtipo > morvel::kMaxSubtipo) __builtin_trap();
  morvel::mismaIdentificacion(r, id.subtipo, id.versionFirmware);
  morvel::Estado e;
  morvel::decodificaEstado(r, subtipo, e);
  morvel::Configuracion c;
  morvel::decodificaConfiguracion(r, subtipo, e.estadoRed, id.hwDisponibles, c);
  if (std::strlen(c.textoNIT) > 14 || std::strlen(c.codigo) > 3) __builtin_trap();
  const morvel::RespuestaReloj h = morvel::decodificaReloj(r);
  if (h.hayHora) morvel::segundosReloj(h);

  const std::string texto(reinterpret_cast<const char*>(data + 1), size - 1);
  morvel::OrdenCA o;
  if (morvel::preparaOrdenCA(texto, o) && (o.longitud < 0 || size_t(o.longitud) > morvel::kTamOrdenCA)) __builtin_trap();
  morvel::tipoTransferenciaFirmware(texto);
  morvel::datosAnuncioFirmware(texto);

  const uint8_t* resto = data + 1;
  const size_t n = size - 1;
  const uint32_t fw = subtipo & 1 ? 0x0141 : 0x0152;
  morvel::leeMapaAntiguo(resto, n, subtipo & 2 ? 0x0143 : 0x0142);
  if (n >= 2) morvel::leeMapaBloque(resto, resto + 2, n - 2);
  std::set<unsigned int> pids;
  morvel::leePidsBloqueados(resto, n, pids);
  for (int p = 0; p < 3; ++p) morvel::leeListaItems(resto, n, p, fw);
  const morvel::ResumenSI s = morvel::leeResumenSI(resto, n);
  if (s.bytes.size() > n) __builtin_trap();
  return 0;
}
