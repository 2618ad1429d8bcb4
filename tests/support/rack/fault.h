// Misbehaviour of the simulated rack when it answers a request.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace rack {

struct Fault {
  bool silent = false;              // send no answer frame (garbage and flood still go out)
  int delayMs = 0;                  // wait this long before sending anything
  bool delayOwnOnly = false;        // the delay holds back only this answer, and the rack answers
                                    // other requests meanwhile (a slow module, not a stalled rack)
  std::vector<uint8_t> garbage;     // bytes sent before everything else
  int floodAddressAssign = 0;       // address-assignment frames (type 3, data 0x87) before the answer
  uint32_t floodAddress = 0;        // address carried by those frames
  bool wrongSequence = false;       // answer with the next sequence number
  int corruptOffset = -1;           // wire offset in each answer frame whose byte is changed
  uint8_t corruptMask = 0xFF;       // XORed into that byte
  int dropOffset = -1;              // wire offset in each answer frame from which bytes are left out
  int dropCount = 1;                // how many bytes are left out there
  std::optional<uint32_t> answerAddress;  // answer frames carry this address instead of their own
  int times = -1;                   // number of requests affected; -1 for every one
};

}  // namespace rack
