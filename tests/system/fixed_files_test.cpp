// Every file a program writes at a fixed path, with a link planted first at
// the name (or at the temporary name an older writer used): the link's
// target is never touched nor created, and the program's file is written as
// it always is, a regular file at the name with its content and mode. The
// main daemon's folders under /tmp are never passed through a link.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "log_capture.h"
#include "osd/mostrados.h"
#include "ppv/fichero_osd.h"
#include "standin/recording_standin.h"
#include "sys/paths.h"
#include "temp_root.h"
#include "tralun/si/archivo_si.h"
#include "trapcast/arranque.h"
#include "trapcast/estado_unidad.h"
#include "trapcast/persistencia.h"
#include "trapcast/traps.h"
#include "zeltimezone/zeltimezone.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// One program's unit under a test root, with the unit's tools the trap
// sender keeps the output of.
struct Unidad {
  testsupport::TempRoot root;
  testsupport::RecordingStandin ipkg{root, "/usr/bin/ipkg"};
  testsupport::RecordingStandin uname{root, "/usr/bin/uname"};
  testsupport::RecordingStandin uptime{root, "/usr/bin/uptime"};
  norva::tTraps traps;

  Unidad() {
    ipkg.setOutput("Package: norva-qzt\nVersion: 2.4.1-r3\n");
    uname.setOutput("6.1.0 #1 SMP\n");
    uptime.setOutput(" 10:00:00 up 3 days\n");
  }
};

std::string imagenSI(int tipo) {
  const std::vector<uint8_t> carga(30, uint8_t(0x40 + tipo));
  const std::vector<uint8_t> v = norva_modules::construyeImagenSI(tipo, 3, 1, carga.data(), carga.size());
  return std::string(v.begin(), v.end());
}

void escribeSI(const char* fijo, const std::string& contenido) {
  EXPECT_EQ(norva_modules::escribeFicheroSI(sys::path(fijo), reinterpret_cast<const uint8_t*>(contenido.data()),
                                            contenido.size()),
            norva_modules::tEscrituraSI::kOk);
}

const std::vector<uint8_t> kPaginaOSD(42, 0x41);

std::string ficheroOSD() {
  std::string c = {1, 127, 5, 5, 1, 0x0A};
  return c + std::string(kPaginaOSD.begin(), kPaginaOSD.end());
}

void escribeOSD(Unidad&) {
  norva::tRegistrosOSD registros;
  const auto r = norva::actualizaFicheroOSD(registros, 12, kPaginaOSD, 1, 127, 127, false, "Error opening file ");
  EXPECT_TRUE(r.escrito);
  EXPECT_EQ(r.ruta, "/tmp/teletex_mod_12_1.txt");
}

const std::string kCI = "<?xml version=\"1.0\"?>\n<menu/>\n";

struct Fichero {
  const char* fijo;      // the program's file
  const char* plantado;  // where the link is planted
  std::function<void(Unidad&)> escribe;
  std::function<std::string(Unidad&)> contenido;
  mode_t modo;
};

