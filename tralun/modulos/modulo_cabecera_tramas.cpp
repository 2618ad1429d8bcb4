// Wire formats of the base class's module commands and the bounded
// accumulation of multi-frame reads.
#include "tralun/modulos/modulo_cabecera_tramas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace norva_modules {

namespace {

// Most significant byte first, e.g. 0x1234 appends 0x12 then 0x34.
void anyade16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

void anyade32(std::vector<uint8_t>& v, uint32_t x) {
  anyade16(v, uint16_t(x >> 16));
  anyade16(v, uint16_t(x));
}

}  // namespace

// The request starts with the command and the low byte of `tipo`; the high byte is used only by
// type-21 modules for types 3 and 11. For example, tipo 0x0203 to type 21 gives {comando, 3, 2,
// 0x01, 0xFF, 0xFF}.
std::vector<uint8_t> datosPeticionInformacion(uint8_t comando, int tipo, int idTipoModulo, uint8_t p1,
                                              uint16_t p2, uint16_t p3, uint16_t p4) {
  const uint8_t tipoInfo = uint8_t(tipo & 0xFF);
  const uint8_t parametro = uint8_t((tipo >> 8) & 0xFF);
  std::vector<uint8_t> d{comando, tipoInfo};
  if (idTipoModulo == 21) {
    switch (tipoInfo) {
      case 3:
        d.insert(d.end(), {parametro, 0x01, 0xFF, 0xFF});
        break;
      case 11:
        d.push_back(parametro);
        break;
      case 12:
        d.push_back(p1);
        anyade16(d, p2);
        anyade16(d, p3);
        anyade16(d, p4);
        d.insert(d.end(), {0x00, 0xFF});
        break;
      default:
        break;
    }
  } else if (idTipoModulo == 3 && tipoInfo == 10) {
    d.push_back(0x64);
  }
  return d;
}

// Only the low byte of `tipo` decides: types 7 and 19 get two leading zero bytes more than the
// others.
std::vector<uint8_t> marcadorInformacionFallida(int tipo) {
  const int t = tipo & 0xFF;
  if (t == 7 || t == 19) return {0x00, 0x00, 0x01, 0x20, 0x00};
  return {0x01, 0x20, 0x00};
}

std::vector<uint8_t> datosOrdenReset(int codigo) { return {uint8_t(codigo)}; }

std::vector<uint8_t> datosOrdenLed(int32_t valorLed) { return {bus::kCmdLed, uint8_t(valorLed != 0 ? 2 : 3)}; }

// Sequence numbers run 0 to 7 and wrap over all frames, starting with the begin frame. For
// example, tam 600 gives blocks 0, 1 and 2 of 251, 251 and 98 bytes, so five frames with sequences
// 0 to 4.
std::vector<tTramaBroadcast> tramasBroadcast(const unsigned char* datos, unsigned int tam, int tipo) {
  std::vector<tTramaBroadcast> tramas;
  if ((tipo != 0 && tipo != 1) || datos == nullptr || tam < 4) return tramas;
  uint8_t secuencia = 0;
  auto anyadeTrama = [&](std::vector<uint8_t> d) {
    tramas.push_back({secuencia, std::move(d)});
    secuencia = uint8_t((secuencia + 1) % 8);
  };

  std::vector<uint8_t> inicio{bus::kCmdBroadcastInicio, uint8_t(tipo)};
  anyade32(inicio, tam);
  inicio.push_back(uint8_t(kTamBloqueBroadcast));
  // For type 1 the begin frame carries the first four bytes with the first two swapped; for type 0
  // only byte 3. In both cases the last four bytes follow.
  if (tipo == 1)
    inicio.insert(inicio.end(), {datos[1], datos[0], datos[2], datos[3]});
  else
    inicio.push_back(datos[3]);
  inicio.insert(inicio.end(), datos + tam - 4, datos + tam);
  anyadeTrama(std::move(inicio));

  uint16_t bloque = 0;
  for (unsigned int offset = 0; offset < tam; offset += kTamBloqueBroadcast, ++bloque) {
    const unsigned int k = std::min(kTamBloqueBroadcast, tam - offset);
    std::vector<uint8_t> d{bus::kCmdBroadcastBloque, uint8_t(tipo)};
    anyade16(d, bloque);
    d.insert(d.end(), datos + offset, datos + offset + k);
    anyadeTrama(std::move(d));
  }
  anyadeTrama({bus::kCmdBroadcastFin, uint8_t(tipo), 0x00});
  return tramas;
}

