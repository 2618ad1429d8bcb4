// Firmware image and OSD data files: what is loaded, the exact error lines,
// and the refusal of files that are not plain, bounded regular files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "log_capture.h"
#include "temp_root.h"
#include "tralun/modulos/firmware_file.h"
#include "tralun/modulos/osd_file.h"

using norva_modules::kTamanoMaximoCarga;
using norva_modules::tFirmwareFile;
using norva_modules::tOSDFile;

namespace {

std::string payloadDe(const unsigned char* p, uint32_t n) { return p ? std::string(reinterpret_cast<const char*>(p), n) : ""; }

// A file of `size` bytes that takes no disk space; its size is checked, so
// that a size that wraps in a 32-bit type cannot make a smaller file.
void ficheroDisperso(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, size);
}

struct CasoFirmware {
  const char* nombre;
  std::string contenido;
  bool ok;
  std::string cabecera;
  std::string payload;
  std::string lineaError;  // after "load: ", with the path in place of %P
};

}  // namespace

TEST(FirmwareFile, LoadsHeaderAndPayloadOrFailsWithTheHeaderLine) {
  const std::string linea300(300, 'x');
  const std::string grande = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s.push_back(char(i * 7));
    return s;
  }();
  const CasoFirmware casos[] = {
      {"only header", "a\nb\nc\nd\n", true, "a\nb\nc\nd\n", "", ""},
      {"binary payload with line feeds and zeros", std::string("M1\nv2\r\n\n3\n\x00\n\xff\x01", 14), true,
       "M1\nv2\r\n\n3\n", std::string("\x00\n\xff\x01", 4), ""},
      {"zero bytes in the header count but are left out of the text", std::string("a\0\nb\nc\nd\nPAY", 12),
       true, "a\nb\nc\nd\n", "PAY", ""},
      {"header lines longer than one read", linea300 + "\n" + linea300 + "\n\n\n" + grande, true,
       linea300 + "\n" + linea300 + "\n\n\n", grande, ""},
      {"three lines", "a\nb\nc\nno more", false, "", "",
       "load: Error leyendo cabecera de fichero firmware %P numLineas: 3"},
      {"empty file", "", false, "", "", "load: Error leyendo cabecera de fichero firmware %P numLineas: 0"},
  };
  testsupport::TempRoot root;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string path = root.path("/tmp/fw.bin");
    testsupport::writeFile(path, c.contenido);
    testsupport::LogCapture log;
    tFirmwareFile f;
    EXPECT_EQ(f.load(path), c.ok);
    if (c.ok) {
      EXPECT_EQ(f.cabecera(), c.cabecera);
      EXPECT_EQ(f.longitud(), c.payload.size());
      EXPECT_EQ(payloadDe(f.datos(), f.longitud()), c.payload);
      EXPECT_TRUE(log.lines().empty()) << log.dump();
    } else {
      std::string esperado = c.lineaError;
      esperado.replace(esperado.find("%P"), 2, path);
      ASSERT_EQ(log.lines().size(), 1u) << log.dump();
      EXPECT_EQ(log.lines()[0].first, LOG_ERR);
      EXPECT_EQ(log.lines()[0].second, esperado);
      EXPECT_EQ(f.datos(), nullptr);
    }
  }
}

TEST(FirmwareFile, MissingFileGivesTheSizeLine) {
  testsupport::TempRoot root;
  const std::string path = root.path("/tmp/none.bin");
  testsupport::LogCapture log;
  tFirmwareFile f;
  EXPECT_FALSE(f.load(path));
  EXPECT_TRUE(log.has("load: tFirmwareFile::load: Error leyendo tama\xEF\xBF\xBDo del fichero " + path)) << log.dump();
}

// Both loaders give their own line for a file they may not open.
TEST(FicherosCarga, AFileThatCannotBeOpenedGivesTheOpenLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  struct Caso {
    const char* fichero;
    const char* contenido;
    std::function<bool(const std::string&)> carga;
    const char* linea;  // followed by the path
  };
  const Caso casos[] = {
      {"/tmp/locked.bin", "a\nb\nc\nd\n", [](const std::string& p) { return tFirmwareFile().load(p); },
       "load: tFirmwareFile::load: No se puede abrir el fichero "},
      {"/tmp/locked.txt", "x", [](const std::string& p) { return tOSDFile().load(p); },
       "load: TOSDfile::load: No se puede abrir el fichero "},
  };
  testsupport::TempRoot root;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.fichero);
    const std::string path = root.path(c.fichero);
    testsupport::writeFile(path, c.contenido);
    ::chmod(path.c_str(), 0);
    testsupport::LogCapture log;
    EXPECT_FALSE(c.carga(path));
    EXPECT_TRUE(log.has(c.linea + path)) << log.dump();
  }
}

