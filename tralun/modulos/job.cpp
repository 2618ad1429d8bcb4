/*
 * Model class of the JOB modules. Identification and the soft reset go through tModeloDirecto with
 * job::kCodigoResetSoft and JOB_16/JOB_17. Status and configuration answers are both decoded into
 * valores_, but only the configuration answer is published.
 */
#include "tralun/modulos/job.h"

namespace norva_modules {

tJOB::tJOB(tPuertoTralun* puertoBus, int dir, int idTipo)
    : tModeloDirecto(puertoBus, dir, idTipo, job::kCodigoResetSoft, "JOB_16", "JOB_17") {}

std::string tJOB::nombreModelo(uint32_t indice) const { return job::nombreModelo(indice); }

// The result of empiezaEnvio is not checked; 1 is returned whatever it did.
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
  // Both valorC and valorC2 are published even though one answer fills only one of them, so the
  // other keeps its earlier value.
  publica({{"JOB_8", valores_.canal, "fout"}, {"JOB_9", valores_.valorB}, {"JOB_10", valores_.valorC},
           {"JOB_11", valores_.valorC2}, {"JOB_12", valores_.valorE}, {"JOB_13", valores_.modoD}});
  return true;
}

bool tJOB::cargaAlarmas(mensaje* respuesta) {
  alarmas_ = job::decodificaAlarmas(RespuestaTrama(respuesta->bytes));
  publica({{"JOB_14", alarmas_.byte1}, {"JOB_15", alarmas_.byte2}});
  return true;
}

}  // namespace norva_modules
