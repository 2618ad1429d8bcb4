// Parameter send of the Rvz620 family: one type-3 request per flagged
// parameter code, in a fixed order, then the store request 0x14.
//
// Short path: when level, or values K, L or M are flagged, only codes 0x08,
// 0x0B, 0x09, 0x0A go out. Main path otherwise: the configuration requests,
// the staged CI answer (0x16, up to 4 tries), the BISS keys (0x19), the
// pay-per-view PID and operator (0x23), the tuning mode (0x22) and the OSD
// data transfer. The first failed request stops every later one; the flags
// of an attempted request are cleared whatever its result, the flags of the
// requests not attempted stay for the next send.
#include <algorithm>
#include <cstdio>

#include "sys/log.h"
#include "tralun/modelos/rvz620/rvz620.h"

namespace norva_modules {

using rvz620::Marca;

namespace {

constexpr uint8_t kCodigoGuardar = 0x14;
constexpr uint8_t kCodigoRespuestaAC = 0x16;
constexpr int kIntentosRespuestaAC = 4;

// Key bytes of a BISS digit buffer, two hexadecimal characters per byte.
void bytesClave(const char* digitos, size_t n, uint8_t* clave) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char par[2] = {(unsigned char)digitos[2 * i], (unsigned char)digitos[2 * i + 1]};
    clave[i] = ascii_hex_tralun(par);
  }
}

}  // namespace

bool tRvz620::enviaPeticionParametro(const std::vector<uint8_t>& datos, mensaje& respuesta) {
  mensaje peticion{};
  peticion[IND_DIRECCION_MENSAJE] = uint8_t(dirTralun >> 16);
  peticion[IND_DIRECCION_MENSAJE + 1] = uint8_t(dirTralun >> 8);
  peticion[IND_DIRECCION_MENSAJE + 2] = uint8_t(dirTralun);
  peticion[IND_LONGITUD_MENSAJE] = uint8_t(datos.size());
  for (size_t i = 0; i < datos.size() && i < 255; ++i) peticion[IND_DATOS_MENSAJE + i] = datos[i];
  peticion[IND_TIPO_MENSAJE] = 3;
  peticion[IND_SECUENCIA_MENSAJE] = 0;
  respuesta = mensaje{};
  const int r = TxRx_mensaje_tralun(puerto, &peticion, &respuesta, 2000, 3, 1, 0, &modoCrc);
  return r == RES_OK_TRALUN && respuesta[IND_DATOS_MENSAJE] == datos[0];
}

