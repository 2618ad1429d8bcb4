// The simulated GSM modem as a program, for the demo:
//   simmodem <link> <messages file>
// links <link> to its line, answers until it is killed, and appends each
// message it takes to <messages file> as "<number>|<text>" lines.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "gsmmodem/sim_modem.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: simmodem <link> <messages file>\n";
    return 2;
  }
  gsmmodem::SimModem modem;
  ::unlink(argv[1]);
  if (::symlink(modem.slavePath().c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::cout << "simulated GSM modem on " << modem.slavePath() << std::endl;
  modem.start();
  size_t written = 0;
  for (;;) {
    const std::vector<gsmmodem::Message> messages = modem.messages();
    if (messages.size() > written) {
      std::ofstream out(argv[2], std::ios::app);
      for (; written < messages.size(); ++written)
        out << messages[written].number << "|" << messages[written].text << "\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}
