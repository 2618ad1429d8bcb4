// Settings of the RF level controller from table configuracion, read at
// most once a minute, and the detector's identification written back
// (siglevelctl_firmlector, siglevelctl_modelolector), where the other
// programs read the unit model.
#pragma once
#include <cstdint>
#include <string>

#include "sigwatch/contexto.h"

namespace norva {

// "KRO-310" for model id 0, "KRO-330" for 2, "KRO-320" for any other.
const char* textoModeloUnidad(uint32_t idModelo);

// The siglevelctl_* keys. A detector whose identification failed (model
// text "ERR") leaves siglevelctl_modelolector as it is.
void leeConfig(tSigwatch& sw, const std::string& firmware, const std::string& modelo, uint32_t idModelo);

// The canalinfo_* keys of a "KRO-330" unit; true when a setting changed.
bool leeConfigCanalInfo(tSigwatch& sw, const std::string& modelo);

}  // namespace norva
