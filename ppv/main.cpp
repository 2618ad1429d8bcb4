// The pay-per-view service.
#include "ppv/ciclo.h"

int main(int argc, char** argv) { return norva::ejecutaPPV(argc, argv); }
