/*
 * Decodes the answers of the Morvel transmodulator modules, read through RespuestaTrama at fixed
 * frame offsets, into the identification, status, configuration and clock structures. It also
 * builds the data of the clock request, the conditional-access order and the firmware
 * announcement. A table of sub-models 0 to 19 gives each one a class, a network kind and an input
 * group. The status and configuration decoders branch on these to choose which bytes they read and
 * how they bound them. No function keeps state between calls, so each result depends only on the
 * answer and the arguments.
 */
#include "tralun/modelos/morvel/morvel_codec.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace norva_modules {
namespace morvel {

namespace {

// Classification of sub-models 0 to 19: class, network kind, input group.
struct Clasificacion {
  uint8_t clase, red, grupo;
};
constexpr Clasificacion kClasificacion[20] = {
    {0, 0, 0}, {0, 0, 2}, {0, 0, 1}, {0, 0, 2}, {1, 1, 2}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}, {1, 1, 3}, {1, 1, 1},
    {1, 1, 2}, {2, 1, 0}, {1, 1, 3}, {1, 1, 1}, {1, 2, 2}, {1, 2, 3}, {1, 2, 1}, {0, 255, 255}, {1, 2, 2}, {1, 2, 3},
};
constexpr Clasificacion kSinClasificar = {0, 255, 255};

// Sub-models of 20 and above, which subtipoAlmacenado still keeps up to 30, fall to
// kSinClasificar: class 0, with network and group 255.
const Clasificacion& clasifica(uint32_t s) { return s < 20 ? kClasificacion[s] : kSinClasificar; }

// Big-endian 24-bit value from three frame bytes: 0x01 0x4F 0x1C at i give 0x014F1C, that is
// 85788.
uint32_t u24(const RespuestaTrama& r, unsigned i) {
  return uint32_t(r.byte(i)) << 16 | uint32_t(r.byte(i + 1)) << 8 | r.byte(i + 2);
}
uint32_t u32(const RespuestaTrama& r, unsigned i) { return uint32_t(r.palabra(i)) << 16 | r.palabra(i + 2); }
uint32_t enRango(uint32_t v, uint32_t min, uint32_t max, uint32_t fuera) { return v >= min && v <= max ? v : fuera; }
uint8_t enRango8(uint8_t v, uint8_t min, uint8_t max, uint8_t fuera) { return v >= min && v <= max ? v : fuera; }

// Frame bytes from `desde` the answer carries, at most `max`.
unsigned disponibles(const RespuestaTrama& r, unsigned desde, int max) {
  // fin is the frame index just past the answer's last data byte. The count is fin - desde clamped
  // to 0..max, so a desde beyond the answer gives 0 rather than a negative or wrapped value.
  const int fin = int(RespuestaTrama::kPrimerDato + r.longitud());
  return unsigned(std::max(0, std::min(max, fin - int(desde))));
}
// A zero-ended text of the answer: at most `max` characters from `desde`,
// ending at the first zero byte or at the end of the answer.
void copiaTexto(const RespuestaTrama& r, unsigned desde, int max, char* destino) {
  const unsigned n = disponibles(r, desde, max);
  unsigned i = 0;
  for (; i < n && r.byte(desde + i) != 0; ++i) destino[i] = char(r.byte(desde + i));
  destino[i] = '\0';
}

// modoOpcion is 0 when bit 0 is clear, 1 when bits 1-0 are 01 and 2 when they are 11. modoBits89
// maps bits 9-8 to 0 or 1, and to 2 for both 10 and 11. The word 0x103 gives modoOpcion 2 and
// modoBits89 1.
void opciones(uint32_t w, Configuracion& c) {
  c.palabraOpciones = w;
  c.modoOpcion = !(w & 1) ? 0 : (w & 3) == 1 ? 1 : 2;
  const uint32_t b89 = (w >> 8) & 3;
  c.modoBits89 = b89 == 0 ? 0 : b89 == 1 ? 1 : 2;
  c.flagBit5 = (w >> 5) & 1;
  c.flagBit7 = (w >> 7) & 1;
}

}  // namespace

