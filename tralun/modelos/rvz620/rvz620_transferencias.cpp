// Firmware image and OSD data transfers of the Rvz620 family. They run the
// headend's transfer loop with the family's framing: every frame at sequence
// 0, 6000 ms for a data frame, the CRC-32 of the payload in the end frame,
// 253-byte firmware blocks and 158-byte OSD data blocks.
#include <string>

#include "db/tOrdenActfirmware.h"
#include "sys/log.h"
#include "tralun/columnas.h"
#include "tralun/modelos/rvz620/rvz620.h"
#include "tralun/transferencias.h"

namespace norva_modules {

namespace {

constexpr int kTipoFirmware = 8;
constexpr int kTipoOSD = 12;
constexpr uint32_t kBloqueFirmware = 253;
constexpr uint32_t kBloqueOSD = 158;
constexpr int kTimeoutDatosMs = 6000;

// Texts of the failure lines of one transfer.
struct TextosFallo {
  const char* operacion;
  const char* inicio;
  const char* datos;
  const char* fin;
};
constexpr TextosFallo kFalloFirmware = {"actualizaFirmwareModulo",
                                        "Error enviando INICIO_TRANSFERENCIA FIRMWARE a modulo ",
                                        "Error enviando firmware a modulo. bytes_enviados: ",
                                        "Error enviando FIN_TRANSFERENCIA FIRMWARE a modulo "};
constexpr TextosFallo kFalloOSD = {"transferenciaOSD", "Error enviando INICIO_TRANSFERENCIA OSD_DATA a modulo ",
                                   "Error enviando osd_data a modulo. bytes_enviados: ",
                                   "Error enviando FIN_TRANSFERENCIA OSD_DATA a modulo "};

tFormaTransferencia formaRvz620(uint32_t bloque, const TextosFallo& textos, int direccion) {
  tFormaTransferencia f;
  f.tamBloque = bloque;
  f.secuenciaFija = true;
  f.timeoutMs = 2000;
  f.timeoutBloqueMs = kTimeoutDatosMs;
  f.crcEnFin = true;
  f.fallo = [textos, direccion](tEtapaTransferencia etapa, int, uint32_t enviados) {
    switch (etapa) {
      case tEtapaTransferencia::inicio:
        sys::log(LOG_ERR, textos.operacion, textos.inicio + std::to_string(direccion));
        break;
      case tEtapaTransferencia::bloque:
        sys::log(LOG_ERR, textos.operacion, textos.datos + std::to_string(enviados));
        break;
      case tEtapaTransferencia::fin:
        sys::log(LOG_ERR, textos.operacion, textos.fin + std::to_string(direccion));
        break;
    }
  };
  return f;
}

// Writes `porcentaje` into the order's progress when its text changes.
void escribeAvance(sqlite* db, norvadb::tOrdenActfirmware* orden, long porcentaje) {
  if (orden == nullptr) return;
  const std::string nuevo = std::to_string(porcentaje);
  if (orden->avance != nullptr && orden->avance->getString() == nuevo) return;
  asignaEntero(orden->avance, orden->avanceModificado, porcentaje);
  orden->update(db);
}

}  // namespace

int tRvz620::actualizaFirmwareModulo(sqlite* moduloDb, tCabecera*, norvadb::tOrdenActfirmware* orden,
                                     const unsigned char* datos, unsigned int longitud, const std::string&,
                                     const std::string&) {
  tFormaTransferencia forma = formaRvz620(kBloqueFirmware, kFalloFirmware, dirTralun);
  long ultimoEscrito = 1000;
  long calculado = 0;
  forma.progreso = [&](uint32_t enviados) {
    calculado = long(rvz620::porcentajeTransferencia(enviados, longitud));
    if (calculado != ultimoEscrito && calculado < 100 && calculado % 2 == 0) {
      escribeAvance(moduloDb, orden, calculado);
      ultimoEscrito = calculado;
    }
  };
  const tResultadoTransferencia r = transfiere(*this, puerto, kTipoFirmware, datos, longitud, forma);
  // After the end frame, whatever its answer: 100 once every byte went out
  // (an empty image too).
  if (r.finEnviado)
    escribeAvance(moduloDb, orden, long(rvz620::porcentajeTransferencia(r.enviados, longitud)));
  return r.ok ? 1 : 0;
}

int tRvz620::transferenciaOSD(tPuertoTralun* puertoBus, const unsigned char* datos, uint32_t tam) {
  const tFormaTransferencia forma = formaRvz620(kBloqueOSD, kFalloOSD, dirTralun);
  return transfiere(*this, puertoBus, kTipoOSD, datos, tam, forma).ok ? 1 : 0;
}

}  // namespace norva_modules
