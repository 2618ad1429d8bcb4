// The main daemon tralun.
#include "tralun/tralun_main.h"

int main(int argc, char** argv) { return norva_modules::ejecutaTralun(argc, argv); }
