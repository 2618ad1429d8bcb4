// The trap sender's fixed tables read whole: every descriptor's name, trap
// identifier and bindings, which descriptors show ON/OFF and which send a
// recovery, and every module reading of the unit status texts with its
// stored width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.h"
#include "trapcast/descriptores.h"
#include "trapcast/estado_traps.h"
#include "trapcast/estado_unidad.h"

namespace {

using namespace norva;
using V = std::vector<std::string>;

const std::string P = ".1.3.6.1.4.1.47231.1.3.2";

// Every value entry shows its own number ("e7"), the program path aside.
void numeraValores(tTraps& t) {
  for (int e = 0; e < kEntradasValores; ++e)
    if (e != kProgramaTrap) t.valores[size_t(e)] = "e" + std::to_string(e);
}

struct Descriptor {
  int indice;
  const char* nombre;
  std::string trap;
  V bindings;  // object, type, value; the common block is added below
  bool bloqueComun;
};

// The value a binding carries before any change was reported: "OFF" for the
// ON/OFF bindings, the entry's text for the others.
const std::vector<Descriptor>& tablaDescriptores() {
  static const std::vector<Descriptor> tabla = {
      {0, "nummodulos", P + ".3.1", {P + ".2.3.1", "s", "OFF"}, true},
      {1, "tralunstats", P + ".3.2", {P + ".2.3.2", "s", "OFF"}, true},
      {2, "syncadquired", P + ".3.3", {P + ".2.3.3", "s", "e6"}, true},
      {3, "nivelsalida", P + ".3.4", {P + ".2.3.4", "s", "e7"}, true},
      {4, "modulealarm", P + ".3.5", {P + ".2.3.5", "s", "e8"}, true},
      {5, "modulealarm_detalle", P + ".3.6",
       {P + ".2.2.2.1.1", "s", "e3", P + ".2.2.4.1.1", "i", "23", P + ".2.2.4.1.2", "s", "e9", P + ".2.2.4.1.5", "s",
        "e10"},
       false},
      {6, "temperatura", P + ".3.7", {P + ".2.3.6", "s", "OFF", P + ".2.3.7", "s", "e5"}, true},
      {7, "ColdStart", ".1.3.6.1.6.3.1.1.5.1", {}, false},
      {8, "WarmStart", ".1.3.6.1.6.3.1.1.5.2", {}, false},
      {9, "heartbeat", P + ".3.8",
       {P + ".2.3.8",  "s", "e11", P + ".2.3.9",  "s", "e12", P + ".2.3.10", "s", "e13", P + ".2.3.11", "s", "e14",
        P + ".2.3.12", "s", "e15", P + ".2.3.13", "s", "e16", P + ".2.3.14", "s", "e17", P + ".2.1.2",  "s", "e21",
        P + ".2.1.5",  "s", "e20", P + ".2.1.4",  "s", "e22", P + ".2.1.3",  "s", "e18", P + ".2.1.6",  "s", "e24",
        P + ".2.3.7",  "s", "e25", P + ".2.3.18", "s", "e26"},
       true},
      {10, "svc", P + ".3.9", {P + ".2.1.3", "s", "e18"}, true},
      {11, "cam", P + ".3.10", {P + ".2.3.11", "s", "e14", P + ".2.1.3", "s", "e18"}, true},
      {12, "ber", P + ".3.11", {P + ".2.3.17", "s", "OFF", P + ".2.3.10", "s", "e13", P + ".2.1.3", "s", "e18"}, true},
  };
  return tabla;
}

// Each name of the list activates its own descriptor and no other; its
// command line carries its trap identifier, its bindings in order and the
// common block where it has one, in plain and in acknowledged mode.
TEST(TablasTrap, EveryDescriptorsNameIdentifierAndBindings) {
  ASSERT_EQ(tablaDescriptores().size(), size_t(kNumTraps));
  for (const Descriptor& x : tablaDescriptores()) {
    for (const bool ack : {false, true}) {
      SCOPED_TRACE(std::string(x.nombre) + (ack ? " ACK" : ""));
      EXPECT_STREQ(nombreTrap(x.indice), x.nombre);
      tTraps t;
      inicializaTraps(t);
      numeraValores(t);
      t.rotacion.direccion = "23";
      const std::string lista = std::string(x.nombre) + (ack ? " ACK\n" : "\n");
      tipoTrapPorNombre(t, &lista);
      for (int i = 0; i < kNumTraps; ++i) {
        EXPECT_EQ(t.d[size_t(i)].tiene(kActivo), i == x.indice) << i;
        EXPECT_EQ(t.d[size_t(i)].tiene(kModoAck), ack && i == x.indice) << i;
      }
      V esperado{"/usr/bin/snmptrap", ack ? "-v2c" : "-v", ack ? "-Ci" : "2c", "-m", "./", "-c", "e0", "e1", "",
                 x.trap};
      esperado.insert(esperado.end(), x.bindings.begin(), x.bindings.end());
      if (x.bloqueComun)
        esperado.insert(esperado.end(), {P + ".2.1.1", "s", "e2", P + ".2.2.1.1", "s", "e3", P + ".2.2.1.2", "s", "e4"});
      EXPECT_EQ(vectorArgumentos(t, x.indice), esperado);
    }
  }
}

// A reported error turns the ON/OFF binding of nummodulos, tralunstats,
// temperatura and ber to "ON" and the recovery back to "OFF"; the other
// descriptors keep their entry there. Every descriptor but heartbeat and
// svc reports the recovery.
TEST(TablasTrap, OnOffAndRecoveryPerDescriptor) {
  tTraps t;
  inicializaTraps(t);
  numeraValores(t);
  std::string lista;
  for (const Descriptor& x : tablaDescriptores()) lista += std::string(x.nombre) + "\n";
  tipoTrapPorNombre(t, &lista);
  t.conf.numeroEnvios = 1;
  const auto primerValor = [&](int i) {
    const V v = vectorArgumentos(t, i);
    return v.size() > 12 ? v[12] : std::string("(none)");
  };
  for (tDescriptorTrap& d : t.d) d.pon(kCondicionError);
  actualizaEstadoTraps(t, 1000);
  const bool conOnOff[kNumTraps] = {true, true, false, false, false, false, true, false, false, false, false, false, true};
  for (const Descriptor& x : tablaDescriptores()) {
    SCOPED_TRACE(x.nombre);
    const tDescriptorTrap& d = t.d[size_t(x.indice)];
    EXPECT_EQ(d.estadoInformado, kErrorInformado);
    if (conOnOff[x.indice]) {
      EXPECT_EQ(primerValor(x.indice), "ON");
    } else if (!x.bindings.empty()) {
      EXPECT_EQ(primerValor(x.indice), x.bindings[2]);
    }
  }
  for (tDescriptorTrap& d : t.d) d.quita(kSerieAbierta | kEnviarYa);
  actualizaEstadoTraps(t, 1001);
  for (const Descriptor& x : tablaDescriptores()) {
    SCOPED_TRACE(x.nombre);
    const tDescriptorTrap& d = t.d[size_t(x.indice)];
    const bool sinRecuperacion = x.indice == kHeartbeat || x.indice == kSvc;
    EXPECT_EQ(d.estadoInformado, sinRecuperacion ? kErrorInformado : kRecuperacionInformada);
    if (conOnOff[x.indice]) {
      EXPECT_EQ(primerValor(x.indice), "OFF");
    }
  }
}

// Every module reading of the unit status texts lands in its own entry, in
// its stored width; readings of other type ids change nothing.
TEST(TablasTrap, EveryUnitReadingInItsEntryAndWidth) {
  bancotrap::Banco b;
  b.arranca();
  tTraps& t = b.traps();
  const std::string largo = "abcdefghijklmnopqrstuvwxyz";  // beyond every width
  b.modulos_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor) VALUES "
                  "('ZOX9_79', 5, '79" + largo + "'), ('ZOX9_17', 5, '17" + largo + "'), "
                  "('ZOX9_25', 5, '0A1F03'), ('ZOX9_71', 5, '71" + largo + "'), ('ZOX9_20', 5, '-5'), "
                  "('ZOX9_12', 5, '12" + largo + "'), ('ZOX9_77', 5, '10203'), ('ZOX9_33', 5, '33" + largo + "'), "
                  "('ZOX9_24', 5, '24" + largo + "'), ('ZOX9_78', 5, 'x'), ('ZOX9_1', 5, 'x'), ('KEL_79', 5, 'x')");
  for (int e = 0; e < kEntradasValores; ++e) t.valores[size_t(e)] = "e" + std::to_string(e);
  leeEstadoUnidad(t, b.modulos_.handle(), b.status_.handle());
  const struct {
    int entrada;
    std::string texto;
  } casos[] = {
      {11, ("79" + largo).substr(0, 19)},
      {12, ("17" + largo).substr(0, 19)},
      {13, "0A.31E-03"},
      {14, ("71" + largo).substr(0, 19)},
      {15, "105"},
      {16, ("12" + largo).substr(0, 19)},
      {17, "102.03"},
      {20, ("33" + largo).substr(0, 19)},
      {26, ("24" + largo).substr(0, 19)},
  };
  std::vector<bool> leida(kEntradasValores, false);
  for (const auto& c : casos) {
    EXPECT_EQ(t.valores[size_t(c.entrada)], c.texto) << "entry " << c.entrada;
    leida[size_t(c.entrada)] = true;
  }
  leida[kUptime] = leida[kTemperaturaDetector] = true;  // not from the module
  for (int e = 0; e < kEntradasValores; ++e)
    if (!leida[size_t(e)]) {
      EXPECT_EQ(t.valores[size_t(e)], "e" + std::to_string(e)) << "entry " << e;
    }

  // A short temperature keeps its "C" within the width (19: 18 and the C).
  b.modulos_.exec("UPDATE variableModulo SET valor = '" + largo.substr(0, 18) + "' WHERE idTipoVariableModulo = 'ZOX9_24'");
  leeEstadoUnidad(t, b.modulos_.handle(), b.status_.handle());
  EXPECT_EQ(t.valores[26], largo.substr(0, 18) + "C");
}

}  // namespace
