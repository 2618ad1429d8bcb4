// A bus port opened on the line of a simulated rack, with the library's
// state reset for each test.
#pragma once
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "libtralun/tralun.h"
#include "puerto_en_rack.h"
#include "rack/sim_rack.h"

namespace bustest {

// Per-byte timeout of the tests, short so that silent modules cost little.
constexpr int kTimeoutMs = 100;

inline void resetLibrary() {
  set_pcap_logfile(nullptr);
  set_debug_nfis_tralun(0);
  set_debug_nen_tralun(0);
  set_debug_int_tralun(0);
  set_debug_tralun(static_cast<tralun_debug_levels>(-1));  // link and request-answer off
  testing::internal::CaptureStdout();
  initStats_tralun(0, 1);
  testing::internal::GetCapturedStdout();
}

// A request record: address, frame type, sequence and data.
inline mensaje peticion(uint32_t address, uint8_t type, uint8_t seq, const std::vector<uint8_t>& data) {
  mensaje m{};
  m[IND_DIRECCION_MENSAJE] = uint8_t(address >> 16);
  m[IND_DIRECCION_MENSAJE + 1] = uint8_t(address >> 8);
  m[IND_DIRECCION_MENSAJE + 2] = uint8_t(address);
  m[IND_LONGITUD_MENSAJE] = uint8_t(data.size());
  for (size_t i = 0; i < data.size(); ++i) m[IND_DATOS_MENSAJE + i] = data[i];
  m[IND_TIPO_MENSAJE] = type;
  m[IND_SECUENCIA_MENSAJE] = seq;
  return m;
}

inline std::vector<uint8_t> datos(const mensaje& m) {
  return std::vector<uint8_t>(m.bytes + IND_DATOS_MENSAJE, m.bytes + IND_DATOS_MENSAJE + m[IND_LONGITUD_MENSAJE]);
}

// Waits up to 5 s until `fd` has at least `n` bytes to read.
inline bool esperaBytes(int fd, int n) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int hay = 0;
    if (::ioctl(fd, FIONREAD, &hay) == 0 && hay >= n) return true;
    if (std::chrono::steady_clock::now() >= fin) return false;
    struct pollfd p = {fd, POLLIN, 0};
    ::poll(&p, 1, 10);  // also moves what the rack wrote into the line
  }
}

// Bytes the line holds that no read has taken yet.
inline int pendientes(int fd) {
  int hay = -1;
  return ::ioctl(fd, FIONREAD, &hay) == 0 ? hay : -1;
}

inline double milisDesde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    resetLibrary();
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    ASSERT_NO_FATAL_FAILURE(testsupport::abrePuertoEnRack(*rack_, puerto_, 19200));
  }

  void TearDown() override {
    testsupport::cierraPuertoEnRack(puerto_);
    rack_.reset();
    resetLibrary();
  }

  std::shared_ptr<rack::CannedModule> addModule(uint32_t address, uint8_t typeCode = 21) {
    auto m = std::make_shared<rack::CannedModule>(address, typeCode);
    rack_->addModule(m);
    return m;
  }

  std::unique_ptr<rack::SimRack> rack_;
  tPuertoTralun puerto_;
};

}  // namespace bustest
