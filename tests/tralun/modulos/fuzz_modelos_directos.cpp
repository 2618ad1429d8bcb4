// Fuzz target of the direct-drive models (KOP, JOB, WUD): answer frames
// decoded by each model's codec, and value texts of queued changes taken by
// the WUD and KOP value parsers. The first input byte picks what is run and
// the variable; the rest is the frame (from its length byte on) or the value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tralun/modulos/job_codec.h"
#include "tralun/modulos/kop_codec.h"
#include "tralun/modulos/wud_codec.h"
#include "sys/integer.h"

using namespace norva_modules;

namespace {

// A message record as the bus library fills it: the frame bytes from offset
// 5 (length) on, the rest zero.
struct Registro {
  std::array<unsigned char, 300> bytes{};
  Registro(const uint8_t* datos, size_t n) {
    if (n > bytes.size() - 5) n = bytes.size() - 5;
    if (n > 0) std::memcpy(bytes.data() + 5, datos, n);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n < 2) return 0;
  const uint8_t eleccion = datos[0];
  const uint8_t extra = datos[1];
  const Registro reg(datos + 2, n - 2);
  const RespuestaTrama r(reg.bytes.data());
  const std::string valor(reinterpret_cast<const char*>(datos + 2), n - 2);
  switch (eleccion % 6) {
    case 0: {
      kop::decodificaIdentificacion(r);
      kop::decodificaEstado(r);
      kop::Valores v{};
      kop::decodificaConfiguracion(r, extra % 8, extra & 0x80, v);
      break;
    }
    case 1: {
      job::decodificaIdentificacion(r, extra);
      job::Valores v;
      job::decodificaValores(r, v);
      job::decodificaAlarmas(r);
      break;
    }
    case 2: {
      wud::Parametros p;
      p.firmware = 256u + extra;
      wud::decodificaConfiguracion(r, p);
      wud::frecuenciaRecibida(r, extra & 1, p.firmware, extra >> 4);
      wud::bytesSintetizador(p, true);
      wud::bytesSintetizador(p, false);
      break;
    }
    case 3: {
      // A queued change of a WUD variable (WUD_1 .. WUD_24).
      wud::Parametros p;
      p.firmware = 256u + (extra & 0x0F);
      wud::Cambios cambios{};
      if (wud::aplicaCambio(p, cambios, "WUD_" + std::to_string(1 + extra % 24), valor) == wud::Resultado::cambiada)
        for (uint8_t codigo = 1; codigo < 20; ++codigo) (void)wud::orden(codigo, p);
      break;
    }
    case 4: {
      // The value of a queued KOP change, as the model reads it.
      const auto leido = sys::parseLeadingInteger(valor);
      if (leido && *leido >= int64_t(INT32_MIN) && *leido <= int64_t(UINT32_MAX))
        kop::valorGuardado(extra % kop::kNumParametros, *leido);
      break;
    }
    default:
      sys::parseInteger(valor, (extra & 1) ? sys::IntegerText::Whole : sys::IntegerText::Prefix);
      break;
  }
  return 0;
}
