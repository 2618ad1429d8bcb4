// CI dialogue of the Rvz620 family: popup lists and CI screens filed into
// module variables, the user's staged answer sent and the next screen read,
// and the CI menu file.
//
// A session (modoSesionCI 1 or 2) ends when the module shows its final
// screen or 60 s after the answer was staged; the module then goes back to
// its pay-per-view notices in the special state.
#include <algorithm>
#include <iterator>

#include "sys/clock.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "tralun/modelos/rvz620/rvz620.h"
#include "tralun/modelos/rvz620/rvz620_ci_codec.h"
#include "tralun/si/archivo_si.h"

namespace norva_modules {

namespace {

constexpr const char* kFicheroCI = "/tmp/ucontrol/xml/ci.xml";
constexpr long kCaducidadSesionCI = 60;
constexpr int kIntentosPantalla = 3;
constexpr unsigned kPausaPantallaSegundos = 10;

}  // namespace

bool tRvz620::cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) {
  const unsigned int cuenta = std::min(tam, kTamBufferInformacion);
  struct Popup {
    int tipo;
    std::vector<std::string>* lista;
    size_t capacidad;
    const char* variable;
    bool* limpia;
    bool* activa;
  };
  const Popup popups[] = {
      {rvz620::kInfoProgramas, &listaProgramas, kMaxProgramas, "POPUP_PROGRAMAS", &infoProgramaPendiente,
       &infoAudiosPendiente},
      {rvz620::kInfoAudios, &listaAudios, kMaxAudios, "POPUP_AUDIO_CANAL", &infoAudiosPendiente,
       &infoSubtitulosPendiente},
      {rvz620::kInfoSubtitulos, &listaSubtitulos, kMaxSubtitulos, "POPUP_SUBTITULOS", &infoSubtitulosPendiente,
       &infoAutoIdiomaPendiente},
      {rvz620::kInfoIdiomas, &listaIdiomas, kMaxIdiomas, "POPUP_AUTO_LANGUAGE", &infoAutoIdiomaPendiente, nullptr},
  };
  for (const Popup& p : popups) {
    if (p.tipo != (tipo & 0xFF)) continue;
    *p.lista = rvz620::leeListaPopup(buffer, cuenta, p.capacidad);
    *p.limpia = false;
    if (p.activa != nullptr) *p.activa = true;
    publicaLista(*p.lista, p.variable);
    return true;
  }
  if ((tipo & 0xFF) == rvz620::kInfoPantallaAC || (tipo & 0xFF) == rvz620::kInfoPantallaACXml) {
    archivaPantallaAC(tipo & 0xFF, buffer, cuenta);
    return true;
  }
  return false;
}

void tRvz620::archivaPantallaAC(int tipo, const unsigned char* datos, unsigned int cuenta) {
  rvz620::PantallaCI p = rvz620::leePantallaCI(datos, cuenta, kMaxPantallaAC);
  estadoPantallaAC = p.estado;
  pantallaAC = std::move(p.entradas);
  const bool xml = tipo == rvz620::kInfoPantallaACXml;
  const char* pantalla = xml ? "PANT_ACC_COND_XML" : "PANT_ACC_COND";
  const char* orden = xml ? "ACC_COND_XML" : "ACC_COND";
  if (estadoPantallaAC == rvz620::kPantallaFinSesion) {
    setValorVariable(pantalla, "END SESSION");
    setValorVariable(orden, ultimaOrdenAC);
    if (xml) escribeFicheroCI(0, "", "");
    // The module closed the dialogue: the session ends here.
    modoSesionCI = 0;
    return;
  }
  publicaLista(pantallaAC, pantalla);
  setValorVariable(orden, ultimaOrdenAC);
  if (!xml) return;
  const rvz620::PantallaXml x = rvz620::dividePantallaXml(pantallaAC);
  escribeFicheroCI(x.tipo, x.contador, x.cuerpo);
}

void tRvz620::escribeFicheroCI(int tipo, const std::string& contador, const std::string& cuerpo) {
  // The shared escaping first, then what it leaves: bare '<' and '>', a
  // counter with markup, control bytes. The variables keep the screen as
  // received.
  const std::string texto = rvz620::textoFicheroCI(tipo, rvz620::completaEscapeXml(escapaXML(contador)),
                                                   rvz620::completaEscapeXml(escapaXML(cuerpo)));
  // Through a temporary file renamed over the old one: a reader never sees
  // half a file and a link planted at the path is replaced, not followed.
  // A file that cannot be written is skipped without a message.
  escribeFicheroSI(sys::path(kFicheroCI), reinterpret_cast<const uint8_t*>(texto.data()), texto.size());
}

int tRvz620::enviaSiguienteMensaje_especialTipoModulo(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) {
  if (modoSesionCI == 1 || modoSesionCI == 2) return pasoSesionCI(owner, moduloDb, configDb);
  return pasoSinSesion(puerto);
}

int tRvz620::pasoSesionCI(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) {
  if (horaOrdenAC.pasaronMasDe(kCaducidadSesionCI)) {
    setStatus(kEstadoLeeEstado);
    // The user left the dialogue: the session ends, so the module's own
    // notices are served again in the special state, and an answer not sent
    // by now never goes out outside its session.
    modoSesionCI = 0;
    marcas.reset(rvz620::mRespuestaAC);
    return 1;
  }
  if (!marcas.test(rvz620::mRespuestaAC)) return 1;
  enviaParametrosModificados(owner, moduloDb, configDb);
  const bool xml = modoSesionCI == 2;
  const int tipo = xml ? rvz620::kInfoPantallaACXml : rvz620::kInfoPantallaAC;
  for (int i = 0; i < kIntentosPantalla; ++i) {
    if (leeYProcesaInformacion(puerto, tipo) == 1) {
      guardaModulo(moduloDb);
      return 1;
    }
    if (xml) {
      setValorVariable("PANT_ACC_COND_XML", "MODULE NOT DETECTED");
      escribeFicheroCI(0, "", "");
      setValorVariable("ACC_COND_XML", ultimaOrdenAC);
    } else {
      setValorVariable("PANT_ACC_COND", "MODULE NOT DETECTED");
      setValorVariable("ACC_COND", ultimaOrdenAC);
    }
    sys::log(LOG_ERR, "enviaSiguienteMensaje_especialTipoModulo",
             std::string(xml ? "ERROR asking TRANSFERENCIA_PANTALLA_xml to module "
                             : "ERROR asking TRANSFERENCIA_PANTALLA to module ") +
                 std::to_string(dirTralun));
    sys::sleepSeconds(kPausaPantallaSegundos);
  }
  return 0;
}

bool tRvz620::recibidaOrdenAccesoCondicional(const std::string& orden, bool xml) {
  ultimaOrdenAC = orden;
  std::vector<uint8_t> r;
  if (!rvz620::respuestaAccesoCondicional(orden, r)) {
    sys::log(LOG_ERR, "recibidaOrdenAccesoCondicional",
             std::string("Tipo Orden Acceso Condicional desconocido: ") + (orden.empty() ? "" : orden.substr(0, 1)));
    return false;
  }
  std::fill(std::begin(respuestaAC), std::end(respuestaAC), 0);
  std::copy(r.begin(), r.end(), respuestaAC);
  longitudRespuestaAC = uint32_t(r.size());
  horaOrdenAC.marca();
  setStatus(kEstadoEspecial);
  modoSesionCI = xml ? 2 : 1;
  marcaModificado(rvz620::mRespuestaAC);
  return true;
}

}  // namespace norva_modules