uint32_t claseSubtipo(uint32_t s) { return clasifica(s).clase; }
uint32_t tipoRedSubtipo(uint32_t s) { return clasifica(s).red; }
uint32_t grupoSubtipo(uint32_t s) { return clasifica(s).grupo; }
uint32_t subtipoAlmacenado(uint32_t bruto) { return bruto > kMaxSubtipo ? 0 : bruto; }

// The class is taken from the stored sub-model. A raw value above kMaxSubtipo is stored as 0,
// reads as class 0 and skips the class-1 block. Inside that block, the hardware byte is read only
// when bit 1 of the options byte is set.
void decodificaIdentificacion(const RespuestaTrama& r, Identificacion& id) {
  id.tipoModulo = r.byte(6);
  id.subtipo = subtipoAlmacenado(r.palabra(7));
  id.versionFirmware = r.palabra(9);
  id.opciones = r.byte(11);
  char nombre[9];
  copiaTexto(r, 12, 8, nombre);
  id.nombreModelo = nombre;
  if (claseSubtipo(id.subtipo) == 1) {
    id.byteIdentificacion = r.byte(20);
    id.versionFPGA = r.palabra(21);
    id.versionHW = r.palabra(23);
    id.hwDisponibles = (id.opciones & 0x02) ? r.byte(25) : 0;
  }
}

bool mismaIdentificacion(const RespuestaTrama& r, uint32_t subtipo, uint32_t versionFirmware) {
  return subtipoAlmacenado(r.palabra(7)) == subtipo && r.palabra(9) == versionFirmware;
}

// Bytes 6 to 10 are common to every layout. Network kinds 0 and 1 add a word at 11, which moves
// the rest from 11 to 13. Class 1 then reads four level bytes, a flag byte and a 32-bit detailed
// word; other classes read one 32-bit secondary word.
void decodificaEstado(const RespuestaTrama& r, uint32_t subtipo, Estado& e) {
  e.estado = r.byte(6);
  e.alarma = r.byte(7);
  for (unsigned i = 0; i < 3; ++i) e.extra[i] = r.byte(8 + i);
  unsigned p = 11;
  const uint32_t red = tipoRedSubtipo(subtipo);
  if (red == 0 || red == 1) {
    e.estadoRed = r.palabra(11);
    p = 13;
  }
  if (claseSubtipo(subtipo) == 1) {
    for (unsigned i = 0; i < 4; ++i) e.niveles[i] = r.byte(p + i);
    e.flags = r.byte(p + 4);
    e.detallado = u32(r, p + 5);
    if (red == 2 && r.longitud() == 15) e.byteExtra = r.byte(p + 9);
  } else {
    // Bits 0-4 of estado all set: 0x3F gives 1, 0x1E gives 0.
    e.sync = (e.estado & 0x1F) == 0x1F ? 1 : 0;
    e.secundario = u32(r, p);
    e.flags = 0;
  }
}

