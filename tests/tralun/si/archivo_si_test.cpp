// SI file images: header, CRC, comparison, and their atomic writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <numeric>

#include "log_capture.h"
#include "si_checker.h"
#include "sys/paths.h"
#include "temp_root.h"
#include "tralun/si/archivo_si.h"

namespace {

using namespace norva_modules;
using Bytes = std::vector<uint8_t>;

Bytes imagen(uint32_t numero, uint32_t version, size_t n, uint8_t semilla = 0) {
  Bytes p(n);
  std::iota(p.begin(), p.end(), semilla);
  return construyeImagenSI(kTablaSISDT, numero, version, p.data(), p.size());
}

TEST(ArchivoSI, HeaderLengthAndCrc) {
  const Bytes f = imagen(0x1234, 0x1FF, 100);
  ASSERT_EQ(f.size(), 120u);
  // The 16 header bytes begin with the table number low byte first (0x1234 gives 0x34, 0x12); byte
  // 12 holds 104 for a 100-byte payload, and the damaged-image test breaks an image by changing
  // that byte.
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 16),
            (Bytes{0x34, 0x12, 1, 0xFF, 0xD0, 0x07, 0, 0, 0, 0, 0, 0, 104, 0, 0, 0}));
  // The MPEG CRC-32 of a block that ends with its own CRC comes out 0, so this checks the trailer
  // without having to pick it out.
  EXPECT_EQ(sichecker::mpegCrc32(f.data(), f.size()), 0u) << "the last four bytes are the CRC of the rest";
  EXPECT_TRUE(imagenSIValida(f.data(), f.size()));
  EXPECT_EQ(rutaArchivoSI(kTablaSINIT, 5), sys::path("/tmp/ucontrol/archivo_NIT_5"));
  EXPECT_EQ(rutaArchivoSI(kTablaSISDT, 65535), sys::path("/tmp/ucontrol/archivo_SDT_65535"));

  const tResumenTabla r = resumenImagenSI(kTablaSISDT, f.data(), f.size());
  // The summary takes the version's low byte (0xFF out of 0x1FF), the image's total length of 120
  // and its last four bytes, which hold the CRC.
  EXPECT_EQ(r, (tResumenTabla{1, 0xFF, 0, 0, 0, 120, f[116], f[117], f[118], f[119]}));
}

TEST(ArchivoSI, DamagedImagesAreNotValid) {
  const Bytes f = imagen(3, 1, 40);
  Bytes corta(f.begin(), f.end() - 1);
  Bytes crc = f;
  // Byte 20 is the first payload byte, so flipping one of its bits leaves the header intact and
  // breaks only the CRC.
  crc[20] ^= 1;
  Bytes largo = f;
  largo[12] = 99;
  for (const Bytes* b : {&corta, &crc, &largo}) EXPECT_FALSE(imagenSIValida(b->data(), b->size()));
  // Nineteen bytes is one short of the 16-byte header plus the 4-byte CRC, so this length fails
  // before any field is read.
  EXPECT_FALSE(imagenSIValida(f.data(), 19));
}

TEST(ArchivoSI, ComparisonIgnoresVersionAndCrcOnly) {
  const Bytes a = imagen(5, 1, 40);
  const Bytes b = imagen(5, 9, 40);
  Bytes otroTipo = a;
  otroTipo[2] = 0;
  const Bytes otraCarga = imagen(5, 1, 40, 1);
  // a and b differ only in version and so in CRC; those parts are skipped, so the two compare
  // equal.
  EXPECT_TRUE(comparaArchivosSI(a.data(), long(a.size()), b.data(), long(b.size())));
  EXPECT_FALSE(comparaArchivosSI(a.data(), long(a.size()), otroTipo.data(), long(otroTipo.size())));
  EXPECT_FALSE(comparaArchivosSI(a.data(), long(a.size()), otraCarga.data(), long(otraCarga.size())));
  const Bytes corta = imagen(5, 1, 41);
  EXPECT_FALSE(comparaArchivosSI(a.data(), long(a.size()), corta.data(), long(corta.size())));
  const Bytes diecinueve(19, 0);
  // Both buffers are the same 19 bytes, yet they compare unequal because neither is long enough to
  // hold a header and a CRC.
  EXPECT_FALSE(comparaArchivosSI(diecinueve.data(), 19, diecinueve.data(), 19));
}