const Fichero kFicheros[] = {
    // The OSD page file of ppv and osd, and the fixed temporary name it was
    // once written through.
    {"/tmp/teletex_mod_12_1.txt", "/tmp/teletex_mod_12_1.txt", escribeOSD, [](Unidad&) { return ficheroOSD(); },
     0644},
    {"/tmp/teletex_mod_12_1.txt", "/tmp/teletex_mod_12_1.txt.tmp", escribeOSD,
     [](Unidad&) { return ficheroOSD(); }, 0644},
    // (The PPP daemon's files in /etc/ppp, root's folder, are read and
    // written through a link there: tests/cellwarden/ficheros_ppp_test.cpp.)
    // The trap sender's marker, its state and the unit's tools' output.
    {"/tmp/.trap_enviado", "/tmp/.trap_enviado", [](Unidad& u) { norva::encolaArranque(u.traps); },
     [](Unidad&) { return std::string(); }, 0644},
    {"/tmp/.trap_estado", "/tmp/.trap_estado",
     [](Unidad& u) {
       std::string ultimo;
       norva::guardaEnviado(u.traps, ultimo);
     },
     [](Unidad& u) { return norva::serializaEnviado(u.traps); }, 0644},
    // The OSD sender's list of modules showing a message.
    {"/tmp/.osd_mostrados", "/tmp/.osd_mostrados",
     [](Unidad&) {
       std::string ultimo;
       norva::guardaMostrados({{12, 1}, {14, 0}, {20, 1}}, ultimo);
     },
     [](Unidad&) { return std::string("12\n20\n"); }, 0644},
    {"/tmp/versKRO", "/tmp/versKRO", [](Unidad& u) { norva::refrescaIdentidad(u.traps); },
     [](Unidad&) { return std::string("Version: 2.4.1-r3\n"); }, 0644},
    {"/tmp/versKernel", "/tmp/versKernel", [](Unidad& u) { norva::refrescaIdentidad(u.traps); },
     [](Unidad&) { return std::string("6.1.0 #1 SMP\n"); }, 0644},
    {"/tmp/upt", "/tmp/upt",
     [](Unidad& u) {
       testsupport::TestDb modulos(testsupport::Schema::Tralun, u.root.path("/db/tralun.db"));
       testsupport::TestDb status(testsupport::Schema::Status, u.root.path("/db/status.db"));
       norva::leeEstadoUnidad(u.traps, modulos.handle(), status.handle());
     },
     [](Unidad&) { return std::string(" 10:00:00 up 3 days\n"); }, 0644},
    // A time-zone file (the main daemon stores it, the others read it).
    {"/etc/zeltimezone_ESP_1.zeltz", "/etc/zeltimezone_ESP_1.zeltz",
     [](Unidad&) {
       norva::tzeltimezone z;
       z.init("ESP", 1);
       z.set(60, 120, 1000);
     },
     [](Unidad&) { return std::string("60\n120\n1000\n"); }, 0644},
    // The main daemon's SI files and its CI menu file.
    {"/tmp/ucontrol/archivo_NIT_3", "/tmp/ucontrol/archivo_NIT_3",
     [](Unidad&) { escribeSI("/tmp/ucontrol/archivo_NIT_3", imagenSI(norva_modules::kTablaSINIT)); },
     [](Unidad&) { return imagenSI(norva_modules::kTablaSINIT); }, 0644},
    {"/tmp/ucontrol/archivo_SDT_3", "/tmp/ucontrol/archivo_SDT_3",
     [](Unidad&) { escribeSI("/tmp/ucontrol/archivo_SDT_3", imagenSI(norva_modules::kTablaSISDT)); },
     [](Unidad&) { return imagenSI(norva_modules::kTablaSISDT); }, 0644},
    {"/tmp/ucontrol/xml/ci.xml", "/tmp/ucontrol/xml/ci.xml", [](Unidad&) { escribeSI("/tmp/ucontrol/xml/ci.xml", kCI); },
     [](Unidad&) { return kCI; }, 0644},
};

