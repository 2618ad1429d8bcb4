// A saved state cut short within its destination line (the manager there,
// the community not): it names no destination, so it is not taken up, and
// the alarm it shows reported is notified again rather than taken as sent
// to this manager.
#include <gtest/gtest.h>

#include <string>

#include "banco.h"
#include "trapcast/descriptores.h"
#include "trapcast/persistencia.h"

namespace {

using bancotrap::envios;

TEST(EstadoDestinoCortado, AStateCutWithinItsDestinationIsNotTakenUp) {
  const std::string oid = std::string(norva::kPrefijoOID) + ".3.7";
  for (const char* resto : {"", "\n"}) {
    SCOPED_TRACE(*resto ? "cut at the end of the line" : "cut after the manager");
    bancotrap::Banco b;
    auto& trap = b.snmptrapStandin();
    b.temperaturaNotificada();
    ASSERT_EQ(envios(trap, oid), 1u);

    const std::string fichero = b.root_.path(norva::kFicheroEstado);
    const std::string estado = testsupport::readFile(fichero);
    const size_t destino = estado.find("\ndestino ");
    ASSERT_NE(destino, std::string::npos) << estado;
    const size_t manager = estado.find(' ', destino + 9);
    ASSERT_NE(manager, std::string::npos) << estado;
    testsupport::writeFile(fichero, estado.substr(0, manager) + resto);

    b.arranca();
    b.pasadas(2);
    EXPECT_EQ(envios(trap, oid), 2u);
  }
}

}  // namespace
