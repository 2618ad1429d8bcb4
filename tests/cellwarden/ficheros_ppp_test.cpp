// The PPP daemon's two files at start-up: written only when the name does
// not open for reading, and then through the name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cellwarden/ficheros_ppp.h"
#include "temp_root.h"

namespace {

// Each value is what stands at both names before the call; the dangling link has a target that
// does not exist, and the last link points into a folder that does not exist.
enum class Hay { Nada, Fichero, EnlaceAFichero, EnlaceColgante, EnlaceSinCarpeta, Fifo };

TEST(FicherosPpp, WrittenOnlyWhenTheNameDoesNotOpenAndThroughIt) {
  const std::string defecto[] = {"\n# Secrets for authentication using PAP\nkqzv * kqzv *\n",
                                 "169.254.9.2:169.254.9.101\n"};
  // Index i pairs each name with its default text in defecto and its expected mode: 0600 for index
  // 0, 0644 for index 1.
  const char* fijos[] = {norva::kSecretosPap, norva::kOpcionesPpp};
  struct {
    Hay hay;
    bool escrito;  // the default lands where the name leads
  } casos[] = {{Hay::Nada, true},           {Hay::Fichero, false},          {Hay::EnlaceAFichero, false},
               {Hay::EnlaceColgante, true}, {Hay::EnlaceSinCarpeta, false}, {Hay::Fifo, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(int(c.hay));
    // A fresh root per case, so no file or link from one case is still there for the next.
    testsupport::TempRoot root;
    ::umask(022);
    for (int i = 0; i < 2; ++i) {
      const std::string nombre = root.path(fijos[i]);
      const std::string destino = root.path("/admin/ppp" + std::to_string(i));
      switch (c.hay) {
        case Hay::Nada: break;
        case Hay::Fichero: testsupport::writeFile(nombre, "mine\n"); break;
        case Hay::EnlaceAFichero:
          testsupport::writeFile(destino, "mine\n");
          ASSERT_EQ(::symlink(destino.c_str(), nombre.c_str()), 0);
          break;
        case Hay::EnlaceColgante: ASSERT_EQ(::symlink(destino.c_str(), nombre.c_str()), 0); break;
        case Hay::EnlaceSinCarpeta:
          ASSERT_EQ(::symlink((root.dir() + "/no/such/folder").c_str(), nombre.c_str()), 0);
          break;
        case Hay::Fifo: ASSERT_EQ(::mkfifo(nombre.c_str(), 0600), 0); break;
      }
    }
    norva::escribeFicherosPPP();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(fijos[i]);
      const std::string nombre = root.dir() + fijos[i];
      const std::string destino = root.dir() + "/admin/ppp" + std::to_string(i);
      struct stat st {};
      // lstat looks at the name itself, so a link is still seen as a link after the call.
      ASSERT_EQ(::lstat(nombre.c_str(), &st), 0);
      const bool enlace = c.hay == Hay::EnlaceAFichero || c.hay == Hay::EnlaceColgante || c.hay == Hay::EnlaceSinCarpeta;
      EXPECT_EQ(S_ISLNK(st.st_mode), enlace) << "the name keeps what stood there";
      if (c.hay == Hay::Fifo) {
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
      }
      // Through a link, the written or kept text is read at the target.
      const std::string donde = enlace ? destino : nombre;
      if (c.escrito) {
        EXPECT_EQ(testsupport::readFile(donde), defecto[i]);
        // stat follows the link, and umask 022 leaves both 0600 and 0644 as they are.
        ASSERT_EQ(::stat(donde.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, i == 0 ? 0600u : 0644u);
      } else if (c.hay == Hay::Fichero || c.hay == Hay::EnlaceAFichero) {
        // Content already there is left as it was.
        EXPECT_EQ(testsupport::readFile(donde), "mine\n");
      }
      if (c.hay == Hay::EnlaceSinCarpeta) {
        // The write made no folder along the link's path.
        EXPECT_NE(::access((root.dir() + "/no").c_str(), F_OK), 0);
      }
    }
  }
}

}  // namespace
