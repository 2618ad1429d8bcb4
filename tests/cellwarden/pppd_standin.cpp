// Stand-in of the PPP daemon for the hand-over test: records its argument
// words and what its standard descriptors are in $HEADEND_ROOT/pppd.rec
// (one line each: "argc <n>", "argv0 <word>", "fd0 <target>", ...), then
// greets the remote end on its standard output.
#include <unistd.h>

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
  rec.close();
  const char saludo[] = "PPP-UP\r\n";
  return ::write(1, saludo, sizeof saludo - 1) == ssize_t(sizeof saludo - 1) ? 0 : 1;
}
