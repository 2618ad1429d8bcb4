// The alarm controller vigil.
#include "vigil/vigil_main.h"

int main(int argc, char** argv) { return norva::ejecutaVigil(argc, argv, norva::tablaCheckers()); }
