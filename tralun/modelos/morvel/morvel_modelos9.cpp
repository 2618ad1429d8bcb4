// The nine-series models of the transmodulator family: their variable
// tables, in the order in which each hook sets them.
#include "tralun/modelos/morvel/morvel_modelos.h"

namespace norva_modules {

namespace {

using H = tHookMorvel;
using C = tCampoMorvel;
using Tabla = std::vector<tVariableMorvel>;

void anyade(Tabla& t, const Tabla& mas) { t.insert(t.end(), mas.begin(), mas.end()); }

// Identification hook of every nine-series model.
const Tabla kIdentificacion = {
    {32, H::identificacion, C::nombreModulo, nullptr, false},
    {33, H::identificacion, C::textoFirmware, nullptr, false},
    {34, H::identificacion, C::byteIdentificacion, nullptr, false},
    {35, H::identificacion, C::textoFPGA, nullptr, false},
    {36, H::identificacion, C::textoHW, nullptr, false},
};

// NIT settings shared by every nine-series configuration hook, after the
// input-specific bytes.
const Tabla kNIT = {
    {48, H::configuracion, C::nid, "nid", true},
    {49, H::configuracion, C::textoNIT, nullptr, true},
    {50, H::configuracion, C::nitByte2, nullptr, true},
    {51, H::configuracion, C::nitByte3, nullptr, true},
};
const Tabla kNITFinal = {
    {82, H::configuracion, C::nivelSalida, nullptr, true},
    {83, H::configuracion, C::codigo, nullptr, true},
    {42, H::configuracion, C::tsid, "ts_id", true},
    {43, H::configuracion, C::onid, "on_id", true},
};

// Status hook: status bits, halved levels, status byte 4, then (`hw`) the
// hardware bit, the alarm bits 0 to 6 (7 with `bit7`), the extra status
// bytes, (`byte5`) status byte 5 and the detailed status.
Tabla estado(bool hw, bool bit6, bool bit7, bool byte5) {
  Tabla t = {
      {17, H::estado, C::bitEstado, "sync", false, 0},
      {18, H::estado, C::bitEstado, nullptr, false, 1},
      {19, H::estado, C::bitEstado, nullptr, false, 2},
      {20, H::estado, C::nivelMitad, nullptr, false, 0},
      {21, H::estado, C::nivelMitad, nullptr, false, 1},
      {22, H::estado, C::nivelMitad, nullptr, false, 2},
      {24, H::estado, C::estadoByte4, nullptr, false},
  };
  if (hw) t.push_back({81, H::estado, C::bitHw, nullptr, false, 0});
  for (int b = 0; b < 6; ++b) t.push_back({26 + b, H::estado, C::bitAlarma, nullptr, false, b});
  if (bit6) t.push_back({71, H::estado, C::bitAlarma, nullptr, false, 6});
  if (bit7) t.push_back({80, H::estado, C::bitAlarma, nullptr, false, 7});
  t.push_back({25, H::estado, C::estadoExtra, nullptr, false});
  if (byte5) {
    t.push_back({79, H::estado, C::estadoByte5, nullptr, false});
  } else {
    t.push_back({23, H::estado, C::estadoRed, nullptr, false});
  }
  t.push_back({52, H::estado, C::detallado, nullptr, false});
  return t;
}

// ZUB9 and QIN9 (`qin`: bandwidth and inversion bytes in place of the mode
// byte of input group 3, no published input symbol rate, no alias of the
// NIT mode, no alarm bit 6).
Tabla tablaSerieZUB9(bool qin) {
  Tabla t = {{45, H::nit, C::saltadoNIT, "skipped", false}};
  t.push_back({10, H::configuracion, C::frecEntrada, "fin", true});
  t.push_back({11, qin ? H::ninguno : H::configuracion, C::srEntrada, qin ? nullptr : "sratein", true});
  anyade(t, {
                {12, H::configuracion, C::frecSalida, "fout", true},
                {37, H::configuracion, C::srSalida, "srateout", true},
                {13, H::configuracion, C::byteE, nullptr, true},
                {14, H::configuracion, C::byteF, nullptr, true},
                {38, H::configuracion, C::byteG, nullptr, true},
                {15, H::configuracion, C::atenuacion, "atte", true},
                {16, H::configuracion, C::byteH, nullptr, true},
                {39, H::configuracion, C::nitByte1, nullptr, true},
                {41, H::configuracion, C::nitModo, qin ? nullptr : "modoNIT", true},
            });
  if (qin) {
    t.push_back({46, H::configuracion, C::byteB, nullptr, true});
    t.push_back({47, H::configuracion, C::byteC, nullptr, true});
  } else {
    t.push_back({46, H::configuracion, C::byteD, nullptr, true});
  }
  anyade(t, kNIT);
  anyade(t, kNITFinal);
  anyade(t, kIdentificacion);
  anyade(t, estado(false, !qin, false, false));
  return t;
}

// ZOX9 and WOL (`wol`: no input symbol rate, bandwidth and inversion bytes
// in place of the mode byte of input group 3 (the inversion byte shown
// only), output bytes taken but not shown).
Tabla tablaSerieZOX9(bool wol) {
  Tabla t = {{45, H::nit, C::saltadoNIT, "skipped", false}};
  t.push_back({10, H::configuracion, C::frecEntrada, "fin", true});
  if (!wol) t.push_back({11, H::configuracion, C::srEntrada, "sratein", true});
  anyade(t, {
                {12, H::configuracion, C::frecSalida, "fout", true},
                {38, H::configuracion, C::byteG, nullptr, true},
                {15, H::configuracion, C::atenuacion, "atte", true},
                {78, H::configuracion, C::ajustePotencia, nullptr, true},
                {16, H::configuracion, C::byteH, nullptr, true},
                {39, H::configuracion, C::nitByte1, nullptr, true},
                {41, H::configuracion, C::nitModo, "modoNIT", true},
            });
  if (wol) {
    t.push_back({46, H::configuracion, C::byteB, nullptr, true});
    t.push_back({47, H::configuracion, C::byteC, nullptr, false});
  } else {
    t.push_back({46, H::configuracion, C::byteD, nullptr, true});
  }
  anyade(t, kNIT);
  for (int i = 0; i < 8; ++i) t.push_back({61 + i, H::configuracion, C::tabla, nullptr, true, i});
  t.push_back({69, H::configuracion, C::tablaPalabra, nullptr, true});
  t.push_back({70, H::configuracion, C::tablaByte9, nullptr, true});
  // Output bytes 1, 3, 2 and 4: hardware flags 0, 2, 1 and the low nibble.
  const H salida = wol ? H::ninguno : H::configuracion;
  t.push_back({73, salida, C::salidaHw, nullptr, true, 0});
  t.push_back({74, salida, C::salidaHw, nullptr, true, 2});
  t.push_back({75, salida, C::salidaHw, nullptr, true, 1});
  t.push_back({76, salida, C::salidaHw, nullptr, true, 3});
  anyade(t, kNITFinal);
  anyade(t, kIdentificacion);
  anyade(t, estado(true, true, true, true));
  return t;
}

}  // namespace

const std::vector<tVariableMorvel>& tablaZUB9() {
  static const Tabla t = tablaSerieZUB9(false);
  return t;
}
const std::vector<tVariableMorvel>& tablaQIN9() {
  static const Tabla t = tablaSerieZUB9(true);
  return t;
}
const std::vector<tVariableMorvel>& tablaZOX9() {
  static const Tabla t = tablaSerieZOX9(false);
  return t;
}
const std::vector<tVariableMorvel>& tablaWOL() {
  static const Tabla t = tablaSerieZOX9(true);
  return t;
}

tZUB9::tZUB9(tPuertoTralun* p, int d, int t)
    : tModeloMorvel(p, d, t, "ZUB9_", tablaZUB9(), true, kEspecialTransItems | kEspecialAccionesTS | kEspecialAccCondXml) {}
tQIN9::tQIN9(tPuertoTralun* p, int d, int t)
    : tModeloMorvel(p, d, t, "QIN9_", tablaQIN9(), true, kEspecialTransItems | kEspecialAccionesTS) {}
tZOX9::tZOX9(tPuertoTralun* p, int d, int t)
    : tModeloMorvel(p, d, t, "ZOX9_", tablaZOX9(), true,
                    kEspecialTransItems | kEspecialAccionesTS | kEspecialMapaCanales | kEspecialAccCondXml) {}
tWOL::tWOL(tPuertoTralun* p, int d, int t)
    : tModeloMorvel(p, d, t, "WOL_", tablaWOL(), true,
                    kEspecialTransItems | kEspecialAccionesTS | kEspecialMapaCanales) {}

}  // namespace norva_modules