// A FIFO, a device or a folder named by an order must be refused at once,
// never read (a FIFO without writer would block the daemon, /dev/zero would
// never end).
TEST(FicherosCarga, OnlyRegularFilesAreRead) {
  testsupport::TempRoot root;
  const std::string fifo = root.path("/tmp/fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string carpeta = root.path("/tmp/carpeta/x");
  testsupport::makeDirs(root.dir() + "/tmp/carpeta");
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null"), root.dir() + "/tmp/carpeta"}) {
    SCOPED_TRACE(path);
    testsupport::LogCapture log;
    tFirmwareFile f;
    EXPECT_FALSE(f.load(path));
    EXPECT_TRUE(log.has("load: tFirmwareFile::load: No es un fichero regular " + path)) << log.dump();
    tOSDFile o;
    EXPECT_FALSE(o.load(path));
    EXPECT_TRUE(log.has("load: tOSDFile::load: No es un fichero regular " + path)) << log.dump();
    EXPECT_EQ(o.datos(), nullptr);
  }
}

// Sizes past 2 GiB (where a 32-bit stat fails with EOVERFLOW) and past
// 4 GiB reach the size check: the refusal names the file's true size.
TEST(FicherosCarga, FilesLargerThanATransferAreRefusedBeforeAnyAllocation) {
  testsupport::TempRoot root;
  const std::string justo = root.path("/tmp/justo");
  const off_t GiB = off_t(1) << 30;
  const struct {
    std::string path;
    off_t size;
  } casos[] = {{root.path("/tmp/tres"), 3 * GiB}, {root.path("/tmp/ocho"), 8 * GiB},
               {justo, off_t(kTamanoMaximoCarga) + 1}};

  for (const auto& c : casos) {
    SCOPED_TRACE(c.path);
    ASSERT_NO_FATAL_FAILURE(ficheroDisperso(c.path, c.size));
    testsupport::LogCapture log;
    tFirmwareFile f;
    EXPECT_FALSE(f.load(c.path));
    tOSDFile o;
    EXPECT_FALSE(o.load(c.path));
    EXPECT_EQ(log.count("Fichero de " + std::to_string(c.size) + " bytes, mayor que el maximo transferible"), 2u)
        << log.dump();
    EXPECT_EQ(log.count("Error leyendo"), 0u) << log.dump();
  }

  // The largest size a transfer takes still loads.
  ficheroDisperso(justo, kTamanoMaximoCarga);
  tOSDFile o;
  EXPECT_TRUE(o.load(justo));
  EXPECT_EQ(o.longitud(), kTamanoMaximoCarga);
}

// A file whose content is longer than the size it reports (a kernel status
// file reports 0): the header is read only within the reported size, so it
// can never be longer than the file and leave a negative image size.
TEST(FicherosCarga, TheHeaderIsReadOnlyWithinTheFileSize) {
  const std::string path = "/proc/self/status";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 0);
  testsupport::LogCapture log;
  tFirmwareFile f;
  EXPECT_FALSE(f.load(path));
  EXPECT_TRUE(log.has("load: Error leyendo cabecera de fichero firmware " + path + " numLineas: 0")) << log.dump();
  EXPECT_EQ(f.longitud(), 0u);
  tOSDFile o;
  EXPECT_TRUE(o.load(path));
  EXPECT_EQ(o.longitud(), 0u);
}

TEST(OSDFile, LoadsWholeFilesAndKeepsThePreviousPayloadOnFailure) {
  testsupport::TempRoot root;
  const std::string a = root.path("/tmp/teletex_mod_3_1.txt");
  const std::string vacio = root.path("/tmp/vacio.txt");
  const std::string falta = root.path("/tmp/falta.txt");
  const std::string contenido("\x01\x7f\x05\x05\x01\x0a" "page\0bytes", 16);
  testsupport::writeFile(a, contenido);
  testsupport::writeFile(vacio, "");

  tOSDFile o;
  EXPECT_EQ(o.longitud(), 0u);
  EXPECT_EQ(o.datos(), nullptr);

  ASSERT_TRUE(o.load(a));
  EXPECT_EQ(payloadDe(o.datos(), o.longitud()), contenido);
  EXPECT_EQ(o.cabecera(), "");

  {
    testsupport::LogCapture log;
    EXPECT_FALSE(o.load(falta));
    EXPECT_TRUE(log.has("load: TOSDfile::load: Error leyendo tama\xEF\xBF\xBDo del fichero " + falta)) << log.dump();
    EXPECT_EQ(payloadDe(o.datos(), o.longitud()), contenido);
  }

  ASSERT_TRUE(o.load(vacio));
  EXPECT_EQ(o.longitud(), 0u);

  ASSERT_TRUE(o.load(a));
  EXPECT_EQ(payloadDe(o.datos(), o.longitud()), contenido);
}

