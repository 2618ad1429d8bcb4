// Fixture of the pay-per-view and OSD tests: a test root, the two databases
// from the schema, the shared environment pointing at them and a fake clock;
// helpers that add configuration rows and module variables and read the
// order queue and the OSD page files.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbfixture/test_db.h"
#include "fake_clock.h"
#include "ppv/entorno.h"
#include "temp_root.h"
#include "../libs/vtxpage/teletext_decoder.h"

namespace ppvtest {

class BasePPV : public ::testing::Test {
 protected:
  explicit BasePPV(time_t inicio = 1711913400)  // 2024-03-31 19:30 UTC
      : reloj_(inicio),
        config_(testsupport::Schema::Config, root_.path("/db/config.db")),
        tralun_(testsupport::Schema::Tralun, root_.path("/db/tralun.db")) {
    e_.webDB = config_.path();
    e_.tralunDB = tralun_.path();
    testsupport::makeDirs(root_.dir() + "/tmp");
  }

  void conf(const std::string& nombre, const std::string& valor) {
    config_.exec("INSERT INTO configuracion (nombre, valor) VALUES ('" + nombre + "', '" + valor + "')");
  }
  // A variable whose type id and alias are both `nombre`.
  void variable(long dir, const std::string& nombre, const std::string& valor) {
    tralun_.exec("DELETE FROM variableModulo WHERE dirTralun = " + std::to_string(dir) + " AND alias = '" + nombre + "'");
    tralun_.exec("INSERT INTO variableModulo (idTipoVariableModulo, dirTralun, valor, alias) VALUES ('" + nombre +
                 "', " + std::to_string(dir) + ", '" + valor + "', '" + nombre + "')");
  }
  void modulo(long dir, const std::string& modelo) {
    tralun_.exec("INSERT INTO modulo (idTralun, modelo) VALUES (" + std::to_string(dir) + ", '" + modelo + "')");
  }
  // The queue as "<address> <variable>=<value>/<state>", in insertion order.
  std::vector<std::string> cola() {
    std::vector<std::string> r;
    for (const auto& f : tralun_.query("SELECT dirTralun, idTipoVariableModulo, valor, leidoControlTralun "
                                       "FROM variableModuloModif ORDER BY idVariableModuloModif")) {
      r.push_back(f[0].value_or("") + " " + f[1].value_or("") + "=" + f[2].value_or("") + "/" + f[3].value_or(""));
    }
    return r;
  }
  // The main daemon takes every change and applies it.
  void aplicaCola() {
    for (const auto& f : tralun_.query("SELECT dirTralun, idTipoVariableModulo, valor FROM variableModuloModif")) {
      variable(std::stol(*f[0]), *f[1], *f[2]);
    }
    tralun_.exec("DELETE FROM variableModuloModif");
  }
  std::string fichero(const std::string& ruta) { return testsupport::readFile(root_.dir() + ruta); }

  testsupport::TempRoot root_;
  testsupport::FakeClock reloj_;
  testsupport::TestDb config_;
  testsupport::TestDb tralun_;
  norva::tEntornoPPV e_;
};

// The pages of an OSD page file body, decoded by the independent decoder:
// a new page at each header packet (row code 0).
inline std::vector<vtxtest::DecodedPage> paginasDe(const std::string& cuerpo) {
  std::vector<vtxtest::DecodedPage> r;
  std::vector<uint8_t> pagina;
  auto cierra = [&] {
    if (!pagina.empty()) r.push_back(vtxtest::decode(pagina));
    pagina.clear();
  };
  EXPECT_EQ(cuerpo.size() % 42, 0u);
  for (size_t p = 0; p + 42 <= cuerpo.size(); p += 42) {
    if (vtxtest::unham(uint8_t(cuerpo[p + 1])) == 0) cierra();
    pagina.insert(pagina.end(), cuerpo.begin() + long(p), cuerpo.begin() + long(p) + 42);
  }
  cierra();
  return r;
}

// The text of page row `fila` (2..16, as addText numbers them; control
// codes as blanks, trailing blanks cut).
inline std::string textoFila(const vtxtest::DecodedPage& p, int fila) {
  for (const auto& r : p.rows) {
    if (r.rowCode != fila - 1) continue;
    std::string t;
    for (char c : r.text) t += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    const auto fin = t.find_last_not_of(' ');
    return fin == std::string::npos ? std::string() : t.substr(0, fin + 1);
  }
  return "<no row>";
}

}  // namespace ppvtest
