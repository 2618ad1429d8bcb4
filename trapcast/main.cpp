// The SNMP trap sender trapcast.
#include "trapcast/trapcast_main.h"

int main(int argc, char** argv) { return norva::trapcastMain(argc, argv); }
