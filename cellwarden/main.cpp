// The GSM modem controller cellwarden.
#include "cellwarden/cellwarden_main.h"

int main(int argc, char** argv) { return norva::ejecutaCellwarden(argc, argv); }
