// The RF level controller.
#include "sigwatch/sigwatch_main.h"

int main(int argc, char** argv) { return norva::ejecutaSigwatch(argc, argv); }
