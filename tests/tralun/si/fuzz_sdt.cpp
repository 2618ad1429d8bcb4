// Fuzz target: arbitrary bytes as a module's SDT answer, decoded and turned
// into output sections both ways (editable elements taken from the tail of
// the input, and a channel map of the decoded service ids). Every output
// section must fit 1024 bytes and carry a valid CRC.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tralun/si/sdt.h"

using namespace norva_modules;

namespace {

void compruebaSalida(tSDT& sdt) {
  unsigned char* b = nullptr;
  const int n = sdt.generaBufferSDT(&b);
  int pos = 0;
  while (pos < n) {
    if (n - pos < 3) std::abort();
    const int len = ((b[pos + 1] & 0x0F) << 8) | b[pos + 2];
    if (len > 1021 || len < 12 || pos + len + 3 > n) std::abort();
    if (ttablaSI::calculaCrc32(0xFFFFFFFF, b + pos, len + 3) != 0) std::abort();
    pos += len + 3;
  }
  delete[] b;
  unsigned char* lista = nullptr;
  if (sdt.generaListaServicios(&lista) > 0) delete[] lista;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n > kTamBufferInformacion) return 0;
  // Exact-size copy, so that any read past the count is caught.
  std::vector<unsigned char> respuesta(datos, datos + n);
  const size_t corte = n / 2;
  {
    tSDT sdt;
    if (sdt.parseaBufferSDT(respuesta.data(), unsigned(n)) == 0) return 0;
    sdt.iniciaSDTsalida();
    const telementos_editables elementos(respuesta.data() + corte, int(n - corte));
    sdt.copiaServiciosFiltrados(elementos, int(n & 1));
    sdt.finalizaSDT();
    compruebaSalida(sdt);
  }
  {
    tSDT sdt;
    sdt.parseaBufferSDT(respuesta.data(), unsigned(n));
    sdt.iniciaSDTsalida();
    tMapaCanales mapa;
    int lcn = 0;
    for (const seccionSDT& s : sdt.entrada().secciones)
      for (const servicioSDT& sv : s.servicios) {
        tCanalMapeado c;
        c.SID = int(sv.service_id ^ 0x8000);
        c.LCN = ++lcn;
        c.fk_identificadorOSID = (lcn % 3 == 0) ? 0 : int(sv.service_id);
        mapa[c.SID] = c;
      }
    sdt.generaSDTMapeoCanales(mapa, 0);
    sdt.finalizaSDT();
    compruebaSalida(sdt);
  }
  return 0;
}
