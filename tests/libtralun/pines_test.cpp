// Direction pins through the register page of the memory device. The tests
// put a sparse file in place of the device and read the register words back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bus_fixture.h"
#include "temp_root.h"

namespace {

// File offset of the register page; the file is truncated to end exactly at the page's end, so
// unwritten words read as zero.
constexpr off_t kPagina = off_t(DIRECCION_FISICA_PIO_TRALUN);
// A 32-bit off_t could not hold the offset and the check below would fail.
static_assert(kPagina > 0, "the page's offset needs a 64-bit off_t");

class Pines : public ::testing::Test {
 protected:
  void SetUp() override {
    // Library state is reset so each test opens the port from scratch.
    bustest::resetLibrary();
    mem_ = ::open(root_.path("/dev/mem").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(mem_, 0);
    ASSERT_EQ(::ftruncate(mem_, kPagina + off_t(TAM_MAPA_PIO_TRALUN)), 0);
    puerto_.fd = ::open("/dev/null", O_RDWR | O_NOCTTY);
    puerto_.usaHardPin = 1;
  }
  void TearDown() override {
    // Many tests close the port themselves; closing again is skipped once the mapping is gone.
    if (puerto_.map_base != nullptr) CerrarPuerto_tralun(&puerto_);
    ::close(puerto_.fd);
    ::close(mem_);
  }

  uint32_t reg(unsigned long desplazamiento) const {
    uint32_t v = 0;
    // Reads the 32-bit register word at that page offset, in host byte order.
    EXPECT_EQ(::pread(mem_, &v, sizeof v, kPagina + off_t(desplazamiento)), ssize_t(sizeof v));
    return v;
  }
  void ponReg(unsigned long desplazamiento, uint32_t v) {
    ASSERT_EQ(::pwrite(mem_, &v, sizeof v, kPagina + off_t(desplazamiento)), ssize_t(sizeof v));
  }
  void limpia() {
    // Zeroes the enable, output-enable, set and clear words of blocks A and B, so later reads show
    // only what the call under test wrote.
    for (unsigned long d : {PIO_PER_TRALUN, PIO_OER_TRALUN, PIO_SODR_TRALUN, PIO_CODR_TRALUN})
      for (unsigned long pio : {PIO_A_TRALUN, PIO_B_TRALUN}) ponReg(pio + d, 0);
  }
  std::string abre() {
    // Stdout from opening is captured so it stays out of the test output; the text is returned.
    testing::internal::CaptureStdout();
    AbrirPuerto_tralun(&puerto_, 9600);
    return testing::internal::GetCapturedStdout();
  }

  testsupport::TempRoot root_;
  int mem_ = -1;
  tPuertoTralun puerto_;
};

TEST_F(Pines, OpeningMapsThePageAndSetsReceive) {
  puerto_.direccion = DIRECCION_DCHA;
  abre();
  ASSERT_NE(puerto_.map_base, nullptr);
  EXPECT_GE(puerto_.fdmem, 0);
  // All four values match the receive row of the right side in the table below; set and clear
  // split the enable mask 0x1380000 with no overlap.
  EXPECT_EQ(reg(PIO_A_TRALUN + PIO_PER_TRALUN), 0x1380000u);
  EXPECT_EQ(reg(PIO_A_TRALUN + PIO_OER_TRALUN), 0x1380000u);
  EXPECT_EQ(reg(PIO_A_TRALUN + PIO_SODR_TRALUN), 0x100000u);
  EXPECT_EQ(reg(PIO_A_TRALUN + PIO_CODR_TRALUN), 0x1280000u);
  CerrarPuerto_tralun(&puerto_);
  // Closing resets both fields, which TearDown relies on to skip a second close.
  EXPECT_EQ(puerto_.map_base, nullptr);
  EXPECT_EQ(puerto_.fdmem, -1);
}

TEST_F(Pines, DirectionTableOfBothSides) {
  const struct {
    unsigned int direccion, modo;
    uint32_t activar, desactivar;
    const char* traza;
  } casos[] = {
      {1, MODO_TRANSMISION, 0x1180000, 0x200000, "cambia_modo_tralun: DIRECCION_IZDA, MODO_TRANSMISION\r\n"},
      {1, MODO_RECEPCION, 0x80000, 0x1300000, "cambia_modo_tralun: DIRECCION_IZDA, MODO_RECEPCION\r\n"},
      {0, MODO_TRANSMISION, 0x1300000, 0x80000, "cambia_modo_tralun: DIRECCION_DCHA, MODO_TRANSMISION\r\n"},
      {0, MODO_RECEPCION, 0x100000, 0x1280000, "cambia_modo_tralun: DIRECCION_DCHA, MODO_RECEPCION\r\n"},
  };
  for (const auto& c : casos) {
    puerto_.direccion = c.direccion;
    abre();
    // Clearing after each open leaves in the set and clear words only what cambia_modo_tralun
    // writes.
    limpia();
    set_debug_int_tralun(1);
    testing::internal::CaptureStdout();
    cambia_modo_tralun(&puerto_, c.modo);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.traza);
    set_debug_int_tralun(0);
    EXPECT_EQ(reg(PIO_A_TRALUN + PIO_PER_TRALUN), 0x1380000u);
    EXPECT_EQ(reg(PIO_A_TRALUN + PIO_OER_TRALUN), 0x1380000u);
    // In every row set | clear is 0x1380000 and the two share no bit.
    EXPECT_EQ(reg(PIO_A_TRALUN + PIO_SODR_TRALUN), c.activar) << c.direccion << c.modo;
    EXPECT_EQ(reg(PIO_A_TRALUN + PIO_CODR_TRALUN), c.desactivar) << c.direccion << c.modo;
    CerrarPuerto_tralun(&puerto_);
  }
}

TEST_F(Pines, UnknownModeOrSideDoesNothing) {
  abre();
  limpia();
  // Mode 2 and side 5 are outside the table; all words stay at the zeros limpia wrote.
  cambia_modo_tralun(&puerto_, 2);
  puerto_.direccion = 5;
  cambia_modo_tralun(&puerto_, MODO_TRANSMISION);
  EXPECT_EQ(reg(PIO_A_TRALUN + PIO_SODR_TRALUN), 0u);
  EXPECT_EQ(reg(PIO_A_TRALUN + PIO_PER_TRALUN), 0u);
}

TEST_F(Pines, SinglePinSetClearAndPinsBeyond31HaveNoBit) {
  abre();
  limpia();
  // Pin n maps to bit 1 << n: pin 5 gives 0x20 in the enable, output-enable and set words.
  mueve_hard_pin(&puerto_, PIO_B_TRALUN, 5, 1);
  EXPECT_EQ(reg(PIO_B_TRALUN + PIO_PER_TRALUN), 0x20u);
  EXPECT_EQ(reg(PIO_B_TRALUN + PIO_OER_TRALUN), 0x20u);
  EXPECT_EQ(reg(PIO_B_TRALUN + PIO_SODR_TRALUN), 0x20u);
  EXPECT_EQ(reg(PIO_B_TRALUN + PIO_CODR_TRALUN), 0u);
  mueve_hard_pin(&puerto_, PIO_B_TRALUN, 31, 0);
  EXPECT_EQ(reg(PIO_B_TRALUN + PIO_CODR_TRALUN), 0x80000000u);
  // Pin 5 left 0x20 in the set and enable words, yet each call at pin 32 or above leaves them
  // reading 0.
  for (unsigned long pin : {32ul, 40ul, 1000ul}) {
    mueve_hard_pin(&puerto_, PIO_B_TRALUN, pin, 1);
    EXPECT_EQ(reg(PIO_B_TRALUN + PIO_SODR_TRALUN), 0u) << pin;
    EXPECT_EQ(reg(PIO_B_TRALUN + PIO_PER_TRALUN), 0u) << pin;
  }
}

TEST_F(Pines, ReadSwitchesTheBlockClockOnAndReturnsTheLevel) {
  abre();
  const struct {
    unsigned long pio;
    uint32_t reloj;
  } bloques[] = {{PIO_A_TRALUN, 1u << 2}, {PIO_B_TRALUN, 1u << 3}, {PIO_C_TRALUN, 1u << 4}, {PIO_D_TRALUN, 1u << 5}};
  for (const auto& b : bloques) {
    // 0x80000009 has bits 0, 3 and 31 set and bit 1 clear; pin 32 has no bit and reads 0.
    ponReg(b.pio + PIO_PDSR_TRALUN, 0x80000009u);
    EXPECT_EQ(lee_hard_pin(&puerto_, b.pio, 0), 1);
    EXPECT_EQ(reg(PMC_PCER_TRALUN), b.reloj);
    EXPECT_EQ(lee_hard_pin(&puerto_, b.pio, 1), 0);
    EXPECT_EQ(lee_hard_pin(&puerto_, b.pio, 3), 1);
    EXPECT_EQ(lee_hard_pin(&puerto_, b.pio, 31), 1);
    EXPECT_EQ(lee_hard_pin(&puerto_, b.pio, 32), 0);
  }
}

TEST_F(Pines, OnlyBlocksInsideThePageAreWritten) {
  abre();
  // The last block whose registers all lie in the page is written; the
  // next one would end past it.
  const unsigned long ultimo = TAM_MAPA_PIO_TRALUN - (PIO_PDSR_TRALUN + sizeof(uint32_t));
  mueve_hard_pines(&puerto_, ultimo, 0xFF, 0x0F, 0xF0);
  EXPECT_EQ(reg(ultimo + PIO_SODR_TRALUN), 0x0Fu);
  EXPECT_EQ(reg(ultimo + PIO_CODR_TRALUN), 0xF0u);
  // Four bytes further, and at each offset below, the block would not fit in the page and nothing
  // is written.
  mueve_hard_pines(&puerto_, ultimo + sizeof(uint32_t), 0xFF, 0xFF, 0xFF);
  mueve_hard_pines(&puerto_, 0x1000, 0xFF, 0xFF, 0xFF);
  mueve_hard_pines(&puerto_, 0xFFFFFFFFul, 0xFF, 0xFF, 0xFF);
  mueve_hard_pin(&puerto_, 0x2000, 3, 1);
  mueve_hard_pines(&puerto_, 0x402, 0xFF, 0xFF, 0xFF);
  EXPECT_EQ(reg(PIO_A_TRALUN + PIO_SODR_TRALUN), 0x80000u) << "left as the opening set it";
}

TEST_F(Pines, WithoutPinUseTheMemoryDeviceIsNeverTouched) {
  ::close(mem_);
  ASSERT_EQ(::unlink(root_.path("/dev/mem").c_str()), 0);
  mem_ = -1;
  puerto_.usaHardPin = 0;
  // With usaHardPin at 0 opening maps nothing, so every pin call below does nothing and reads
  // return 0, even for block 0x123.
  abre();
  EXPECT_EQ(puerto_.map_base, nullptr);
  EXPECT_EQ(puerto_.fdmem, -1);
  cambia_modo_tralun(&puerto_, MODO_TRANSMISION);
  mueve_hard_pines(&puerto_, PIO_A_TRALUN, 1, 1, 0);
  mueve_hard_pin(&puerto_, PIO_A_TRALUN, 1, 1);
  configura_hard_pin(&puerto_, PIO_A_TRALUN, 1, 1);
  EXPECT_EQ(lee_hard_pin(&puerto_, PIO_A_TRALUN, 1), 0);
  EXPECT_EQ(lee_hard_pin(&puerto_, 0x123, 1), 0);
  CerrarPuerto_tralun(&puerto_);
  struct stat st;
  // Nothing was created at the device path either.
  EXPECT_NE(::stat(root_.path("/dev/mem").c_str(), &st), 0) << "nothing created";
}

using PinesDeathTest = Pines;

TEST_F(PinesDeathTest, MissingMemoryDeviceEndsTheProcess) {
  // The threadsafe style re-runs the test binary in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::close(mem_);
  ::unlink(root_.path("/dev/mem").c_str());
  // A valid descriptor is put back so TearDown has one to close.
  mem_ = ::open("/dev/null", O_RDONLY);
  // The regex sees only stderr, so stdout is sent there; the two messages may appear in either
  // order.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        AbrirPuerto_tralun(&puerto_, 9600);
      },
      ::testing::ExitedWithCode(255),
      "Error opening /dev/mem \r\n(.|\n)*\\[ERROR\\]init_hard_pin: Error opening /dev/mem\n|"
      "\\[ERROR\\]init_hard_pin: Error opening /dev/mem\n(.|\n)*Error opening /dev/mem \r\n");
}

TEST_F(PinesDeathTest, UnmappableDeviceEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::close(mem_);
  const std::string ruta = root_.path("/dev/mem");
  ::unlink(ruta.c_str());
  // A FIFO at the device path gets past the open, as the expected message shows, and fails at the
  // mapping.
  ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
  mem_ = ::open("/dev/null", O_RDONLY);
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        AbrirPuerto_tralun(&puerto_, 9600);
      },
      ::testing::ExitedWithCode(255), "\\[ERROR\\]init_hard_pin: Error mapping memory");
}

TEST_F(PinesDeathTest, UnknownBlockOnReadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  abre();
  // 0x500 is not one of the blocks; with the page mapped the read ends the process, unlike the
  // unmapped case above, where it returns 0.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        lee_hard_pin(&puerto_, 0x500, 1);
      },
      ::testing::ExitedWithCode(255), "ERROR, dest_addr desconocida\r");
}

}  // namespace