TEST(ArchivoSI, WritingReplacesTheFileWholeAndLeavesNoTemporary) {
  testsupport::TempRoot root;
  const std::string ruta = rutaArchivoSI(kTablaSISDT, 7);
  const Bytes a = imagen(7, 1, 30);
  ASSERT_EQ(escribeFicheroSI(ruta, a.data(), a.size()), tEscrituraSI::kOk) << "the folder is created";
  const Bytes b = imagen(7, 2, 10);
  ASSERT_EQ(escribeFicheroSI(ruta, b.data(), b.size()), tEscrituraSI::kOk);
  bool error = true;
  // error starts true, so only a read that clears it passes the next check. The second write
  // replaced the first whole, with no bytes of the longer image a left behind.
  EXPECT_EQ(leeFicheroSI(ruta, &error), b);
  EXPECT_FALSE(error);
  // A missing name gives an empty optional, and a null error pointer is taken without complaint.
  EXPECT_FALSE(leeFicheroSI(ruta + "x", nullptr).has_value());
  const std::string carpeta = ruta.substr(0, ruta.rfind('/'));
  size_t ficheros = 0;
  // Only the target should remain; a second regular file would be the temporary used for the
  // replacing write.
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) ficheros += e.is_regular_file();
  EXPECT_EQ(ficheros, 1u) << "no temporary file is left";

  // A folder that cannot be written: the old file stays.
  ASSERT_EQ(::chmod(carpeta.c_str(), 0500), 0);
  // A process that still gets write access, as root does, cannot see the refusal, so the check is
  // skipped.
  if (::access(carpeta.c_str(), W_OK) != 0) {
    EXPECT_EQ(escribeFicheroSI(ruta, a.data(), a.size()), tEscrituraSI::kErrorApertura);
    EXPECT_EQ(leeFicheroSI(ruta, nullptr), b);
  }
  ::chmod(carpeta.c_str(), 0755);
}

// What stands where a stored SI file should is read without waiting on it
// and without growing: a FIFO, a link to an endless device, a file over the
// bound; each counts as missing, with a line. A file of the bound is read.
TEST(ArchivoSI, AFifoADeviceOrAnOversizedFileAtTheNameIsNotRead) {
  testsupport::TempRoot root;
  testsupport::LogCapture log;
  const std::string ruta = rutaArchivoSI(kTablaSINIT, 9);
  const std::string carpeta = ruta.substr(0, ruta.rfind('/'));
  std::filesystem::create_directories(carpeta);
  struct Caso {
    const char* que;
    std::function<void()> planta;
    const char* linea;
  } casos[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ruta.c_str(), 0644), 0); }, "it is not a regular file"},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", ruta.c_str()), 0); },
       "a link or a non-folder stands on its path"},
      {"a file one byte over the bound",
       [&] {
         testsupport::writeFile(ruta, "");
         // truncate grows the empty file to one byte over kMaximoArchivoSI without writing its
         // contents, so the case stays cheap.
         ASSERT_EQ(::truncate(ruta.c_str(), off_t(kMaximoArchivoSI) + 1), 0);
       },
       "it is over 4194304 bytes"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    log.clear();
    c.planta();
    // The read runs on its own thread, so an open that blocks on a FIFO shows up as a timeout
    // rather than hanging the suite.
    auto lectura = std::async(std::launch::async, [&] { return leeFicheroSI(ruta, nullptr); });
    if (lectura.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the read waits on what stands at the name";
      // Let a reader blocked on the FIFO go: a writer comes and goes.
      const int fd = ::open(ruta.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    // get() waits for the reading thread in every case, including after the FIFO has been
    // released.
    EXPECT_FALSE(lectura.get().has_value());
    EXPECT_TRUE(log.contains(ruta + " is not read: " + c.linea)) << log.dump();
    ::unlink(ruta.c_str());
  }
  // A file of the bound is read whole.
  const Bytes grande(kMaximoArchivoSI, 0x5A);
  // A file of exactly kMaximoArchivoSI bytes must be read, so the bound is inclusive.
  ASSERT_EQ(escribeFicheroSI(ruta, grande.data(), grande.size()), tEscrituraSI::kOk);
  const auto leido = leeFicheroSI(ruta, nullptr);
  ASSERT_TRUE(leido.has_value());
  EXPECT_EQ(leido->size(), grande.size());
}

}  // namespace
