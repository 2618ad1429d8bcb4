#include "tralun/modulos/job.h"

namespace norva_modules {

namespace {
constexpr int kCodigoResetSoft = 9;
}  // namespace

tJOB::tJOB(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModeloDirecto(puertoBus, dir, idTipo, kCodigoResetSoft, "JOB_16", "JOB_17") {}

tJOB::~tJOB() = default;

std::string tJOB::nombreModelo(uint32_t indice) const { return job::nombreModelo(indice); }

int tJOB::enviaParametrosModificados(tCabecera*, sqlite*, sqlite*) {
  empiezaEnvio();
  return 1;
}

bool tJOB::cargaVariableModificadaPlugin(const std::string& nombre, const std::string&) {
  logVariableDesconocida(nombre);
  return false;
}

bool tJOB::cargaEstado(mensaje* respuesta, sqlite*) {
  job::decodificaValores(RespuestaTrama(respuesta->bytes), valores_);
  return true;
}

bool tJOB::cargaConfiguracion(mensaje* respuesta) {
  configuracionPendiente = false;
  job::decodificaValores(RespuestaTrama(respuesta->bytes), valores_);
  setValorVariable("JOB_8", static_cast<unsigned long>(valores_.canal), "fout");
  setValorVariable("JOB_9", static_cast<unsigned long>(valores_.valorB));
  setValorVariable("JOB_10", static_cast<unsigned long>(valores_.valorC));
  setValorVariable("JOB_11", static_cast<unsigned long>(valores_.valorC2));
  setValorVariable("JOB_12", static_cast<unsigned long>(valores_.valorE));
  setValorVariable("JOB_13", static_cast<unsigned long>(valores_.modoD));
  return true;
}

bool tJOB::cargaAlarmas(mensaje* respuesta) {
  alarmas_ = job::decodificaAlarmas(RespuestaTrama(respuesta->bytes));
  setValorVariable("JOB_14", static_cast<unsigned long>(alarmas_.byte1));
  setValorVariable("JOB_15", static_cast<unsigned long>(alarmas_.byte2));
  return true;
}

}  // namespace norva_modules
