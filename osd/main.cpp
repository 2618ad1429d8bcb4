// The OSD message sender.
#include "osd/ciclo.h"

int main(int argc, char** argv) { return norva::ejecutaOSD(argc, argv); }
