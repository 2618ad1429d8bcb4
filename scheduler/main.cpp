// The scheduler.
#include "scheduler/scheduler_main.h"

// Hands the command line to ejecutaScheduler and exits with its status.
int main(int argc, char** argv) { return norva::ejecutaScheduler(argc, argv); }
