/*
 * Reads rows of table variableModulo and reports the modules whose value fails a test. The CAM and
 * BER checks share escaneaVariable. It selects the rows of one variable in address order, asks
 * `juzga` for a verdict on each row, and builds `valor` and `valorSNMP` from the addresses of the
 * failing rows. The signal check repeats the same scan inline with its own texts.
 */
#include "vigil/checker_variables.h"

#include <cstring>
#include <functional>
#include <string>

#include "db/tVariableModulo.h"
#include "vigil/ber.h"
#include "vigil/lectura_filas.h"

namespace norva {

using norvadb::tVariableModulo;

namespace {

// sinLectura means the row neither fails nor passes, so the scan skips it just as it skips a pass.
enum class tVeredicto { falla, pasa, sinLectura };

// The scan shared by the CAM and BER checkers.
int escaneaVariable(tservicechecker& checker, sqlite* db, const char* variable, const char* etiqueta,
                    const std::function<tVeredicto(const char*)>& juzga) {
  std::string& valor = checker.valor;
  std::string& valorSNMP = checker.valorSNMP;
  bool leido = false;
  auto* filas =
      tVariableModulo::selecciona(db, leido, " WHERE idTipoVariableModulo LIKE %Q ORDER BY %q", variable, "dirTralun");
  // The vector is freed even when the read failed.
  if (!leido) {
    tVariableModulo::liberaVector(filas);
    return checker.sinLectura("variableModulo");
  }
  if (filas->empty()) {
    tVariableModulo::liberaVector(filas);
    valor = "OK";
    valorSNMP = "OK";
    return CHECK_OK;
  }
  // The label is added only when there are two or more rows. For example, rows A and B with B
  // failing give valor "ZOX-300 CAM error B" and valorSNMP "B ".
  std::string resultado = filas->size() >= 2 ? etiqueta : "";
  std::string direcciones;
  bool fallo = false;
  for (const tVariableModulo* f : *filas) {
    // A row with no value text is judged on an empty text.
    const char* texto = f->valor != nullptr && f->valor->texto != nullptr ? f->valor->texto : "";
    if (juzga(texto) != tVeredicto::falla) continue;
    const std::string dir = textoCelda(f->dirTralun);
    resultado += " " + dir;
    direcciones += dir + " ";
    fallo = true;
  }
  tVariableModulo::liberaVector(filas);
  valorSNMP = direcciones;
  if (fallo) {
    valor = resultado;
    return CHECK_CRITICAL;
  }
  valor = "OK";
  return CHECK_OK;
}

}  // namespace

int tcheckerCAM::doCheck() {
  return escaneaVariable(*this, dbModulos_, "ZOX9_71", "ZOX-300 CAM error", [](const char* v) {
    return std::strcmp(v, "1") == 0 ? tVeredicto::falla : tVeredicto::pasa;
  });
}

int tcheckerBER::procesaParametro(const char* nombre, const char* v) {
  if (std::strcmp(nombre, "vigil_maxBER") != 0) return 0;
  decodificaBER(v, maxBER);
  return 1;
}

int tcheckerBER::doCheck() {
  return escaneaVariable(*this, dbModulos_, "ZOX9_25", "ZOX-300 BER error", [this](const char* v) {
    double tasa = 0;
    if (!decodificaBER(v, tasa)) return tVeredicto::sinLectura;
    // While maxBER is still 0, every rate that decodes fails, including a rate of 0.
    return maxBER <= tasa ? tVeredicto::falla : tVeredicto::pasa;
  });
}

int tcheckerSignalAdquired::doCheck() {
  bool leido = false;
  auto* filas =
      tVariableModulo::selecciona(dbModulos_, leido, " WHERE alias LIKE %Q ORDER BY %q", "sync", "dirTralun");
  if (!leido) {
    tVariableModulo::liberaVector(filas);
    return sinLectura("variableModulo");
  }
  if (filas->empty()) {
    tVariableModulo::liberaVector(filas);
    valor = "OK";
    valorSNMP = "OK";
    return CHECK_OK;
  }
  // For example, 3 rows with one module without signal at X give valor "Modulo(s) X" and valorSNMP
  // "(3) X ".
  std::string a = filas->size() == 1 ? "Modulo" : "Modulo(s)";
  std::string b = "(" + std::to_string(filas->size()) + ") ";
  bool sinSenal = false;
  for (const tVariableModulo* f : *filas) {
    // Only a value of exactly "1" counts as signal present.
    if (textoCelda(f->valor) == "1") continue;
    const std::string dir = textoCelda(f->dirTralun);
    a += " " + dir;
    b += dir + " ";
    sinSenal = true;
  }
  tVariableModulo::liberaVector(filas);
  valorSNMP = b;
  valor = sinSenal ? a : "OK";
  return sinSenal ? CHECK_CRITICAL : CHECK_OK;
}

}  // namespace norva
