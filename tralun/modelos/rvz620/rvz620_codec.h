// Receiver modules of the Rvz620 family: decoding of the identification,
// status and configuration answers and encoding of the parameter requests,
// free of any device.
//
// Answers are read through RespuestaTrama: a byte past the answer's data
// length N reads as 0, so a short answer never takes stale bytes of an
// earlier exchange as values and the range fallbacks below apply to them.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "tralun/modulos/trama_modelo.h"

namespace norva_modules {
namespace rvz620 {

// Status byte before the first status answer.
constexpr uint32_t kSinEstado = 0xFFFF;
// Firmware from which the configuration answer carries Q, R and S.
constexpr uint32_t kFirmwareConfigExtendida = 0x303;
// Firmware from which the tuning-mode and OSD data orders are taken.
constexpr uint32_t kFirmwareOrdenesSintonia = 0x22E;

struct Identificacion {
  uint32_t tipoModulo = 0;
  uint32_t idModelo = 0;
  uint32_t versionFirmware = 0;
  uint32_t version2 = 0;
  uint32_t version3 = 0;
  uint32_t nivelIdentificacion = 0;
  uint8_t serie[12] = {};
  uint8_t flagNombre = 0;         // 1: the answer carries the model name
  uint8_t flagSerieNumerica = 0;  // 1: serial bytes 6-9 are a number
  uint8_t flagTercero = 0;
  std::string nombre;             // at most 16 characters
  std::string textoSerie;         // 10 decimal digits, or the serial bytes
};
Identificacion decodificaIdentificacion(const RespuestaTrama& r);

// True when the answer names the same model id, firmware, second version and
// serial bytes.
bool mismaIdentificacion(const RespuestaTrama& r, uint32_t idModelo, uint32_t versionFirmware, uint32_t version2,
                         const uint8_t serie[12]);

// Model name of the catalogue; "NA" for a type code without a table or a
// model id beyond its table.
std::string nombreCatalogo(uint32_t tipoModulo, uint32_t idModelo);

// "HH.LL" text of a version word (high byte, point, low byte, decimal).
std::string textoVersion(uint32_t version);

struct Estado {
  uint8_t status = 0;            // byte 6
  uint8_t alarma = 0;            // byte 7
  uint8_t bytes[3] = {};         // bytes 8-10
  bool hayExtra = false;         // N > 5
  uint8_t extra = 0;             // byte 11
  bool hayPalabraAlarmas = false;  // N > 7
  uint16_t palabraAlarmas = 0;   // byte 12 low, byte 13 high
};
Estado decodificaEstado(const RespuestaTrama& r);

// Configuration fields; the letters are those of the send table.
struct Configuracion {
  uint32_t frecuenciaA = 0, symbolRateA = 0;
  uint32_t frecuenciaB = 0;
  uint8_t selectorB1 = 0, flagB2 = 0;
  uint32_t frecuenciaC = 0, symbolRateC = 0;
  uint8_t modulacionC = 0;
  uint32_t D = 0;
  uint32_t modoE = 0, E1 = 0, E2 = 0;
  uint32_t F = 0, G = 0, H = 0;
  uint32_t frecuenciaI = 0;
  uint32_t nivelJ = 0;
  uint32_t K = 0, L = 0, M = 0, N = 0, O = 0, P = 0;
  uint32_t Q = 0, R = 0, S = 0, T = 0;
  uint32_t U = 0, V = 0, W = 0;
  uint8_t X = 0;
  uint32_t Y = 0, Z = 0, AA = 0;
};

// Takes the configuration answer into `c`. Q, R and S are taken only with
// `extendida` (firmware 0x303 or later) and T only with an identification
// level above 3; otherwise they keep their values.
void decodificaConfiguracion(const RespuestaTrama& r, bool extendida, uint32_t nivelIdentificacion,
                             Configuracion& c);

// Modified flags: one per configuration field, one per order.
enum Marca : unsigned {
  mFrecuenciaA, mSymbolRateA, mFrecuenciaB, mSelectorB1, mFlagB2, mFrecuenciaC, mSymbolRateC, mModulacionC,
  mD, mModoE, mE1, mE2, mF, mG, mH, mFrecuenciaI, mNivelJ, mK, mL, mM, mN, mO, mP, mQ, mR, mS, mT,
  mU, mV, mW, mX, mY, mZ, mAA,
  mRespuestaAC, mBissSW, mBissID, mBissESW, mPidPPV, mOperadorPPV, mOrdenSintonia, mTransferenciaOSD,
  kNumMarcas
};
using Marcas = std::bitset<kNumMarcas>;

// One parameter request of the main path: its code and the flags of the
// fields it carries.
struct Parametro {
  uint8_t codigo;
  std::vector<Marca> campos;
};
// The configuration requests of the main path, in sending order (the three
// code 0x01 requests are the frequency groups A, B and C).
const std::vector<Parametro>& parametrosPrincipales();
// The short path: codes 0x08, 0x0B, 0x09, 0x0A with the field each carries.
const std::vector<Parametro>& parametrosCortos();

// Data bytes (code first; N = their count) of configuration request `p`.
std::vector<uint8_t> datosParametro(const Parametro& p, const Configuracion& c);

// Data bytes of the BISS request of `marca` (mBissSW, mBissID, mBissESW) from
// its key bytes (6, 7 or 8 used).
std::vector<uint8_t> datosBiss(Marca marca, const uint8_t* clave);
// Data bytes of the tuning-mode request from the 11-byte stored order.
std::vector<uint8_t> datosSintonia(const uint8_t orden[11]);
// Data bytes of the pay-per-view request.
std::vector<uint8_t> datosPPV(uint8_t activo, uint32_t pid, uint32_t operador);

// Percentage of a transfer: enviados x 100 / total, in 64 bits (the product
// overflows 32 bits for images above 42 MB); 100 for an empty payload.
uint32_t porcentajeTransferencia(uint64_t enviados, uint64_t total);

// Codes whose success does not call for the final store request 0x14.
bool cuentaParaGuardar(uint8_t codigo);

}  // namespace rvz620
}  // namespace norva_modules
