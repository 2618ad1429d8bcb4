// Row of table playlistCanalInfo (configuration database).
// Playlists of the unit; one is active.
// The row scheme and its operations: db/tFila.h.
#pragma once
#include "db/tFila.h"

namespace norvadb {

class tPlaylistCanalInfo : public tFila<tPlaylistCanalInfo> {
 public:
  static constexpr const char* kTabla = "playlistCanalInfo";
  static constexpr size_t kColumnas = 10;

  tSqlite2int* idPlaylist = nullptr;  // row id
  tSqlite2parent* nombre = nullptr;  // name
  tSqlite2parent* descripcion = nullptr;  // description
  tSqlite2int* tipoPlaylist = nullptr;  // kind
  tSqlite2int* duracion = nullptr;  // duration
  tSqlite2int* transicion = nullptr;  // transition
  tSqlite2parent* carpeta = nullptr;  // folder
  tSqlite2int* activo = nullptr;  // 1 for the playlist in use
  tSqlite2parent* orden = nullptr;  // order
  tSqlite2parent* archivoSonido = nullptr;  // sound file

  bool idPlaylistModificado = false;
  bool nombreModificado = false;
  bool descripcionModificado = false;
  bool tipoPlaylistModificado = false;
  bool duracionModificado = false;
  bool transicionModificado = false;
  bool carpetaModificado = false;
  bool activoModificado = false;
  bool ordenModificado = false;
  bool archivoSonidoModificado = false;

  tPlaylistCanalInfo() = default;
  // A row from the first `n` of its column texts in column order (null:
  // NULL; missing columns NULL), every flag clear.
  explicit tPlaylistCanalInfo(const char* const* textos, size_t n = kColumnas) { cargaTextos(textos, n); }
  ~tPlaylistCanalInfo() { borraColumnas(); }

  template <class F>
  void paraCadaColumna(F&& f) {
    f("idPlaylist", idPlaylist, idPlaylistModificado);
    f("nombre", nombre, nombreModificado);
    f("descripcion", descripcion, descripcionModificado);
    f("tipoPlaylist", tipoPlaylist, tipoPlaylistModificado);
    f("duracion", duracion, duracionModificado);
    f("transicion", transicion, transicionModificado);
    f("carpeta", carpeta, carpetaModificado);
    f("activo", activo, activoModificado);
    f("orden", orden, ordenModificado);
    f("archivoSonido", archivoSonido, archivoSonidoModificado);
  }
};

extern template class tFila<tPlaylistCanalInfo>;

}  // namespace norvadb
