// Starts the watcher, waits for its verdict, then kills it with SIGKILL as
// the daemons' tests do. "limpio": through a copy started with an empty
// environment.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  const bool limpio = argc > 1 && std::strcmp(argv[1], "limpio") == 0;
  char path[] = "/tmp/vigia-XXXXXX";
  close(mkstemp(path));
  unlink(path);
  const pid_t pid = fork();
  if (pid == 0) {
    if (limpio)
      execl(VIGIA_PATH, VIGIA_PATH, "-e", path, "3", static_cast<char*>(nullptr));
    else
      execl(VIGIA_PATH, VIGIA_PATH, path, "40", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string got;
  for (int i = 0; i < 100 && got.empty(); ++i) {  // up to 5 s
    std::ifstream f(path);
    std::getline(f, got);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  unlink(path);
  return got == "1" ? 0 : 1;
}
