// Frame types and command codes of the module bus: the simulated modules use
// the daemon's own table (tralun/modulos/codigos_bus.h), so both sides name
// every code once. The frame encoder and decoder stay apart (frame.h).
#pragma once
#include "tralun/modulos/codigos_bus.h"

namespace rack {
namespace codes = norva_modules::bus;
}  // namespace rack
