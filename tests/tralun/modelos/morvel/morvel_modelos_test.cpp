// Models KEL, ZUB and QIN: their variables after each answer, and the
// changes they take into the family's fields and send flags.
#include "banco_morvel.h"

using namespace norva_modules;

namespace morveltest {
namespace {

using Modulo = rack::models::MorvelModule;

class ModelosMorvel : public BancoMorvel {
 protected:
  // A configuration answer of a first-series module.
  static Bytes cfg() {
    // The indices written as field number minus 6 place frame field 14 at data byte 8. The input
    // and output frequencies fill bytes 0-2 and 3-5, most significant byte first.
    Bytes d(19, 0);
    const uint32_t fin = 12000, fout = 30000;
    // 12000 is 0x002EE0, so the bytes are 0x00, 0x2E, 0xE0. 30000 is 0x007530, giving 0x00, 0x75,
    // 0x30. KEL_8 and KEL_11 read these back.
    d[0] = uint8_t(fin >> 16), d[1] = uint8_t(fin >> 8), d[2] = uint8_t(fin);
    d[3] = uint8_t(fout >> 16), d[4] = uint8_t(fout >> 8), d[5] = uint8_t(fout);
    // 6875 is 0x1ADB, stored high byte first, and is published as KEL_9.
    d[6] = uint8_t(6875 >> 8), d[7] = uint8_t(6875 & 0xFF);
    d[14 - 6] = 3;   // input mode
    // The module's output mode 4 is published as KEL_12 = 3, because the field holds the
    // variable's value plus one.
    d[15 - 6] = 4;   // output mode
    d[16 - 6] = 2;   // output option
    d[17 - 6] = 20;  // attenuation
    d[19 - 6] = 1;   // inversion
    d[20 - 6] = 1;   // switch
    return d;
  }
  void lee(uint16_t subModelo) {
    // Firmware 0x0152 is shown as KEL_21 "01.82": high byte 1, then low byte 0x52 in decimal.
    identificacion(Modulo::identification(21, subModelo, 0x0152, 0, "MODEL"));
    // Bytes 2-4 appear as the hex text KEL_18 "AB01EF", and bytes 5-6 (0x1234) as KEL_19 4660.
    estado({0x1F, 0x00, 0xAB, 0x01, 0xEF, 0x12, 0x34, 0, 0, 0, 0});
    configuracion(cfg());
  }
};

TEST_F(ModelosMorvel, KelPublishesItsTable) {
  lee(0);
  struct Caso {
    const char* id;
    const char* valor;
    const char* alias;
  } casos[] = {
      {"KEL_8", "12000", "fin"},
      {"KEL_9", "6875", "sratein"},
      {"KEL_10", "3", ""},
      {"KEL_11", "30000", "fout"},
      {"KEL_12", "3", ""},
      {"KEL_13", "2", ""},
      {"KEL_14", "20", "atte"},
      {"KEL_15", "1", ""},
      {"KEL_20", "MODEL", ""},
      {"KEL_21", "01.82", ""},
      {"KEL_16", "0", ""},
      {"KEL_17", "1", "sync"},
      {"KEL_18", "AB01EF", ""},
      {"KEL_19", "4660", ""},
  };
  for (const Caso& c : casos) {
    // The id is streamed into each failure so that the failing row of the table can be named.
    EXPECT_EQ(variable(c.id), c.valor) << c.id;
    EXPECT_EQ(alias(c.id), c.alias) << c.id;
  }
  // The table stops at KEL_21, so no variable exists past it.
  EXPECT_EQ(objeto_->getVariable("KEL_22"), nullptr);
  EXPECT_TRUE(avisos_.empty()) << avisos_;
}

TEST_F(ModelosMorvel, ZubHasNoVariable10AndQinShowsByteC) {
  crea<tZUB>();
  lee(1);
  EXPECT_EQ(variable("ZUB_11"), "30000");
  EXPECT_EQ(objeto_->getVariable("ZUB_10"), nullptr);
  // ZUB_10 has no parameter, so the order is refused and logged rather than taken.
  EXPECT_FALSE(objeto_->cargaOrden("ZUB_10", "1"));
  EXPECT_TRUE(log_.contains("cargaVariableModificadaMorvel: cargaVariableModificada: ZUB_10 unknown, it is not traslate to a module parameter"));

  crea<tQIN>();
  lee(2);
  // For QIN, variable 10 reads data byte 13 (set to 1 in cfg) instead of the input mode.
  EXPECT_EQ(variable("QIN_10"), "1") << "the inversion byte of group 1";
  EXPECT_EQ(variable("QIN_8"), "47000");
  // Changing QIN_10 writes only the inversion field and raises only its flag.
  EXPECT_TRUE(objeto_->cargaOrden("QIN_10", "2"));
  EXPECT_EQ(objeto_->getConfiguracion().inversion, 2);
  EXPECT_EQ(objeto_->getConfiguracion().modoEntrada, 3) << "byte A untouched";
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagInversion), 1);
  EXPECT_EQ(objeto_->getFlagEnvio(kFlagModoEntrada), 0);
}