TEST(FixedFiles, ALinkPlantedAtAFixedPathIsNeverFollowed) {
  for (const Fichero& f : kFicheros) {
    for (const bool colgante : {false, true}) {
      SCOPED_TRACE(std::string(f.plantado) + (colgante ? ", a dangling link" : ", a link to a file"));
      Unidad u;
      const std::string victima = u.root.path("/root/victima");
      const std::string nada = u.root.dir() + "/root/nada";
      writeFile(victima, "intacto\n");
      ASSERT_EQ(::chmod(victima.c_str(), 0600), 0);
      ASSERT_EQ(::symlink((colgante ? nada : victima).c_str(), u.root.path(f.plantado).c_str()), 0);

      f.escribe(u);

      EXPECT_EQ(readFile(victima), "intacto\n");
      struct stat st {};
      ASSERT_EQ(::stat(victima.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_NE(::lstat(nada.c_str(), &st), 0) << "the dangling link's target is not created";
      const std::string fichero = u.root.path(f.fijo);
      ASSERT_EQ(::lstat(fichero.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "a regular file at the name";
      EXPECT_EQ(st.st_mode & 07777, f.modo);
      EXPECT_EQ(readFile(fichero), f.contenido(u));
    }
  }
}

// The folders of the SI and CI files may have been made by another user
// (the web front end makes "/tmp/ucontrol/xml" under its own): the files are
// written into them all the same. A link or a file in place of one of them
// (a folder swapped after an earlier write, say) refuses the write with a
// line, and nothing lands where the link leads.
TEST(FixedFiles, TheMainDaemonsFilesGoIntoAnyonesFoldersButNeverThroughALink) {
  const std::string texto = "contenido";
  auto escribe = [&](const char* fijo) {
    return norva_modules::escribeFicheroSI(sys::path(fijo), reinterpret_cast<const uint8_t*>(texto.data()),
                                           texto.size());
  };
  struct Caso {
    const char* carpeta;  // replaced by a link to another folder, by a file, or given away
    const char* fijo;     // the file written into it
    enum { kEnlace, kFichero, kAjena } que;
  } casos[] = {
      {"/tmp/ucontrol", "/tmp/ucontrol/archivo_NIT_3", Caso::kEnlace},
      {"/tmp/ucontrol", "/tmp/ucontrol/xml/ci.xml", Caso::kEnlace},
      {"/tmp/ucontrol/xml", "/tmp/ucontrol/xml/ci.xml", Caso::kEnlace},
      {"/tmp/ucontrol/xml", "/tmp/ucontrol/xml/ci.xml", Caso::kFichero},
      {"/tmp/ucontrol", "/tmp/ucontrol/archivo_SDT_3", Caso::kAjena},
      {"/tmp/ucontrol/xml", "/tmp/ucontrol/xml/ci.xml", Caso::kAjena},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.fijo) + (c.que == Caso::kEnlace    ? " under a link at "
                                        : c.que == Caso::kFichero ? " under a file at "
                                                                  : " under another user's ") +
                 c.carpeta);
    if (c.que == Caso::kAjena && ::geteuid() != 0) {
      std::cout << "[ INFO ] giving a folder to another user needs root: not tried\n";
      continue;
    }
    testsupport::TempRoot root;
    testsupport::LogCapture log;
    const std::string otra = root.dir() + "/root/otra";
    testsupport::makeDirs(otra + "/xml");
    const std::string carpeta = root.dir() + c.carpeta;
    testsupport::makeDirs(root.dir() + "/tmp/ucontrol/xml");
    const std::string fichero = root.path(c.fijo);
    if (c.que == Caso::kAjena) {
      // Both levels another user's, as the web front end would make them.
      ASSERT_EQ(::chown((root.dir() + "/tmp/ucontrol").c_str(), 12345, 12345), 0);
      ASSERT_EQ(::chown(carpeta.c_str(), 12345, 12345), 0);
      ASSERT_EQ(escribe(c.fijo), norva_modules::tEscrituraSI::kOk) << log.dump();
      struct stat st {};
      ASSERT_EQ(::lstat(fichero.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      EXPECT_EQ(readFile(fichero), texto);
      continue;
    }
    // Written once into the real folders, which are then swapped away.
    ASSERT_EQ(escribe(c.fijo), norva_modules::tEscrituraSI::kOk) << log.dump();
    const std::string apartada = root.dir() + "/tmp/apartada";
    ASSERT_EQ(::rename(carpeta.c_str(), apartada.c_str()), 0);
    if (c.que == Caso::kEnlace) {
      ASSERT_EQ(::symlink(otra.c_str(), carpeta.c_str()), 0);
    } else {
      writeFile(carpeta, "");
    }
    EXPECT_EQ(escribe(c.fijo), norva_modules::tEscrituraSI::kErrorApertura);
    EXPECT_TRUE(log.contains(carpeta + " is a link or not a folder: " + fichero + " not written")) << log.dump();
    DIR* d = ::opendir(otra.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> nombres;
    while (const dirent* e = ::readdir(d)) nombres.push_back(e->d_name);
    ::closedir(d);
    EXPECT_EQ(nombres.size(), 3u) << "only '.', '..' and xml";
    EXPECT_EQ(readFile(otra + "/xml/ci.xml"), "");
    EXPECT_EQ(readFile(apartada + fichero.substr(carpeta.size())), texto) << "the earlier file is left as it was";
  }
}

}  // namespace
