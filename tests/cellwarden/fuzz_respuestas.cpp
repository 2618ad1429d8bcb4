// Fuzz target: any bytes from the modem's line, collected as the driver
// collects them and read by every answer parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cellwarden/respuestas.h"
#include "cellwarden/texto_sms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t capacidad = size > 0 ? data[0] : 0;
  norva::tColectorRespuesta colector(capacidad);
  for (size_t i = 1; i < size; ++i) colector.anyade(char(data[i]));
  const std::string crudo(reinterpret_cast<const char*>(data), size);
  for (const std::string& r : {colector.texto(), crudo}) {
    std::string a = "0", b = "0";
    norva::leeNivelSenyal(r, a, b);
    norva::leeTemperatura(r, a, b);
    norva::significadoRegistro(norva::leeEstadoRegistro(r));
    norva::codigoFabricante(r);
    norva::confirmaEnvio(r);
    norva::lineaDeError(r);
    norva::contieneSinMayusculas(r, "RING");
    norva::numeroValido(r);
    norva::pinValido(r);
    norva::textoSmsSeguro(r);
    // The cut is a beginning of the text that fits in one message.
    const std::string cortado = norva::cortaAUnMensaje(r);
    if (r.compare(0, cortado.size(), cortado) != 0 || norva::septetosSms(cortado) > norva::kSeptetosSms)
      __builtin_trap();
  }
  return 0;
}
