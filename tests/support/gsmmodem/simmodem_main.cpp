// The simulated GSM modem as a program, for the demo and the soak run:
//   simmodem [--record FILE] [--pins FILE] <link> <messages file>
// links <link> to its line, answers until it is killed, and appends each
// message it takes to <messages file> as "<number>|<text>" lines. With
// --record it also appends to FILE one line per message it took, as
// "<seconds since the epoch, to the millisecond>\t<number>\t<text>",
// written and flushed as soon as the message is seen (within 200 ms).
// SIGUSR1 places a data call that connects (it rings until answered),
// within 200 ms. With --pins it is wired to the board's reset line in FILE,
// the file that stands for the memory device: the controller's hard reset
// power-cycles it (a data call in progress ends).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "gsmmodem/sim_modem.h"

namespace {

int usage() {
  std::cerr << "usage: simmodem [--record FILE] [--pins FILE] <link> <messages file>\n";
  return 2;
}

volatile sig_atomic_t callAsked = 0;
void askCall(int) { callAsked = 1; }

// Wall-clock time as seconds with three decimals.
std::string nowText() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::ostringstream out;
  out << ms / 1000 << '.' << std::setw(3) << std::setfill('0') << ms % 1000;
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string recordPath, pinsPath;
  int first = 1;
  while (argc > first && argv[first][0] == '-') {
    std::string* value = std::strcmp(argv[first], "--record") == 0  ? &recordPath
                         : std::strcmp(argv[first], "--pins") == 0 ? &pinsPath
                                                                   : nullptr;
    if (value == nullptr || argc < first + 2) return usage();
    *value = argv[first + 1];
    first += 2;
  }
  if (argc - first != 2) return usage();
  const char* link = argv[first];
  const char* messagesPath = argv[first + 1];

  std::ofstream record;
  if (!recordPath.empty()) {
    record.open(recordPath, std::ios::app);
    if (!record) {
      std::perror(recordPath.c_str());
      return 1;
    }
  }
  gsmmodem::SimModem modem;
  if (!pinsPath.empty()) modem.watchResetPin(pinsPath);
  ::unlink(link);
  if (::symlink(modem.slavePath().c_str(), link) != 0) {
    std::perror(link);
    return 1;
  }
  std::cout << "simulated GSM modem on " << modem.slavePath() << std::endl;
  struct sigaction sa {};
  sa.sa_handler = askCall;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGUSR1, &sa, nullptr);
  modem.start();
  size_t written = 0;
  for (;;) {
    if (callAsked) {
      callAsked = 0;
      modem.call(true);
      std::cout << "data call placed" << std::endl;
    }
    const std::vector<gsmmodem::Message> messages = modem.messages();
    if (messages.size() > written) {
      std::ofstream out(messagesPath, std::ios::app);
      const std::string at = nowText();
      for (; written < messages.size(); ++written) {
        out << messages[written].number << "|" << messages[written].text << "\n";
        if (record.is_open())
          record << at << '\t' << messages[written].number << '\t' << messages[written].text << std::endl;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}
