// A simulated RF detector, alone on its line and answering at the broadcast
// address like a bus module (host it in a rack::SimRack with
// setBroadcastModule, so the rack's line, faults and clock serve it).
//
// Frame type 4: identification (model id, firmware word, eight characters
// of model text); type 0: status (state, alarms, five 16-bit readings);
// type 1: parameters (no data); type 3: input settings (sub-command 1),
// output settings (2) and unit model (4), each acknowledged by echoing the
// sub-command. The levels come from a level source given the measuring
// frequency, channel kind and input last set; a frequency the source does
// not know reads as no carrier (alarm bit 0x01, levels 0).
//
// Misbehaviour on request: short answers (status of 6 bytes,
// identification of 8), answers of the wrong frame type, alarm bits, and
// silence through the rack's faults at address FF FF FF.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rack/module.h"

namespace rfdetector {

// Raw readings of one frequency (level units: hundredths of a dBuV).
struct Levels {
  uint16_t loopVoltage = 1500;  // microvolts
  uint16_t rfVoltage = 1500;
  uint16_t loopLevel = 6000;
  uint16_t rfLevel = 6000;
};

// Frequency, channel kind, input -> levels; nullopt: no carrier there.
using LevelSource = std::function<std::optional<Levels>(uint32_t frequency, int kind, int input)>;

class DetectorModule : public rack::Module {
 public:
  DetectorModule();

  void setIdentification(uint16_t modelId, uint16_t firmware, const std::string& modelText);
  void setLevelSource(LevelSource source);
  void setTemperature(uint16_t halfDegrees);
  void setState(uint8_t state, uint8_t alarms);
  void setShortAnswers(bool on);
  void setWrongType(bool on);

  // What the controller set last.
  struct Input {
    uint32_t frequency = 0;
    int kind = -1, input = -1;
  };
  Input input() const;
  std::vector<uint8_t> outputSettings() const;  // data of the last sub-command 2
  int unitModel() const;                        // -1 until set
  // Every request, oldest first.
  std::vector<rack::Frame> requests() const;
  size_t statusReads() const;

  std::vector<rack::Frame> answer(const rack::Frame& request) override;

 private:
  std::vector<uint8_t> status() const;
  std::vector<uint8_t> identification() const;

  uint16_t modelId_ = 1, firmware_ = 0x0102;
  std::string modelText_ = "KRO-320";
  LevelSource source_;
  uint16_t temperature_ = 80;
  uint8_t state_ = 0x4F, alarms_ = 0;
  bool short_ = false, wrongType_ = false;
  Input input_;
  std::vector<uint8_t> output_;
  int model_ = -1;
  std::vector<rack::Frame> requests_;
  size_t statusReads_ = 0;
};

}  // namespace rfdetector
