/*
 * Tests the pin-access functions against a sparse file that the fixture creates at
 * root.path("/dev/mem"), where init_arm9_hard_pin opens and maps it. Register writes then land as
 * 32-bit words in the file at AT91_SYS plus the register offset. The RegisterPage fixture maps the
 * file in SetUp and opens it a second time so the tests can preset and read words with pread and
 * pwrite. It unmaps in TearDown only while fdmem is still open. Cases clear the page first and
 * compare every non-zero word, so any stray write fails a test. The PinAccess tests cover the open
 * and map failures without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pinbank/pinbank.h"
#include "temp_root.h"

namespace {

// Descriptors open in this process.
int openDescriptors() {
  // The count includes the directory's own descriptor and any . and .. entries. These are the same
  // on every call, so two counts can be compared. It returns -1 if the directory cannot be opened.
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

// The memory device replaced by a sparse file that reaches past the register
// page; the test reads and presets the page's words in the file.
class RegisterPage : public ::testing::Test {
 protected:
  void SetUp() override {
    device = root.path("/dev/mem");
    int fd = ::open(device.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sizing the file to AT91_SYS plus MAP_SIZE gives the mapped page backing bytes without
    // writing them, so every word not yet written reads back as zero.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(AT91_SYS) + static_cast<off_t>(MAP_SIZE)), 0);
    ::close(fd);
    // Captured so the test can check that a successful init prints nothing.
    testing::internal::CaptureStdout();
    ASSERT_EQ(init_arm9_hard_pin(&hard), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(hard.map_base, MAP_FAILED);
    // A separate descriptor through which the test presets and reads the words that the functions
    // under test write through the mapping.
    fd_ = ::open(device.c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    // Skipped once a test has already closed the device, since a second finish returns 1.
    if (hard.fdmem >= 0) {
      EXPECT_EQ(finish_arm9_hard_pin(&hard), 0);
    }
  }

  uint32_t word(unsigned long offset) {
    // Starts from all ones so that a short read also leaves a visible wrong value.
    uint32_t v = 0xFFFFFFFF;
    EXPECT_EQ(::pread(fd_, &v, 4, static_cast<off_t>(AT91_SYS + offset)), 4);
    return v;
  }
  void setWord(unsigned long offset, uint32_t v) {
    EXPECT_EQ(::pwrite(fd_, &v, 4, static_cast<off_t>(AT91_SYS + offset)), 4);
  }
  // Every word of the page that is not zero, as offset -> value.
  std::map<unsigned long, uint32_t> nonZero() {
    // Scans the whole page one word at a time. Keeping only the non-zero words lets each case list
    // just the registers it expects.
    std::map<unsigned long, uint32_t> words;
    for (unsigned long off = 0; off < MAP_SIZE; off += 4)
      if (uint32_t v = word(off)) words[off] = v;
    return words;
  }
  void clearPage() {
    for (unsigned long off = 0; off < MAP_SIZE; off += 4) setWord(off, 0);
  }

  testsupport::TempRoot root;
  std::string device;
  // Starts with no descriptor and no mapping, so TearDown calls no finish if SetUp stops before
  // init.
  tArm9Hard hard{-1, MAP_FAILED};
  int fd_ = -1;
};

using Words = std::map<unsigned long, uint32_t>;

// The expected words show the rules. Output sets PER and OER, input sets only ODR, and open drain
// adds MDER. An open-drain input gets ODR and MDER but no PER. The controllers sit at 0x400,
// 0x600, 0x800 and 0xA00 for PIOA to PIOD.
TEST_F(RegisterPage, ConfigureWritesTheDirectionRegisters) {
  struct Case {
    const char* what;
    unsigned long dest, pin;
    unsigned char v, opendrain;
    Words expected;
  } cases[] = {
      {"output", PIOB_OFFSET, 10, ARM9_OUTPUT_PIN, 0,
       {{0x600 + PIO_PER, 1u << 10}, {0x600 + PIO_OER, 1u << 10}}},
      {"output, open drain", PIOA_OFFSET, 31, 1, 1,
       {{0x400 + PIO_PER, 1u << 31}, {0x400 + PIO_OER, 1u << 31}, {0x400 + PIO_MDER, 1u << 31}}},
      {"input", PIOD_OFFSET, 16, ARM9_INPUT_PIN, 0, {{0xA00 + PIO_ODR, 1u << 16}}},
      {"input, open drain: not put under PIO control", PIOC_OFFSET, 0, 0, 1,
       {{0x800 + PIO_ODR, 1u}, {0x800 + PIO_MDER, 1u}}},
      {"other direction values mean input", PIOB_OFFSET, 5, 2, 0, {{0x600 + PIO_ODR, 1u << 5}}},
      {"open-drain values other than 1 are ignored", PIOB_OFFSET, 5, 1, 2,
       {{0x600 + PIO_PER, 1u << 5}, {0x600 + PIO_OER, 1u << 5}}},
      {"physical address names the same controller", AT91_PIOB, 3, 1, 0,
       {{0x600 + PIO_PER, 1u << 3}, {0x600 + PIO_OER, 1u << 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearPage();
    configura_hard_pin(&hard, c.dest, c.pin, c.v, c.opendrain);
    EXPECT_EQ(nonZero(), c.expected);
  }
}

// Level 0 writes the pin's mask to CODR and any other level writes it to SODR. For example, pin 10
// of PIOB at level 2 gives 1<<10 at 0x600 + PIO_SODR.
TEST_F(RegisterPage, DriveSetsOrClearsOnlyThePinsBit) {
  struct Case {
    unsigned long dest, pin;
    unsigned char v;
    unsigned long reg;
    uint32_t mask;
  } cases[] = {
      {PIOB_OFFSET, 10, 1, 0x600 + PIO_SODR, 1u << 10},
      {PIOB_OFFSET, 10, 0, 0x600 + PIO_CODR, 1u << 10},
      {PIOB_OFFSET, 10, 2, 0x600 + PIO_SODR, 1u << 10},  // any non-zero level is high
      {PIOD_OFFSET, 0, 255, 0xA00 + PIO_SODR, 1u},
      {AT91_PIOB, 31, 0, 0x600 + PIO_CODR, 1u << 31},
      // Offsets are kept inside the page and on a word boundary.
      {PIOB_OFFSET + 2, 4, 1, 0x600 + PIO_SODR, 1u << 4},
      {0xFFFFFFFFUL, 4, 1, 0x2C, 1u << 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reg);
    clearPage();
    mueve_hard_pin(&hard, c.dest, c.pin, c.v);
    EXPECT_EQ(nonZero(), (Words{{c.reg, c.mask}}));
  }
}

TEST_F(RegisterPage, PinsOf32AndAboveHaveNoBit) {
  for (unsigned long pin : {32UL, 33UL, 63UL, 64UL, 1000UL, ~0UL}) {
    SCOPED_TRACE(pin);
    // Presetting every word to a pattern shows that the registers below really are written, rather
    // than left untouched.
    for (unsigned long off = 0; off < MAP_SIZE; off += 4) setWord(off, 0xA5A5A5A5);
    mueve_hard_pin(&hard, PIOB_OFFSET, pin, 1);
    mueve_hard_pin(&hard, PIOB_OFFSET, pin, 0);
    configura_hard_pin(&hard, PIOB_OFFSET, pin, 1, 1);
    configura_hard_pin(&hard, PIOB_OFFSET, pin, 0, 0);
    // A zero mask is written: on the board such a write changes no pin.
    for (unsigned long reg : {PIO_SODR, PIO_CODR, PIO_PER, PIO_OER, PIO_ODR, PIO_MDER})
      EXPECT_EQ(word(0x600 + reg), 0u) << reg;
    // The read gives 0 even though PDSR still holds the preset pattern, because the mask is zero.
    EXPECT_EQ(lee_hard_pin(&hard, PIOB_OFFSET, pin), 0);
  }
}

// Both registers are preset, so the result shows the new pins ORed into what was already there.
// SODR becomes 0x0F | 0x30 = 0x3F and CODR becomes 0xF00 | 0x1000 = 0x1F00.
TEST_F(RegisterPage, SeveralPinsAreOredIntoTheSetAndClearRegisters) {
  setWord(0xA00 + PIO_SODR, 0x0000000F);
  setWord(0xA00 + PIO_CODR, 0x00000F00);
  mueve_hard_pines(&hard, PIOD_OFFSET, 0xFFFFFFFF, 0x30, 0x1000);
  EXPECT_EQ(nonZero(), (Words{{0xA00 + PIO_SODR, 0x3F}, {0xA00 + PIO_CODR, 0x1F00}}));
}

// Each read sets its controller's bit in PMC_PCER, bits 2 to 5 for PIOA to PIOD. It then returns
// the pin's bit of PDSR as 1 or 0. Pins 17 and 31 are preset high and pins 16 and 0 are not.
TEST_F(RegisterPage, ReadEnablesTheControllerClockAndReturnsThePinLevel) {
  struct Case {
    unsigned long dest;
    uint32_t pcer;
  } cases[] = {{PIOA_OFFSET, 1u << 2}, {PIOB_OFFSET, 1u << 3}, {PIOC_OFFSET, 1u << 4},
               {PIOD_OFFSET, 1u << 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    clearPage();
    setWord(c.dest + PIO_PDSR, (1u << 17) | (1u << 31));
    EXPECT_EQ(lee_hard_pin(&hard, c.dest, 17), 1);
    EXPECT_EQ(lee_hard_pin(&hard, c.dest, 31), 1);
    EXPECT_EQ(lee_hard_pin(&hard, c.dest, 16), 0);
    EXPECT_EQ(lee_hard_pin(&hard, c.dest, 0), 0);
    EXPECT_EQ(nonZero(), (Words{{PMC_OFFSET + PMC_PCER, c.pcer}, {c.dest + PIO_PDSR, (1u << 17) | (1u << 31)}}));
  }
}

// Reading accepts only the four controller offsets. A physical address, zero, an offset between
// two controllers or the PMC offset prints the error and returns 0. In those cases PCER is left
// untouched.
TEST_F(RegisterPage, ReadKnowsOnlyControllerOffsets) {
  setWord(0x600 + PIO_PDSR, 0xFFFFFFFF);
  for (unsigned long dest : {AT91_PIOB, 0UL, 0x500UL, PMC_OFFSET}) {
    SCOPED_TRACE(dest);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lee_hard_pin(&hard, dest, 3), 0);
    // Flushed so that the printed line reaches the captured stream before it is collected.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR, dest_addr desconocida\r\n");
  }
  EXPECT_EQ(word(PMC_OFFSET + PMC_PCER), 0u);
  // The pin-driving calls take the physical address.
  mueve_hard_pin(&hard, AT91_PIOB, 4, 1);
  EXPECT_EQ(word(0x600 + PIO_SODR), 1u << 4);
}

// Each register keeps only its last written word. PIOB's ODR ends with pin 25, the last input
// configured, and SODR and CODR end with the mask of pin 10 from the pulse. PCER holds only PIOB's
// bit, set by the two reads.
TEST_F(RegisterPage, ModemResetSequenceLeavesTheLastWordOfEachRegister) {
  // Set-up and pulse as the modem controller does them.
  configura_hard_pin(&hard, PIOD_OFFSET, 16, ARM9_INPUT_PIN, 0);
  for (unsigned long pin : {20, 21, 24, 23, 18, 26, 19, 25})
    configura_hard_pin(&hard, PIOB_OFFSET, pin, ARM9_INPUT_PIN, 0);
  configura_hard_pin(&hard, PIOB_OFFSET, 11, ARM9_OUTPUT_PIN, 0);
  configura_hard_pin(&hard, PIOB_OFFSET, 10, ARM9_OUTPUT_PIN, 0);
  mueve_hard_pin(&hard, PIOB_OFFSET, 10, 1);
  mueve_hard_pin(&hard, PIOB_OFFSET, 10, 0);
  mueve_hard_pin(&hard, PIOB_OFFSET, 10, 1);
  setWord(0x600 + PIO_PDSR, 1u << 11);
  EXPECT_EQ(lee_hard_pin(&hard, PIOB_OFFSET, 11), 1);
  EXPECT_EQ(lee_hard_pin(&hard, PIOB_OFFSET, 17), 0);
  EXPECT_EQ(nonZero(), (Words{
                           {0xA00 + PIO_ODR, 1u << 16},
                           {0x600 + PIO_ODR, 1u << 25},
                           {0x600 + PIO_PER, 1u << 10},
                           {0x600 + PIO_OER, 1u << 10},
                           {0x600 + PIO_SODR, 1u << 10},
                           {0x600 + PIO_CODR, 1u << 10},
                           {0x600 + PIO_PDSR, 1u << 11},
                           {PMC_OFFSET + PMC_PCER, 1u << PIOB_ID},
                       }));
}

// After finish, fdmem is -1 and map_base is MAP_FAILED, which also makes TearDown skip its own
// finish. A second call then returns 1.
TEST_F(RegisterPage, FinishUnmapsAndClosesOnce) {
  EXPECT_EQ(finish_arm9_hard_pin(&hard), 0);
  EXPECT_EQ(hard.fdmem, -1);
  EXPECT_EQ(hard.map_base, MAP_FAILED);
  EXPECT_EQ(finish_arm9_hard_pin(&hard), 1);  // nothing mapped any more
}

// No file exists at the device path, so init returns 1 and prints the open error. fdmem is set to
// -1 even though it started at 0.
TEST(PinAccess, MissingDeviceFailsOpen) {
  testsupport::TempRoot root;
  tArm9Hard hard{0, nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(init_arm9_hard_pin(&hard), 1);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening /dev/mem \r\n");
  EXPECT_EQ(hard.fdmem, -1);
}

// Comparing descriptor counts before and after shows that the opened FIFO is closed again when
// mapping fails. Init returns 2 and resets both fields.
TEST(PinAccess, UnmappableDeviceFailsMappingAndIsClosed) {
  testsupport::TempRoot root;
  // A FIFO opens read-write but cannot be mapped.
  ASSERT_EQ(::mkfifo(root.path("/dev/mem").c_str(), 0600), 0);
  tArm9Hard hard{0, nullptr};
  const int before = openDescriptors();
  testing::internal::CaptureStdout();
  EXPECT_EQ(init_arm9_hard_pin(&hard), 2);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "mmap, error mapping memory offset: 0xfffff000 \r\n");
  EXPECT_EQ(hard.fdmem, -1);
  EXPECT_EQ(hard.map_base, MAP_FAILED);
  EXPECT_EQ(openDescriptors(), before);
}

TEST(PinAccess, DeviceIsNotInheritedByExecutedPrograms) {
  testsupport::TempRoot root;
  std::string device = root.path("/dev/mem");
  int fd = ::open(device.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(AT91_SYS) + static_cast<off_t>(MAP_SIZE)), 0);
  ::close(fd);
  tArm9Hard hard{-1, MAP_FAILED};
  ASSERT_EQ(init_arm9_hard_pin(&hard), 0);
  // With FD_CLOEXEC set, a program started by exec does not inherit the mapped device.
  EXPECT_NE(::fcntl(hard.fdmem, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(finish_arm9_hard_pin(&hard), 0);
}

}  // namespace