int tRvz620::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  if (!hayModificaciones) return 1;
  configuracionPendiente = true;
  setStatus(kEstadoLeeEstado);

  bool fallo = false;        // a request of this call failed: nothing more goes out
  bool paraGuardar = false;  // a request that calls for the store request succeeded
  bool enviado = false;
  bool ultimo = true;        // result of the last request sent
  mensaje rx{};
  const auto envia = [&](const std::vector<uint8_t>& datos, bool cuenta) {
    const bool ok = enviaPeticionParametro(datos, rx);
    enviado = true;
    ultimo = ok;
    if (!ok) fallo = true;
    if (ok && cuenta) paraGuardar = true;
    return ok;
  };
  const auto marcada = [&](const rvz620::Parametro& p) {
    for (Marca m : p.campos)
      if (marcas.test(m)) return true;
    return false;
  };
  const auto borra = [&](const rvz620::Parametro& p) {
    for (Marca m : p.campos) marcas.reset(m);
  };

  bool corto = false;
  for (const rvz620::Parametro& p : rvz620::parametrosCortos()) corto = corto || marcada(p);

  if (corto) {
    for (const rvz620::Parametro& p : rvz620::parametrosCortos()) {
      if (fallo || !marcada(p)) continue;
      envia(rvz620::datosParametro(p, configuracion), true);
      borra(p);
    }
  } else {
    for (const rvz620::Parametro& p : rvz620::parametrosPrincipales()) {
      if (fallo || !marcada(p)) continue;
      const bool ok = envia(rvz620::datosParametro(p, configuracion), rvz620::cuentaParaGuardar(p.codigo));
      if (ok && p.codigo == 0x01) infoProgramaPendiente = true;
      borra(p);
    }

    if (!fallo && marcas.test(rvz620::mRespuestaAC)) {
      const uint32_t n = std::min<uint32_t>(longitudRespuestaAC, 254);
      std::vector<uint8_t> d(1 + n);
      d[0] = kCodigoRespuestaAC;
      std::copy(respuestaAC, respuestaAC + n, d.begin() + 1);
      fallo = true;
      for (int i = 0; i < kIntentosRespuestaAC && fallo; ++i) {
        fallo = false;
        envia(d, false);
      }
      marcas.reset(rvz620::mRespuestaAC);
    }

    struct Biss {
      Marca marca;
      const char* variable;
      const char* digitos;
      size_t bytes;
      Marca tambien;  // the other flag the attempt clears
      const std::string* texto;
    };
    const Biss biss[] = {
        {rvz620::mBissSW, "BISS_SW", digitosBissSW, 6, rvz620::mBissESW, &textoBissSW},
        {rvz620::mBissID, "BISS_ID", digitosBissID, 7, rvz620::mBissSW, &textoBissID},
        {rvz620::mBissESW, "BISS_ESW", digitosBissESW, 8, rvz620::mBissSW, &textoBissESW},
    };
    for (const Biss& b : biss) {
      if (fallo || !marcas.test(b.marca) || !biSSEnviable(b.marca)) continue;
      uint8_t clave[8] = {};
      bytesClave(b.digitos, b.bytes, clave);
      if (envia(rvz620::datosBiss(b.marca, clave), true)) setValorVariable(b.variable, *b.texto);
      marcas.reset(b.marca);
      marcas.reset(b.tambien);
    }

    if (!fallo && (marcas.test(rvz620::mPidPPV) || marcas.test(rvz620::mOperadorPPV))) {
      if (envia(rvz620::datosPPV(ppvActivo, pidPPV, operadorPPV), false)) {
        setValorVariable("PID_PPV_D+", textoPidPPV);
        setValorVariable("OPERADOR_PPV_D+", textoOperadorPPV);
      }
      marcas.reset(rvz620::mPidPPV);
      marcas.reset(rvz620::mOperadorPPV);
    }

    if (!fallo && marcas.test(rvz620::mOrdenSintonia)) {
      if (envia(rvz620::datosSintonia(ordenSintonia), true)) aplicaRespuestaSintonia(rx);
      marcas.reset(rvz620::mOrdenSintonia);
    }

    if (!fallo && marcas.test(rvz620::mTransferenciaOSD)) {
      const bool ok = transferenciaOSD(puerto, ficheroOSD.datos(), ficheroOSD.longitud()) == 1;
      enviado = true;
      ultimo = ok;
      if (ok)
        setValorVariable("OSD_DATA", textoOSD);
      else
        fallo = true;
      marcas.reset(rvz620::mTransferenciaOSD);
    }
  }

  // Nothing that could go out now is left: the modified flag of the family
  // comes down (a BISS key waiting for its mode keeps its own flag).
  bool queda = false;
  for (unsigned m = 0; m < rvz620::kNumMarcas; ++m)
    if (marcas.test(m) && biSSEnviable(Marca(m))) queda = true;
  hayModificacionesModelo = queda;

  if (paraGuardar) {
    mensaje r{};
    return enviaPeticionParametro({kCodigoGuardar}, r) ? 1 : 0;
  }
  // Nothing sent (a change equal to the field, a key skipped for its mode):
  // done.
  return !enviado || ultimo ? 1 : 0;
}

void tRvz620::aplicaRespuestaSintonia(const mensaje& rx) {
  const uint8_t m = ordenSintonia[0];
  const uint8_t respuesta = RespuestaTrama(rx.bytes).byte(7);
  peticionEspecial = true;
  infoProgramaPendiente = true;
  const uint8_t par[2] = {m, respuesta};
  setValorVariable("RVZ_SINTRX", par, 2);
  if (respuesta == 0) {
    if (m == 2 || m == 3) setValorVariable("OSD_DATA", "0");
  } else if (m >= 1 && m <= 3) {
    const std::string dir = std::to_string(dirTralun);
    const std::string texto =
        m == 1 ? "Error Activando Modo Sint. OSD modulo " + dir + ". No hay informacion OSD"
        : m == 2 ? "Error Activando Modo Sint. Servicio DVB modulo " + dir + ":" + char(respuesta)
                 : "Error Activando Modo Sint. PIDS modulo " + dir + ":" + char(respuesta);
    sys::log(LOG_ERR, "enviaParametrosModificados", texto);
  } else {
    return;
  }
  modoPPVOSD = m;
  setValorVariable("RVZ_M_SINT", textoModoSint);
}

}  // namespace norva_modules