// Each answer is judged by its first byte: end gives kFin, and "next" with at least two bytes has
// its bytes from index 2 on stored. Answers are counted before storing, so the 257th "next" answer
// fails the read.
tPasoLectura tLecturaInformacion::toma(const uint8_t* datos, unsigned int n) {
  if (n < 1) return tPasoLectura::kFallo;
  if (datos[0] == bus::kCmdLeeFin) return tPasoLectura::kFin;
  if (datos[0] != bus::kCmdLeeSiguiente || n < 2) return tPasoLectura::kFallo;
  if (++respuestas_ > kMaxRespuestasInformacion) return tPasoLectura::kFallo;
  const unsigned int len = n - 2;
  // The test is strict, so an answer reaching exactly the capacity is dropped too; for example,
  // capacity 100, count 90 and 10 bytes is not stored. A dropped answer still lets the read go on.
  if (cuenta_ + len < capacidad_) {
    std::memcpy(buffer_ + cuenta_, datos + 2, len);
    cuenta_ += len;
  }
  return tPasoLectura::kSigue;
}

// Frees only areas not handed over, since suelta nulls both pointers and free on null does
// nothing.
tLecturaBloque::~tLecturaBloque() {
  std::free(datos_);
  std::free(primeraParte_);
}

// Ownership passes to the caller here; tam is 0 if no answer ever started the read.
void tLecturaBloque::suelta(unsigned char** datos, unsigned int* tam, unsigned char** primeraParte) {
  *datos = datos_;
  *tam = tam_;
  *primeraParte = primeraParte_;
  datos_ = nullptr;
  primeraParte_ = nullptr;
}

// Fills the first-part area first, then the data area, each up to its size, and drops any excess.
// For example, with a 4-byte first part, a 10-byte payload puts 4 bytes there and 6 in the data
// area. sinDatos_ counts answers in a row that stored nothing.
void tLecturaBloque::guarda(const uint8_t* p, unsigned int n) {
  unsigned int guardados = 0;
  const unsigned int aPrimera = std::min(n, tamPrimeraParte_ - llenoPrimera_);
  if (aPrimera > 0) {
    std::memcpy(primeraParte_ + llenoPrimera_, p, aPrimera);
    llenoPrimera_ += aPrimera;
    guardados += aPrimera;
  }
  const unsigned int aDatos = std::min(n - aPrimera, tam_ - llenoDatos_);
  if (aDatos > 0) {
    std::memcpy(datos_ + llenoDatos_, p + aPrimera, aDatos);
    llenoDatos_ += aDatos;
    guardados += aDatos;
  }
  sinDatos_ = guardados > 0 ? 0 : sinDatos_ + 1;
}

tPasoLectura tLecturaBloque::toma(const uint8_t* datos, unsigned int n) {
  if (n < 1) return tPasoLectura::kFallo;
  if (datos[0] == bus::kCmdLeeFin) return tPasoLectura::kFin;
  if (datos[0] != bus::kCmdLeeSiguiente || n < 2) return tPasoLectura::kFallo;
  // The first "next" answer carries the total size in bytes 2 to 5, and its data starts at byte 6.
  if (!iniciada_) {
    if (n < 6) return tPasoLectura::kFallo;
    const uint32_t tam = uint32_t(datos[2]) << 24 | uint32_t(datos[3]) << 16 | uint32_t(datos[4]) << 8 | datos[5];
    if (tam > kMaxTamBloque) return tPasoLectura::kFallo;
    // Zeroed areas: a module that ends early leaves no unread memory behind.
    datos_ = static_cast<unsigned char*>(std::calloc(std::max<uint32_t>(tam, 1), 1));
    primeraParte_ = static_cast<unsigned char*>(std::calloc(std::max(tamPrimeraParte_, 1u), 1));
    if (datos_ == nullptr || primeraParte_ == nullptr) return tPasoLectura::kFallo;
    tam_ = tam;
    iniciada_ = true;
    guarda(datos + 6, n - 6);
    // Reset after the first store so that a first answer with no payload does not count as an
    // empty answer.
    sinDatos_ = 0;
    return tPasoLectura::kSigue;
  }
  guarda(datos + 2, n - 2);
  // Fails on the ninth answer in a row that stored nothing.
  if (sinDatos_ > kMaxRespuestasBloqueSinDatos) return tPasoLectura::kFallo;
  return tPasoLectura::kSigue;
}

}  // namespace norva_modules
