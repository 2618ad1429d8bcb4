/*
 * JobModule answers status with its configuration bytes, frame bytes 6..12, initially 0x00, 30, 0,
 * 0, 60, 0, 0. It accepts only the soft-reset code with no value bytes.
 */
#include "rack/models/job_module.h"

namespace rack {
namespace models {

JobModule::JobModule(uint32_t address, uint16_t modelIndex, uint16_t firmware)
    : NamedModule(address, uint8_t(norva_modules::job::kTipoModulo), modelIndex, firmware, {0x00, 30, 0, 0, 60, 0, 0}) {
  static_assert(kLastByte - kFirstConfigByte + 1 == 7, "frame bytes 6..12");
}

std::vector<uint8_t> JobModule::status() const { return configBytes(); }

bool JobModule::apply(const std::vector<uint8_t>& data) { return data.size() == 1 && data[0] == norva_modules::job::kCodigoResetSoft; }

}  // namespace models
}  // namespace rack
