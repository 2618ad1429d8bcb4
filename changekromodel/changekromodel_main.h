// The unit model tool: writes the unit model (0 KRO-310, 1 KRO-320,
// 2 KRO-330) into the RF detector on "/dev/rfdetector".
#pragma once

namespace norva {

// main() of changekromodel: 0 after the model was sent (or the usage or the
// version), 1 when the detector cannot be opened or the model order fails,
// and after a range error.
int ejecutaChangekromodel(int argc, char** argv);

}  // namespace norva
