// The unit model tool.
#include "changekromodel/changekromodel_main.h"

int main(int argc, char** argv) { return norva::ejecutaChangekromodel(argc, argv); }
