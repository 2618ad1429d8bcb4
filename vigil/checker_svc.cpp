/*
 * Watches the output services for changes announced by channel-mapping notices. doCheck holds a
 * critical verdict until its alarm is recovered. Otherwise it reads the notice table, empties it,
 * and lets compara read ServiciosSalida into a map keyed by SID and compare that map with
 * serviciosPrevios, the last set that differed. ultimoEstado carries the verdict from one check to
 * the next and decides whether the notices are consulted at all.
 */
#include "vigil/checker_svc.h"

#include <string>

#include "db/tOrdenEnvioTrapChannelMapping.h"
#include "db/tServiciosSalida.h"
#include "sys/log.h"
#include "vigil/lectura_filas.h"

namespace norva {

using norvadb::tOrdenEnvioTrapChannelMapping;
using norvadb::tServiciosSalida;

namespace {

// Both maps are ordered by key, so walking them in step compares matching entries pairwise; the
// SID is checked through the key itself.
bool iguales(const std::map<uint32_t, tcheckersvc::tServicioSalida>& a,
             const std::map<uint32_t, tcheckersvc::tServicioSalida>& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.fk_identificadorOSID != j->second.fk_identificadorOSID ||
        i->second.LCN != j->second.LCN || i->second.Status != j->second.Status)
      return false;
  }
  return true;
}

std::string sinSigno(long v) { return std::to_string(uint32_t(v)); }

}  // namespace

int tcheckersvc::doCheck() {
  if (ultimoEstado == CHECK_CRITICAL) {
    // An unread table is no recovery: the verdict is held.
    if (ultimaAlarmaRecuperada("svc") == 1) ultimoEstado = CHECK_OK;
    return ultimoEstado;
  }
  bool leido = false;
  auto* avisos = tOrdenEnvioTrapChannelMapping::selecciona(dbModulos_, leido, "");
  const bool hayAvisos = !avisos->empty();
  tOrdenEnvioTrapChannelMapping::liberaVector(avisos);
  // Unread notices are no answer that nothing changed; after an unknown
  // result the table is emptied and compared whatever the read gave.
  if (!leido && ultimoEstado != CHECK_UNKNOWN) return sinLectura("ordenEnvioTrapChannelMapping");
  // After an unknown result the notices are not consulted: the table is emptied and compared
  // anyway, which retries a deleteAll that failed.
  if (!hayAvisos && ultimoEstado != CHECK_UNKNOWN) {
    ultimoEstado = CHECK_OK;
    return ultimoEstado;
  }
  // The notices are emptied before the comparison; if that fails, the comparison waits and the
  // unknown state makes the next check retry.
  if (!tOrdenEnvioTrapChannelMapping::deleteAll(dbModulos_)) {
    logCheck(LOG_ERR, "Error borrando las ordenes de channel mapping de la base de datos");
    ultimoEstado = CHECK_UNKNOWN;
    return ultimoEstado;
  }
  ultimoEstado = compara();
  return ultimoEstado;
}

int tcheckersvc::compara() {
  auto* filas = tServiciosSalida::doSelect(dbModulos_, " ORDER BY %q", "LCN");
  if (filas->empty()) {
    logCheck(LOG_ERR, "Error, there aren't services at the output");
    tServiciosSalida::liberaVector(filas);
    valor = "NA";
    return CHECK_UNKNOWN;
  }
  std::map<uint32_t, tServicioSalida> nuevos;
  for (const tServiciosSalida* f : *filas) {
    const tServicioSalida s{int32_t(numeroCelda(f->LCN, "ServiciosSalida.LCN")), int32_t(numeroCelda(f->fk_identificadorOSID, "ServiciosSalida.fk_identificadorOSID")),
                            int32_t(numeroCelda(f->SID, "ServiciosSalida.SID")), uint8_t(numeroCelda(f->Status, "ServiciosSalida.Status") & 0xFF)};
    // Rows with the same SID collapse into one map entry, and the later one in LCN order wins,
    // while the texts below still list every row.
    nuevos[uint32_t(s.SID)] = s;
  }
  if (iguales(nuevos, serviciosPrevios)) {
    tServiciosSalida::liberaVector(filas);
    valor = "OK";
    valorSNMP = "OK";
    return CHECK_OK;
  }
  // The new set replaces the reference only when a difference is found, so the next comparison is
  // made against it.
  serviciosPrevios = std::move(nuevos);
  std::string a = "SID/status: ";
  std::string b = "(" + std::to_string(filas->size()) + ") ";
  for (const tServiciosSalida* f : *filas) {
    const std::string osid = sinSigno(numeroCelda(f->fk_identificadorOSID, "ServiciosSalida.fk_identificadorOSID"));
    const std::string status = sinSigno(numeroCelda(f->Status, "ServiciosSalida.Status"));
    const std::string sid = sinSigno(numeroCelda(f->SID, "ServiciosSalida.SID"));
    const std::string lcn = sinSigno(numeroCelda(f->LCN, "ServiciosSalida.LCN"));
    a += osid + "/" + status + "/" + sid + "/" + lcn + " ";
    b += osid + ":" + status + ":" + sid + ":" + lcn + " ";
  }
  tServiciosSalida::liberaVector(filas);
  valorSNMP = b;
  valor = a;
  return CHECK_CRITICAL;
}

}  // namespace norva
