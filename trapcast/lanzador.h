// Starting the trap programs and collecting their exit codes.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "trapcast/traps.h"

namespace norva {

// Exit code of a child that could not run its program (exit(-198) as the
// parent sees it).
constexpr int kCodigoFalloExec = 58;
constexpr int kHijoEnMarcha = -200;
constexpr int kSinHijo = -199;

// Starts the program argv[0] (an absolute path, reached through the path
// mapping) without waiting: the child's process id, or a negative value
// when fork failed ("Error al hacer fork para lanzar: " on the error
// stream). A child whose exec fails writes "Error al ejecutar: " and the
// program and ends at once with kCodigoFalloExec.
int lanzaPrograma(const std::vector<std::string>& argv);

// Looks at the child `pid` without waiting: its exit code, kHijoEnMarcha
// while it runs, kSinHijo when there is nothing to wait for. A child ended
// by a signal gives 128 + the signal (a failed send, never 0).
int esperaHijo(int pid);

// Starts the trap program of every active descriptor that is due, its send
// dated `ahora` on the sender's own clock (tTraps::reloj); an svc one only
// once this run has read an svc row (tTraps::serviciosLeidos).
void lanzaTrapsPendientes(tTraps& t, time_t ahora);

// Collects the exit codes of the running trap programs; reaps the children
// of reset descriptors apart, without touching any descriptor.
void recogeHijos(tTraps& t);

}  // namespace norva
