// Definitions of the tFila operations; included by the source file of each
// row class, which instantiates them once for its class.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <type_traits>

#include "db/operaciones.h"
#include "db/tFila.h"

namespace norvadb {

namespace detalle {

// The attempts of a table's select: kIntentosSelect when the row class
// declares it, kIntentos otherwise.
template <class R, class = void>
struct intentosSelect {
  // Used when R has no kIntentosSelect; the specialisation below is picked whenever that member
  // exists, e.g. tAlarma's 6.
  static constexpr int valor = kIntentos;
};
template <class R>
struct intentosSelect<R, std::void_t<decltype(R::kIntentosSelect)>> {
  static constexpr int valor = R::kIntentosSelect;
};

}  // namespace detalle

template <class R>
std::vector<R*>* tFila<R>::seleccionaV(sqlite* db, bool& leido, const char* clausula, va_list args) {
  tTablaResultado resultado;
  leido = seleccionaFilas(db, R::kTabla, clausula, args, resultado, detalle::intentosSelect<R>::valor);
  // A failed read gives an empty vector, never null, so callers can loop and call liberaVector
  // without a test.
  if (!leido) return new std::vector<R*>();
  return construyeFilas(resultado);
}

template <class R>
std::vector<R*>* tFila<R>::doSelectGuardado(tConsultaGuardada& guardada, sqlite* db, const char* clausula, ...) {
  va_list args;
  va_start(args, clausula);
  const tTablaResultado* resultado =
      seleccionaFilasGuardada(db, R::kTabla, clausula, args, guardada, detalle::intentosSelect<R>::valor);
  va_end(args);
  // A null result is a failed read; otherwise rows are built from the kept result just as from a
  // fresh one.
  if (resultado == nullptr) return new std::vector<R*>();
  return construyeFilas(*resultado);
}

template <class R>
std::vector<R*>* tFila<R>::construyeFilas(const tTablaResultado& resultado) {
  auto* filas = new std::vector<R*>();
  if (resultado.filas <= 0) return filas;

  size_t columnas = size_t(resultado.columnas);
  if (columnas < R::kColumnas) informaColumnasQueFaltan(R::kTabla, resultado.columnas, R::kColumnas);
  // Extra result columns are ignored; when there are fewer than kColumnas, cargaTextos gives the
  // rest NULL wrappers.
  size_t usadas = columnas < R::kColumnas ? columnas : R::kColumnas;
  filas->reserve(size_t(resultado.filas));
  for (size_t i = 0; i < size_t(resultado.filas); ++i)
    filas->push_back(new R(resultado.valores + (i + 1) * columnas, usadas));
  return filas;
}

template <class R>
std::vector<R*>* tFila<R>::doSelect(sqlite* db, const char* clausula, ...) {
  // leido is thrown away, so to a doSelect caller a failed read looks like an empty table.
  bool leido = false;
  va_list args;
  va_start(args, clausula);
  std::vector<R*>* filas = seleccionaV(db, leido, clausula, args);
  va_end(args);
  return filas;
}

template <class R>
std::vector<R*>* tFila<R>::selecciona(sqlite* db, bool& leido, const char* clausula, ...) {
  va_list args;
  va_start(args, clausula);
  std::vector<R*>* filas = seleccionaV(db, leido, clausula, args);
  va_end(args);
  return filas;
}

template <class R>
std::vector<R*>* tFila<R>::ultimasInsertadas(sqlite* db, bool& leido, int intentos, size_t n, const char* donde,
                                             ...) {
  const char* clave = nullptr;
  // A blank row serves only to name column 0, the row id, through paraCadaColumna.
  R modelo;
  modelo.paraCadaColumna([&clave](const char* nombre, auto*, bool) {
    if (clave == nullptr) clave = nombre;
  });
  // E.g. donde " WHERE tipo LIKE %Q" with n 1 gives "... ORDER BY idAlarma DESC LIMIT 1"; the %Q
  // is still unformatted and is filled from args by seleccionaFilas.
  const std::string clausula = std::string(donde) + " ORDER BY " + clave + " DESC LIMIT " + std::to_string(n);
  tTablaResultado resultado;
  va_list args;
  va_start(args, donde);
  leido = seleccionaFilas(db, R::kTabla, clausula.c_str(), args, resultado, intentos);
  va_end(args);
  if (!leido) return new std::vector<R*>();
  return construyeFilas(resultado);
}

namespace detalle {

template <class R>
std::vector<tColumnaSql> columnasSql(R& fila) {
  std::vector<tColumnaSql> columnas;
  columnas.reserve(R::kColumnas);
  fila.paraCadaColumna([&columnas](const char* nombre, auto* columna, bool modificado) {
    columnas.push_back({nombre, columna != nullptr ? columna->texto : nullptr, modificado});
  });
  return columnas;
}

}  // namespace detalle

template <class R>
bool tFila<R>::insert(sqlite* db) {
  return insert(db, R::kColumnas);
}

template <class R>
bool tFila<R>::insert(sqlite* db, size_t columnas) {
  std::vector<tColumnaSql> sql = detalle::columnasSql(fila());
  // Columns past `columnas` are left out of the INSERT, so the table's defaults fill them.
  if (columnas < sql.size()) sql.resize(columnas);
  long long id = 0;
  if (!insertaFila(db, R::kTabla, sql, &id)) return false;
  char texto[32];
  // 32 bytes hold any long long in decimal; only column 0's wrapper is replaced, and its flag is
  // left as it is.
  std::snprintf(texto, sizeof texto, "%lld", id);
  bool primera = true;
  fila().paraCadaColumna([&](const char*, auto*& columna, bool&) {
    if (!primera) return;
    primera = false;
    using W = std::remove_pointer_t<std::remove_reference_t<decltype(columna)>>;
    delete columna;
    columna = new W(texto);
  });
  return true;
}

namespace detalle {

// The outcome of an update: true when written or nothing to write; the
// modified flags are cleared once written.
template <class R>
bool trasUpdate(R& fila, tResultadoUpdate resultado) {
  // sinCambios and fallido both leave the flags as they are.
  switch (resultado) {
    case tResultadoUpdate::sinCambios:
      return true;
    case tResultadoUpdate::fallido:
      return false;
    case tResultadoUpdate::grabado:
      break;
  }
  fila.paraCadaColumna([](const char*, auto*&, bool& modificado) { modificado = false; });
  return true;
}

}  // namespace detalle

template <class R>
bool tFila<R>::update(sqlite* db) {
  return detalle::trasUpdate(fila(), actualizaFila(db, R::kTabla, detalle::columnasSql(fila())));
}

template <class R>
bool tFila<R>::update(sqlite* db, const char* columnaClave, const char* valorClave) {
  // Not routed through trasUpdate, so the flags are neither read nor cleared.
  return actualizaFilaPorClave(db, R::kTabla, detalle::columnasSql(fila()), columnaClave, valorClave);
}

template <class R>
bool tFila<R>::updateModificadas(sqlite* db, const char* columnaClave, const char* valorClave) {
  return detalle::trasUpdate(fila(), actualizaModificadasPorClave(db, R::kTabla, detalle::columnasSql(fila()), columnaClave, valorClave));
}

template <class R>
void tFila<R>::cargaTextos(const char* const* textos, size_t n) {
  size_t i = 0;
  // i follows paraCadaColumna's order; from index n on, each wrapper is built with null text,
  // which is NULL. Deleting first lets this run on a row that already holds wrappers.
  fila().paraCadaColumna([&](const char*, auto*& columna, bool&) {
    using W = std::remove_pointer_t<std::remove_reference_t<decltype(columna)>>;
    delete columna;
    columna = new W(i < n ? textos[i] : nullptr);
    ++i;
  });
}

template <class R>
void tFila<R>::borraColumnas() {
  fila().paraCadaColumna([](const char*, auto*& columna, bool&) {
    delete columna;
    // Nulling after delete makes a second call or a later cargaTextos harmless.
    columna = nullptr;
  });
}

template <class R>
bool tFila<R>::borraPorClaves(sqlite* db, const char* operacion,
                              std::initializer_list<std::pair<const char*, const tSqlite2parent*>> claves) {
  std::vector<tClave> textos;
  // A missing wrapper is passed on as a null key text.
  for (const auto& c : claves) textos.emplace_back(c.first, c.second != nullptr ? c.second->texto : nullptr);
  return borraFilas(db, operacion, R::kTabla, textos);
}

template <class R>
bool tFila<R>::borraTodas(sqlite* db) {
  return borraTabla(db, R::kTabla);
}

}  // namespace norvadb
