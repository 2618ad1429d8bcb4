// The trap descriptor table read whole: each descriptor's name, trap
// identifier and bindings in order (object, type, value entry), with the
// common block of the unit where it belongs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trapcast/descriptores.h"

namespace tablasdescriptores {
namespace {

using namespace norva;
using V = std::vector<std::string>;

// One binding as the command line carries it, in groups of three: object, type letter, value; the
// negative entries stand for values that come from the ON/OFF state or from rotacion.direccion,
// not from a value entry.
struct Enlace {
  const char* objeto;  // after the private prefix
  const char* tipo;
  int entrada;  // value entry; -1: the ON/OFF state; -2: the module address text
};

// When comun is set, the three bindings of the unit's common block (entries 2, 3 and 4) follow the
// descriptor's own, which is how every row but the detail and the two start notifications is
// built.
struct Descriptor {
  int indice;
  const char* nombre;
  std::string trap;
  std::vector<Enlace> enlaces;
  bool comun;
};

TEST(TablasDescriptores, NameIdentifierAndBindingsOfEveryDescriptor) {
  const std::string P = kPrefijoOID;
  const std::vector<Descriptor> tabla = {
      {0, "nummodulos", P + ".3.1", {{".2.3.1", "s", -1}}, true},
      {1, "tralunstats", P + ".3.2", {{".2.3.2", "s", -1}}, true},
      {2, "syncadquired", P + ".3.3", {{".2.3.3", "s", 6}}, true},
      {3, "nivelsalida", P + ".3.4", {{".2.3.4", "s", 7}}, true},
      {4, "modulealarm", P + ".3.5", {{".2.3.5", "s", 8}}, true},
      {5, "modulealarm_detalle", P + ".3.6",
       {{".2.2.2.1.1", "s", 3}, {".2.2.4.1.1", "i", -2}, {".2.2.4.1.2", "s", 9}, {".2.2.4.1.5", "s", 10}}, false},
      {6, "temperatura", P + ".3.7", {{".2.3.6", "s", -1}, {".2.3.7", "s", 5}}, true},
      {7, "ColdStart", ".1.3.6.1.6.3.1.1.5.1", {}, false},
      {8, "WarmStart", ".1.3.6.1.6.3.1.1.5.2", {}, false},
      {9, "heartbeat", P + ".3.8",
       {{".2.3.8", "s", 11}, {".2.3.9", "s", 12}, {".2.3.10", "s", 13}, {".2.3.11", "s", 14}, {".2.3.12", "s", 15},
        {".2.3.13", "s", 16}, {".2.3.14", "s", 17}, {".2.1.2", "s", 21}, {".2.1.5", "s", 20}, {".2.1.4", "s", 22},
        {".2.1.3", "s", 18}, {".2.1.6", "s", 24}, {".2.3.7", "s", 25}, {".2.3.18", "s", 26}},
       true},
      {10, "svc", P + ".3.9", {{".2.1.3", "s", 18}}, true},
      {11, "cam", P + ".3.10", {{".2.3.11", "s", 14}, {".2.1.3", "s", 18}}, true},
      {12, "ber", P + ".3.11", {{".2.3.17", "s", -1}, {".2.3.10", "s", 13}, {".2.1.3", "s", 18}}, true},
  };
  // Exactly kNumTraps rows, so no descriptor is left out of the check.
  ASSERT_EQ(tabla.size(), size_t(kNumTraps));
  for (const Descriptor& d : tabla) {
    SCOPED_TRACE(d.nombre);
    EXPECT_STREQ(nombreTrap(d.indice), d.nombre);
    // A fresh tTraps per descriptor, so the activation of one row cannot carry over to the next.
    tTraps t;
    inicializaTraps(t);
    t.valores[kComunidad] = "public";
    t.valores[kManager] = "10.0.0.9";
    // Every entry from 2 up, the program path aside, shows its own number ("e5"), so a binding's
    // expected value is built from its entry number alone.
    for (int e = 2; e < kEntradasValores; ++e)
      if (e != kProgramaTrap) t.valores[size_t(e)] = "e" + std::to_string(e);
    // The text that a -2 entry expects in place of the module address.
    t.rotacion.direccion = "7";
    const std::string lista = std::string(d.nombre) + "\n";
    // Naming only this descriptor must activate it and no other, which the next loop checks over
    // all of them.
    tipoTrapPorNombre(t, &lista);
    for (int i = 0; i < kNumTraps; ++i) EXPECT_EQ(t.d[size_t(i)].tiene(kActivo), i == d.indice) << "descriptor " << i;

    const V v = vectorArgumentos(t, d.indice);
    // Ten fixed leading arguments (program, version, MIB directory, community, manager, an empty
    // field, trap identifier), so the bindings start at index 10.
    V esperado = {"/usr/bin/snmptrap", "-v", "2c", "-m", "./", "-c", "public", "10.0.0.9", "", d.trap};
    std::vector<Enlace> enlaces = d.enlaces;
    if (d.comun) enlaces.insert(enlaces.end(), {{".2.1.1", "s", 2}, {".2.2.1.1", "s", 3}, {".2.2.1.2", "s", 4}});
    for (const Enlace& e : enlaces) {
      esperado.push_back(P + e.objeto);
      esperado.push_back(e.tipo);
      esperado.push_back(e.entrada == -2 ? "7" : e.entrada == -1 ? "" : "e" + std::to_string(e.entrada));
    }
    ASSERT_GE(v.size(), esperado.size());
    // Only the expected prefix is compared, since svc may add its service list after it.
    V leido(v.begin(), v.begin() + long(esperado.size()));
    // The ON/OFF state is either text; its place is what is checked here.
    for (size_t k = 0; k < enlaces.size(); ++k)
      if (enlaces[k].entrada == -1) {
        // Binding k starts at 10 + 3k and its value is its third item; for example temperatura's
        // state, k = 0, sits at 12.
        const size_t pos = 10 + 3 * k + 2;
        EXPECT_TRUE(leido[pos] == "ON" || leido[pos] == "OFF") << leido[pos];
        leido[pos] = "";
      }
    EXPECT_EQ(leido, esperado);
    // Only the service list may follow (svc).
    if (d.indice != 10) {
      // Every descriptor but svc ends right after its bindings.
      EXPECT_EQ(v.size(), esperado.size());
    }
  }
}

}  // namespace
}  // namespace tablasdescriptores
