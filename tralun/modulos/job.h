// Model class of the JOB modules (type code 37), a read-only model: the
// module's alarms and configuration are published as JOB_8 .. JOB_17 and
// every queued change is refused.
#pragma once
#include <string>

#include "tralun/modulos/job_codec.h"
#include "tralun/modulos/modelo_directo.h"

namespace norva_modules {

class tJOB : public tModeloDirecto {
 public:
  tJOB(tPuertoTralun* puerto, int dirTralun, int idTipoModuloTralun);

  // The alarm answer is published as JOB_14 and JOB_15 (the state machine
  // reads the alarms of type 37 in place of the status).
  bool cargaAlarmas(mensaje* respuesta) override;
  // Status and configuration answers share a layout; only the
  // configuration is published.
  bool cargaEstado(mensaje* respuesta, sqlite* configDb) override;
  bool cargaConfiguracion(mensaje* respuesta) override;
  // Every change is refused (logged as unknown).
  bool cargaVariableModificadaPlugin(const std::string& nombre, const std::string& valor) override;
  // Sends nothing; asks for the configuration to be read again.
  int enviaParametrosModificados(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) override;

  const job::Valores& valores() const { return valores_; }

 protected:
  std::string nombreModelo(uint32_t indice) const override;

 private:
  job::Alarmas alarmas_;
  job::Valores valores_;
};

}  // namespace norva_modules
