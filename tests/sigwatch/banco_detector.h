// A simulated RF detector on the line "/dev/rfdetector" of a temporary root,
// with a fake clock that drives the line's waits and the program's sleeps.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "quiet_stdout.h"
#include "rack/rack_clock.h"
#include "rack/sim_rack.h"
#include "rfdetector/detector_module.h"
#include "sigwatch/detector_rf.h"
#include "temp_root.h"

namespace banco {

class Detector : public ::testing::Test {
 protected:
  Detector() : detector_(std::make_shared<rfdetector::DetectorModule>()) {
    rack_.setBroadcastModule(detector_);
    rack_.start();
    EXPECT_EQ(::symlink(rack_.slavePath().c_str(), root_.path("/dev/rfdetector").c_str()), 0);
    reloj_.emplace(rack_);
  }
  ~Detector() override { reloj_.reset(); }

  // init() of `d` on the line, its opening lines swallowed.
  bool abre(norva::tDetectorRF& d) {
    bool ok = false;
    testsupport::quietStdout([&] { ok = d.init("/dev/rfdetector"); });
    rack_.settle();
    return ok;
  }
  void silencio(bool on) {
    if (on) {
      rack::Fault f;
      f.silent = true;
      rack_.setFault(rack::kBroadcast, f);
    } else {
      rack_.clearFaults();
    }
  }

  testsupport::TempRoot root_;
  rack::SimRack rack_;
  std::shared_ptr<rfdetector::DetectorModule> detector_;
  std::optional<rack::RackClock> reloj_;
};

}  // namespace banco