TEST_F(ModelosMorvel, ChangesTakenIntoFieldsAndSendFlags) {
  lee(0);
  struct Caso {
    const char* id;
    const char* valor;
    bool tomado;
    int flag;  // -1: none
  } casos[] = {
      {"KEL_8", "12000", true, -1},     // equal: taken, no flag
      {"KEL_8", "6000", true, kFlagFrecEntrada},
      {"KEL_9", "2000", true, kFlagSrEntrada},
      {"KEL_10", "300", true, kFlagModoEntrada},  // compared whole, stored cut
      {"KEL_11", "30000", true, -1},
      {"KEL_12", "3", true, -1},        // field 4 = value plus one
      {"KEL_12", "4", true, kFlagModoSalida},
      {"KEL_13", "1", true, kFlagOpcionSalida},
      {"KEL_14", "21", true, kFlagAtenuacion},
      {"KEL_15", "0", true, kFlagConmutador},
      {"KEL_16", "1", false, -1},       // published only
      {"KEL_20", "X", false, -1},
      {"ZUB_8", "1", false, -1},        // another model's id
      {"ACC_COND_XML", "1", false, -1},
      {"TRANSITEMS", "3", false, -1},
  };
  for (const Caso& c : casos) {
    // Each row gets a fresh object, so flags raised by an earlier row cannot leak into the next.
    crea<tKEL>();
    lee(0);
    EXPECT_EQ(objeto_->cargaOrden(c.id, c.valor), c.tomado) << c.id << "=" << c.valor;
    for (int f = 0; f < kNumFlagsEnvio; ++f)
      EXPECT_EQ(objeto_->getFlagEnvio(f), f == c.flag ? 1 : 0) << c.id << "=" << c.valor << " flag " << f;
    // A value equal to the module's is taken but raises no flag, so it counts as no modification.
    EXPECT_EQ(objeto_->getHayModificaciones(), c.flag >= 0) << c.id;
  }
  crea<tKEL>();
  lee(0);
  objeto_->cargaOrden("KEL_10", "300");
  // 300 is 0x12C and is stored cut to one byte: 0x2C = 44.
  EXPECT_EQ(objeto_->getConfiguracion().modoEntrada, 44);
  objeto_->cargaOrden("KEL_12", "4");
  EXPECT_EQ(objeto_->getConfiguracion().modoSalida, 5);
  objeto_->cargaOrden("KEL_8", " -5xyz");
  // The leading " -5" is parsed and the rest ignored; -5 is stored as an unsigned value,
  // 4294967291.
  EXPECT_EQ(objeto_->getConfiguracion().frecEntrada, uint32_t(-5));
  // The next configuration answer publishes the module's value again.
  configuracion(cfg());
  // The fresh answer overwrites the pending 5 with the module's 4, which is published as 3.
  EXPECT_EQ(variable("KEL_12"), "3");
  // An output mode byte of 0 (before any configuration) is shown as
  // 4294967295.
  crea<tKEL>();
  objeto_->pasaConfiguracionAVariables();
  // A byte of 0 minus one wraps around as unsigned, giving 4294967295.
  EXPECT_EQ(variable("KEL_12"), "4294967295");
}

TEST_F(ModelosMorvel, ModelsAreChosenBySubModel) {
  tListaFabricas lista;
  registraFamiliaMorvel(lista);
  tRegistroFabricas registro;
  registraFabricas(lista, registro);
  struct Caso {
    int subModelo;
    const char* clase;
  } casos[] = {{0, "KEL"}, {1, "ZUB"}, {2, "QIN"}, {3, "ZUB"}, {4, "base"}, {14, "base"},
               {16, "base"}, {17, "base"}, {40, "base"}, {5, "base"}};
  for (const Caso& c : casos) {
    std::unique_ptr<tModuloCabecera> o(creaModuloRegistrado(registro, &puerto_, 3, kTipoTransmodulador, c.subModelo));
    ASSERT_NE(o, nullptr) << c.subModelo;
    // The three subclass casts are tried before the tMorvel cast, so "base" is given only when
    // none of them matches.
    const char* clase = dynamic_cast<tKEL*>(o.get())   ? "KEL"
                        : dynamic_cast<tZUB*>(o.get()) ? "ZUB"
                        : dynamic_cast<tQIN*>(o.get()) ? "QIN"
                        : dynamic_cast<tMorvel*>(o.get()) ? "base"
                                                          : "?";
    EXPECT_STREQ(clase, c.clase) << c.subModelo;
  }
  // The nine series' sub-models are classified already.
  EXPECT_EQ(claseTransmodulador(4), tClaseTransmodulador::ZUB9);
  EXPECT_EQ(claseTransmodulador(13), tClaseTransmodulador::QIN9);
  EXPECT_EQ(claseTransmodulador(14), tClaseTransmodulador::ZOX9);
  EXPECT_EQ(claseTransmodulador(16), tClaseTransmodulador::WOL);
}

}  // namespace
}  // namespace morveltest
