// vigia FILE LEVEL: writes 1 to FILE when LEVEL is above 30, else 0, then
// waits to be killed. vigia -e FILE LEVEL: the same from a copy of itself
// started with an empty environment, the level checked against 5 below.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static void escribe(const char* path, bool alarma) {
  FILE* f = std::fopen(path, "w");
  std::fprintf(f, "%d\n", alarma ? 1 : 0);
  std::fclose(f);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "-e") == 0) {
    char* args[] = {argv[0], const_cast<char*>("-n"), argv[2], argv[3], nullptr};
    char* env[] = {nullptr};
    execve("/proc/self/exe", args, env);
    return 2;
  }
  if (argc == 4 && std::strcmp(argv[1], "-n") == 0) {
    escribe(argv[2], std::atoi(argv[3]) < 5);
  } else {
    escribe(argv[1], std::atoi(argv[2]) > 30);
  }
  for (;;) pause();
}
