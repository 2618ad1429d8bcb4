// A stand-in program for the tests of the seams.
//
//   <any name> args...        appends its argv, argv[0] first, one per line,
//                             to the fixed path /tmp/argv.txt (under the root
//                             read at start; refuses to run without a root)
//   <name> --clear-environment
//                             clears its environment, then prints the path
//                             of /dev/tralun and runs the program "after" by
//                             name with the arguments "x" "y"; exits with its
//                             status
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "sys/paths.h"
#include "sys/process.h"

int main(int argc, char** argv) {
  if (sys::root().empty()) return 99;
  if (argc == 2 && std::string(argv[1]) == "--clear-environment") {
    ::clearenv();
    std::cout << sys::path("/dev/tralun") << std::endl;
    const sys::ExitStatus s = sys::run({"after", {"after", "x", "y"}});
    return s.how == sys::ExitStatus::How::Exited ? s.code : 100;
  }
  std::ofstream out(sys::path("/tmp/argv.txt"), std::ios::app);
  for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  return 0;
}