// Network kinds 0 and 1 use layout A and kind 2 uses layout B. The input group bounds the input
// frequency and symbol rate, and the class bounds the output frequency. Class 1 or layout B adds
// the extended block from byte 25.
ResultadoConfiguracion decodificaConfiguracion(const RespuestaTrama& r, uint32_t subtipo, uint32_t estadoRed,
                                               uint8_t hwDisponibles, Configuracion& c) {
  ResultadoConfiguracion res;
  const uint32_t red = tipoRedSubtipo(subtipo);
  // Unknown network kind, such as sub-model 17 or any above 19: c is left untouched and tomada
  // stays false.
  if (red != 0 && red != 1 && red != 2) return res;
  res.tomada = true;
  const bool layoutB = red == 2;
  const uint32_t grupo = grupoSubtipo(subtipo);
  const uint32_t clase = claseSubtipo(subtipo);

  c.frecEntrada = u24(r, 6);
  c.srEntrada = r.palabra(12);
  // Out-of-range values take the group's floor: a group 2 input frequency of 3000 becomes 950, and
  // a group 0 symbol rate of 7000 becomes 1500.
  switch (grupo) {
    case 0:
      c.frecEntrada = enRango(c.frecEntrada, 5100, 85800, 5100);
      c.srEntrada = enRango(c.srEntrada, 1500, 6900, 1500);
      break;
    case 1:
      c.frecEntrada = enRango(c.frecEntrada, 47001, 862000, 47000);
      break;
    case 2:
    case 3:
      c.frecEntrada = enRango(c.frecEntrada, 950, 2150, 950);
      c.srEntrada = enRango(c.srEntrada, 6000, 45000, 6000);
      break;
    default:
      c.frecEntrada = 0;
      res.grupoDesconocido = true;
      break;
  }
  if (!layoutB || grupo == 0) c.modoEntrada = enRango8(r.byte(14), 1, 5, 0);
  if (layoutB && (grupo == 2 || grupo == 3) && (hwDisponibles & 1)) {
    const uint8_t b = r.byte(50);
    const uint8_t alto = b >> 4;
    static constexpr uint8_t kHw[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    // The high nibble of byte 50 picks a row, and 0 or anything above 4 gives all zeros. Byte 0x3A
    // gives row 3, so flags 1, 1, 0 and nibble 0x0A.
    const uint8_t* f = kHw[alto >= 1 && alto <= 4 ? alto : 0];
    std::copy(f, f + 3, c.hw);
    c.hwNibble = b & 0x0F;
  }

  c.frecSalida = u24(r, 9);
  c.frecSalida = clase == 0 ? enRango(c.frecSalida, 5100, 85800, 5100) : enRango(c.frecSalida, 51000, 858000, 51000);
  if (!layoutB) c.srSalida = estadoRed;

  if (layoutB) {
    const uint8_t alto = r.byte(15), bajo = r.byte(16);
    // Field 3 joins bit 0 of the high byte, as its high bit, with bit 7 of the low byte. With high
    // 0x01 and low 0xB5, fields 0 to 3 are 1, 5, 1, 3.
    c.modulacion = uint32_t(alto) << 8 | bajo;
    c.tabla[0] = bajo & 0x03;
    c.tabla[1] = (bajo >> 2) & 0x07;
    c.tabla[2] = (bajo >> 5) & 0x03;
    c.tabla[3] = uint8_t((alto & 1) << 1 | (bajo >> 7));
    c.tabla[4] = (alto >> 1) & 1;
    c.tabla[5] = (alto >> 2) & 0x07;
    c.tabla[6] = (alto >> 5) & 1;
    c.tabla[7] = (alto >> 6) & 1;
  } else {
    c.modoSalida = enRango8(r.byte(15), 1, 5, 1);
    c.opcionSalida = enRango8(r.byte(16), 1, 2, 0);
  }
  const uint8_t at = r.byte(17);
  // 0x2F is also 47, outside 1 to 46, so that answer yields marcaCodigo 0 together with atenuacion
  // 0.
  c.marcaCodigo = at == 0x2F ? 0 : 1;
  c.atenuacion = enRango8(at, 1, 46, 0);
  if (grupo == 1) {
    c.anchoBanda = enRango8(r.byte(18), 1, 2, 0);
    c.inversion = r.byte(19) == 1 ? 1 : 0;
  } else if (grupo == 3) {
    c.modoGrupo3 = enRango8(r.byte(18), 1, 2, 0);
  }
  c.conmutador = r.byte(20) == 1 ? 1 : 0;
  c.onid = r.palabra(21);
  c.tsid = r.palabra(23);

  if (clase == 1 || layoutB) {
    if (layoutB)
      c.red = r.byte(25);
    else
      c.srSalida = r.palabra(25);
    opciones(u32(r, 27), c);
    if (r.byte(31) != 0) res.reenvioPedido = true;
    c.nid = r.palabra(32);
    // min(N - 28, 14) characters in layout A, min(N - 30, 14) in layout B,
    // never below 0.
    const int largo = std::max(0, std::min(int(r.longitud()) - (layoutB ? 30 : 28), 14));
    copiaTexto(r, 34, largo, c.textoNIT);
    if (layoutB) c.pidTablas = r.palabra(48);
    c.nivelSalida = r.byte(layoutB ? 51 : 49) & 0x3F;
    copiaTexto(r, layoutB ? 53 : 51, 3, c.codigo);
  }
  return res;
}

// The data is the command byte alone, or five bytes when a zone is given and the firmware is above
// kFirmwareRelojConZona. The extra bytes are three zone characters, cut or zero-padded, then
// subzona. Zone "AB" gives 0x25, 'A', 'B', 0, subzona.
std::vector<uint8_t> datosPeticionReloj(const char* zona, unsigned char subzona, uint32_t versionFirmware) {
  std::vector<uint8_t> d{kCmdReloj};
  if (zona != nullptr && versionFirmware > kFirmwareRelojConZona) {
    const size_t n = std::strlen(zona);
    for (size_t i = 0; i < 3; ++i) d.push_back(i < n ? uint8_t(zona[i]) : 0);
    d.push_back(subzona);
  }
  return d;
}

RespuestaReloj decodificaReloj(const RespuestaTrama& r) {
  RespuestaReloj h;
  h.valida = r.byte(7);
  // The date needs data bytes 1 to 7 (frame bytes 7-13): an answer of 7 data
  // bytes ends before the year.
  h.hayHora = r.longitud() >= 8;
  if (!h.hayHora) return h;
  h.hora = r.byte(8);
  h.minuto = r.byte(9);
  h.segundo = r.byte(10);
  h.dia = r.byte(11);
  h.mes = r.byte(12);
  h.anyo = r.byte(13);
  return h;
}

long segundosReloj(const RespuestaReloj& r) {
  // These are field checks only. A value of 60 seconds passes, and the day is not checked against
  // the month, so mktime normalises day 31 of month 2 into the following month.
  if (r.hora > 23 || r.minuto > 59 || r.segundo > 60 || r.dia < 1 || r.dia > 31 || r.mes < 1 || r.mes > 12)
    return -1;
  struct tm t {};
  t.tm_hour = r.hora;
  t.tm_min = r.minuto;
  t.tm_sec = r.segundo;
  t.tm_mday = r.dia;
  t.tm_mon = r.mes - 1;
  t.tm_year = r.anyo;
  t.tm_isdst = -1;  // the C library decides daylight saving for the zone
  const time_t s = mktime(&t);
  return s < 0 ? -1 : long(s);
}

bool preparaOrdenCA(const std::string& texto, OrdenCA& o) {
  const char tipo = texto.empty() ? '\0' : texto[0];
  switch (tipo) {
    case '0':
      o.bytes[0] = 0x00;
      o.bytes[1] = 0x28;
      o.bytes[2] = 0x64;
      o.longitud = 3;
      o.pendiente = 1;
      return true;
    case '1':
    case '2':
      o.bytes[0] = uint8_t(tipo - '0');
      o.longitud = 1;
      o.pendiente = 1;
      return true;
    case '3': {
      // At most 29 characters follow the '3'. The layout is code, count, text and terminator, so
      // it never exceeds the 32 bytes of the array. "3ABC" gives 03 03 'A' 'B' 'C' 00 with
      // longitud 5, since the terminator is not counted.
      const size_t k = std::min(texto.size() - 1, kMaxTextoOrdenCA);
      o.bytes[0] = 0x03;
      o.bytes[1] = uint8_t(k);
      std::memcpy(o.bytes + 2, texto.data() + 1, k);
      o.bytes[2 + k] = 0;
      o.longitud = int(k + 2);
      o.pendiente = 1;
      return true;
    }
    case '4':
      o.bytes[0] = 0x04;
      o.pendiente = 0;
      return true;
    default:
      return false;
  }
}

int tipoTransferenciaFirmware(const std::string& cabecera) {
  if (cabecera.size() < 10) return 0;
  const std::string tag = cabecera.substr(8, 2);
  return tag == "FI" ? 8 : tag == "FP" ? 9 : tag == "NI" ? 10 : 0;
}

std::vector<uint8_t> datosAnuncioFirmware(const std::string& cabecera) {
  std::vector<uint8_t> d{kCmdAnuncioFirmware};
  for (size_t i = 0; i < 17; ++i) d.push_back(i < cabecera.size() ? uint8_t(cabecera[i]) : 0);
  return d;
}

uint32_t porcentaje(uint64_t enviados, uint64_t total) {
  // The product is formed in 64 bits before dividing: 3 of 7 sent gives 42.
  return total == 0 ? 100u : uint32_t(enviados * 100u / total);
}

}  // namespace morvel
}  // namespace norva_modules
