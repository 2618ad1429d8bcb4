// SI file images: header, CRC, comparison, and their atomic writing.
#include <gtest/gtest.h>

#include <numeric>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 16),
            (Bytes{0x34, 0x12, 1, 0xFF, 0xD0, 0x07, 0, 0, 0, 0, 0, 0, 104, 0, 0, 0}));
  EXPECT_EQ(sichecker::mpegCrc32(f.data(), f.size()), 0u) << "the last four bytes are the CRC of the rest";
  EXPECT_TRUE(imagenSIValida(f.data(), f.size()));
  EXPECT_EQ(rutaArchivoSI(kTablaSINIT, 5), sys::path("/tmp/ucontrol/archivo_NIT_5"));
  EXPECT_EQ(rutaArchivoSI(kTablaSISDT, 65535), sys::path("/tmp/ucontrol/archivo_SDT_65535"));

  const tResumenTabla r = resumenImagenSI(kTablaSISDT, f.data(), f.size());
  EXPECT_EQ(r, (tResumenTabla{1, 0xFF, 0, 0, 0, 120, f[116], f[117], f[118], f[119]}));
}

TEST(ArchivoSI, DamagedImagesAreNotValid) {
  const Bytes f = imagen(3, 1, 40);
  Bytes corta(f.begin(), f.end() - 1);
  Bytes crc = f;
  crc[20] ^= 1;
  Bytes largo = f;
  largo[12] = 99;
  for (const Bytes* b : {&corta, &crc, &largo}) EXPECT_FALSE(imagenSIValida(b->data(), b->size()));
  EXPECT_FALSE(imagenSIValida(f.data(), 19));
}

TEST(ArchivoSI, ComparisonIgnoresVersionAndCrcOnly) {
  const Bytes a = imagen(5, 1, 40);
  const Bytes b = imagen(5, 9, 40);
  Bytes otroTipo = a;
  otroTipo[2] = 0;
  const Bytes otraCarga = imagen(5, 1, 40, 1);
  EXPECT_TRUE(comparaArchivosSI(a.data(), long(a.size()), b.data(), long(b.size())));
  EXPECT_FALSE(comparaArchivosSI(a.data(), long(a.size()), otroTipo.data(), long(otroTipo.size())));
  EXPECT_FALSE(comparaArchivosSI(a.data(), long(a.size()), otraCarga.data(), long(otraCarga.size())));
  const Bytes corta = imagen(5, 1, 41);
  EXPECT_FALSE(comparaArchivosSI(a.data(), long(a.size()), corta.data(), long(corta.size())));
  const Bytes diecinueve(19, 0);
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
  EXPECT_EQ(leeFicheroSI(ruta, &error), b);
  EXPECT_FALSE(error);
  EXPECT_FALSE(leeFicheroSI(ruta + "x", nullptr).has_value());
  const std::string carpeta = ruta.substr(0, ruta.rfind('/'));
  size_t ficheros = 0;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) ficheros += e.is_regular_file();
  EXPECT_EQ(ficheros, 1u) << "no temporary file is left";

  // A folder that cannot be written: the old file stays.
  ASSERT_EQ(::chmod(carpeta.c_str(), 0500), 0);
  if (::access(carpeta.c_str(), W_OK) != 0) {
    EXPECT_EQ(escribeFicheroSI(ruta, a.data(), a.size()), tEscrituraSI::kErrorApertura);
    EXPECT_EQ(leeFicheroSI(ruta, nullptr), b);
  }
  ::chmod(carpeta.c_str(), 0755);
}

}  // namespace
