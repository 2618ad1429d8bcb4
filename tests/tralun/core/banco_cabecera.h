// Test bench of the headend core: a simulated rack on a pseudo-terminal, the
// module and configuration databases, the memory device of the direction pins
// (a sparse file under the temporary root), a fake clock (sleeps are recorded,
// not waited) and the captured log.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "libtralun/tralun.h"
#include "log_capture.h"
#include "modelo_falso.h"
#include "quiet_stdout.h"
#include "rack/sim_rack.h"
#include "sys/clock.h"
#include "temp_root.h"
#include "tralun/cabecera.h"

namespace coretest {

class BancoCabecera : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::quietStdout([] {
      set_pcap_logfile(nullptr);
      initStats_tralun(0, 1);
    });
    // The pin registers: a page at the controller's physical address.
    const std::string mem = root_.path("/dev/mem");
    int fd = ::open(mem.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(DIRECCION_FISICA_PIO_TRALUN) + off_t(TAM_MAPA_PIO_TRALUN)), 0);
    ::close(fd);
    moduloDb_.emplace(testsupport::Schema::Tralun, root_.path("/db/tralun.db"));
    configDb_.emplace(testsupport::Schema::Config, root_.path("/db/config.db"));
    rack_ = std::make_unique<rack::SimRack>();
    rack_->start();
    clock_.emplace(1700000000);
  }

  void TearDown() override {
    testsupport::quietStdout([this] { cabecera_.reset(); });
    clock_.reset();
    rack_.reset();
  }

  // A headend with the fake models (or the given factories), initialised on
  // the rack's line.
  norva_modules::tCabecera& arranca(norva_modules::tCabecera::tCreaFabricas f = fabricasFalsas,
                                    const std::string& ficheroEstadisticas = "") {
    cabecera_ = std::make_unique<norva_modules::tCabecera>(std::move(f));
    bool ok = false;
    testsupport::quietStdout([&] {
      ok = cabecera_->init(rack_->slavePath(), moduloDb_->path(), configDb_->path(), 60, ficheroEstadisticas,
                           7200, 200, false, "");
    });
    EXPECT_TRUE(ok) << log_.dump();
    return *cabecera_;
  }

  // The identification pass on `c`: the modules loaded from `modulo` are
  // known to be the ones on the rack only once they answer it, and take
  // queued work from then on.
  void identifica(norva_modules::tCabecera& c) {
    testsupport::quietStdout([&] { c.loopIdentificacionModulos(); });
  }

  // Runs the loop's start on `c`, `enPausa` called at each of its pauses
  // with their count; false when its wait went on past `maximo` pauses (cut
  // short there: a wait for the unit model would not end by itself).
  bool iniciaSinEsperarSinFin(norva_modules::tCabecera& c, norva_modules::tEstadoLoop& e, size_t maximo,
                              const std::function<void(size_t)>& enPausa = nullptr) {
    struct Sigue {};
    size_t pausas = 0;
    clock_->onSleep([&] {
      if (enPausa) enPausa(++pausas);
      else ++pausas;
      if (pausas > maximo) throw Sigue{};
    });
    bool cortada = false;
    testsupport::quietStdout([&] {
      try {
        c.iniciaLoop(e);
      } catch (const Sigue&) {
        cortada = true;
      }
    });
    clock_->onSleep(nullptr);
    return !cortada;
  }

  void clave(const std::string& nombre, const std::string& valor) {
    configDb_->exec("DELETE FROM configuracion WHERE nombre = '" + nombre + "'");
    configDb_->exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  void modeloUnidad(const std::string& modelo) { clave("siglevelctl_modelolector", modelo); }

  // A module of the rack answering the identification of a fake model.
  std::shared_ptr<rack::CannedModule> falso(uint32_t dir, uint8_t tipo = kTipoFalso, uint8_t identidad = 7,
                                            uint16_t subModelo = 0) {
    auto m = std::make_shared<rack::CannedModule>(dir, tipo, subModelo);
    m->setAnswer(4, {tipo, uint8_t(subModelo >> 8), uint8_t(subModelo), identidad});
    rack_->addModule(m);
    return m;
  }

  // A row of table modulo as an earlier run left it.
  void filaModulo(const std::string& idTralun, int tipo, int identidad, int idModelo = 0) {
    moduloDb_->exec("INSERT INTO modulo (idTralun, idTipoModuloTralun, idModelo, versionFirmware) VALUES (" +
                    idTralun + ", " + std::to_string(tipo) + ", " + std::to_string(idModelo) + ", " +
                    std::to_string(identidad) + ")");
  }
  void encola(int dir, const std::string& id, const std::string& valor) {
    moduloDb_->exec("INSERT INTO variableModuloModif (idTipoVariableModulo, dirTralun, valor, "
                    "leidoControlTralun) VALUES ('" + id + "', " + std::to_string(dir) + ", '" + valor + "', 0)");
  }
  size_t cuenta(const std::string& sql) { return moduloDb_->query(sql).size(); }

  tModeloFalso* modulo(int dir) { return dynamic_cast<tModeloFalso*>(cabecera_->getModulo(dir)); }

  testsupport::TempRoot root_;
  std::optional<testsupport::TestDb> moduloDb_;
  std::optional<testsupport::TestDb> configDb_;
  std::unique_ptr<rack::SimRack> rack_;
  std::optional<testsupport::FakeClock> clock_;
  testsupport::LogCapture log_;
  std::unique_ptr<norva_modules::tCabecera> cabecera_;
};

// The bench with a headend in its supervise loop, run cycle by cycle.
class BancoEnMarcha : public BancoCabecera {
 protected:
  // A headend of a "KRO-200" unit, initialised and past the loop's start.
  norva_modules::tCabecera& enMarcha() {
    modeloUnidad("KRO-200");
    norva_modules::tCabecera& c = arranca();
    testsupport::quietStdout([&] { c.iniciaLoop(e_); });
    return c;
  }
  void ciclo(norva_modules::tCabecera& c) { testsupport::quietStdout([&] { c.cicloLoop(e_); }); }
  // Runs cycles until `hecho`, at most `n`; true when it came.
  bool hasta(norva_modules::tCabecera& c, int n, const std::function<bool()>& hecho) {
    for (int i = 0; i < n && !hecho(); ++i) ciclo(c);
    return hecho();
  }
  // Runs cycles until `segundos` have passed on the monotonic clock since
  // `desde` (`maximo` cycles at most).
  void hastaPasados(norva_modules::tCabecera& c, uint64_t desde, uint64_t segundos, int maximo = 1000) {
    ASSERT_TRUE(hasta(c, maximo, [&] { return sys::monotonicSeconds() - desde >= segundos; }));
  }

  norva_modules::tEstadoLoop e_;
};

}  // namespace coretest
