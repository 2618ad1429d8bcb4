// Stand-in of the PPP daemon for the hand-over test: records its argument
// words and what its standard descriptors are in $HEADEND_ROOT/pppd.rec
// (one line each: "argc <n>", "argv0 <word>", "fd0 <target>", ...), then
// lists each descriptor on which its process holds an flock ("locked<fd>
// <target>"), then greets the remote end on its standard output.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("HEADEND_ROOT");
  std::ofstream rec(std::string(root != nullptr ? root : ".") + "/pppd.rec");
  rec << "argc " << argc << "\n";
  rec << "argv0 " << (argc > 0 ? argv[0] : "") << "\n";
  for (int fd = 0; fd < 3; ++fd) {
    char target[256] = {0};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    rec << "fd" << fd << " " << (n > 0 ? std::string(target, size_t(n)) : std::string("closed")) << "\n";
  }
  // The flocks of this process (taken before the exec, by the same pid).
  std::ifstream locks("/proc/locks");
  std::string linea, propias;
  const std::string pid = std::to_string(::getpid());
  while (std::getline(locks, linea)) {
    std::istringstream campos(linea);
    std::string numero, tipo, modo, acceso, dueno, donde;
    if (campos >> numero >> tipo >> modo >> acceso >> dueno >> donde && tipo == "FLOCK" && dueno == pid)
      propias += " " + donde + " ";
  }
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      struct stat st {};
      if (::fstat(fd, &st) != 0) continue;
      char donde[64];
      std::snprintf(donde, sizeof donde, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino));
      char target[256] = {0};
      const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
      if (n > 0 && propias.find(donde) != std::string::npos)
        rec << "locked" << fd << " " << std::string(target, size_t(n)) << "\n";
    }
    ::closedir(d);
  }
  rec.close();
  const char saludo[] = "PPP-UP\r\n";
  return ::write(1, saludo, sizeof saludo - 1) == ssize_t(sizeof saludo - 1) ? 0 : 1;
}
