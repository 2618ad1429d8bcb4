// Faults of a running rack set from text: simrack's control file, which a
// test (or a person) rewrites while the rack runs.
//
//   clear                         no fault, line up (also what an empty text means)
//   line down | line up           the line goes away / comes back
//   pull ADDRESS                  the module is out of the rack (a text without
//                                 the line puts it back as it was)
//   swap ADDRESS                  the rack's spare of another model for that
//                                 address stands there instead (a text without
//                                 the line puts the first module back)
//   fault ADDRESS|all OPTION...   a fault for one module, or for every module
//                                 without one of its own
//     silent                      no answer frame
//     delay=MS                    answer MS milliseconds late
//     truncate=OFFSET[:COUNT]     leave COUNT bytes (1) out from wire offset OFFSET
//     corrupt=OFFSET[:MASK]       XOR MASK (0xFF) into the byte at wire OFFSET
//     sequence                    answer with the next sequence number
//     address=ADDRESS             answer frames carry ADDRESS (a wrong address)
//     times=N                     only the next N requests
// One command per line; '#' starts a comment; numbers are decimal or 0x hex.
// The whole text is applied from a clean rack: the faults it names and no
// others.
#pragma once
#include <string>
#include <vector>

#include "rack/fault.h"

namespace rack {

class SimRack;

struct ControlCommand {
  enum class Kind { Clear, LineDown, LineUp, FaultFor, FaultForAll, Pull, Swap } kind = Kind::Clear;
  uint32_t address = 0;
  Fault fault;
};

// The commands of `text`; false with `error` ("line N: ...") on the first bad line.
bool parseControl(const std::string& text, std::vector<ControlCommand>& commands, std::string& error);

// Clears the rack's faults, brings the line up, puts pulled and swapped modules back,
// then applies `commands`.
void applyControl(SimRack& rack, const std::vector<ControlCommand>& commands);

}  // namespace rack
