// The special step of the transmodulator family (state 6): the one pending
// action of the module (item list read, SI summary read, channel-map send,
// CI screen reads, country), and the filing of the information answers:
// item lists into table listaItemZUB, the SI summary into RESUMEN_NIT, CI
// screens into PANT_ACC_COND_XML and the CI menu file.
//
// Every answer is parsed within the number of bytes the base received for
// it (morvel_mapa_codec.h, rvz620_ci_codec.h).
#include <algorithm>
#include <string>
#include <vector>

#include "db/intentos.h"
#include "db/tListaItemZUB.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "tralun/modelos/morvel/morvel.h"
#include "tralun/modelos/morvel/morvel_mapa_codec.h"
#include "tralun/modelos/rvz620/rvz620_ci_codec.h"
#include "tralun/si/archivo_si.h"

namespace norva_modules {

namespace {

const char* const kOperacion = "enviaSiguienteMensaje_especialTipoModulo";
constexpr const char* kFicheroCI = "/tmp/ucontrol/xml/ci.xml";
constexpr long kVidaPantallaAC = 61;  // seconds a plain CI screen order is served
constexpr long kVidaPantallaXML = 60;
constexpr int kIntentos = 3;
constexpr unsigned kPausaPantallaSegundos = 10;
constexpr size_t kMaxPantallaAC = 40;

enum : int { kInfoItems = 3, kInfoPantalla = 7, kInfoResumen = 11, kInfoPantallaXML = 19 };

int tipoConParametro(int tipo, int parametro) { return tipo | (parametro & 0xFF) << 8; }

// The row of listaItemZUB that item `it` of list `p` of module `dir` gives.
void llenaFilaItem(norvadb::tListaItemZUB& fila, int p, int dir, const morvel::Item& it) {
  fila.tipoItem = new norvadb::tSqlite2int(p);
  fila.identificador = new norvadb::tSqlite2int(int(it.identificador));
  fila.dirTralun = new norvadb::tSqlite2int(dir);
  fila.banderas = new norvadb::tSqlite2int(int(it.banderas));
  fila.tasaDatos = new norvadb::tSqlite2int(std::to_string(it.tasa).c_str());
  fila.Datos = new norvadb::tSqlite2parent(it.datos.c_str());
}

// Whether the rows of list `p` of module `dir` in listaItemZUB are the rows
// `items` give (llenaFilaItem), in order. A failed read is not the same list.
bool listaArchivada(sqlite* db, int p, int dir, const std::vector<morvel::Item>& items) {
  const std::string tipo = std::to_string(p);
  const std::string direccion = std::to_string(dir);
  bool leido = false;
  std::vector<norvadb::tListaItemZUB*>* filas = norvadb::tListaItemZUB::selecciona(
      db, leido, " WHERE tipoItem = %Q and dirTralun = %Q ORDER BY idItem", tipo.c_str(), direccion.c_str());
  bool igual = leido && filas != nullptr && filas->size() == items.size();
  // NULL and "" read the same through getString: a NULL Datos is never equal.
  auto mismo = [](const norvadb::tSqlite2parent* leida, const norvadb::tSqlite2parent* nueva) {
    return leida != nullptr && leida->texto != nullptr && leida->getString() == nueva->getString();
  };
  for (size_t i = 0; igual && i < items.size(); ++i) {
    const norvadb::tListaItemZUB& f = *(*filas)[i];
    norvadb::tListaItemZUB esperada;
    llenaFilaItem(esperada, p, dir, items[i]);
    igual = mismo(f.identificador, esperada.identificador) && mismo(f.banderas, esperada.banderas) &&
            mismo(f.tasaDatos, esperada.tasaDatos) && mismo(f.Datos, esperada.Datos);
  }
  norvadb::tListaItemZUB::liberaVector(filas);
  return igual;
}

}  // namespace

int tMorvel::enviaSiguienteMensaje_especialTipoModulo(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) {
  moduloDbEspecial = moduloDb;
  switch (accionPendiente) {
    case kAccionNinguna:
      return 1;
    case kAccionTransferenciaItems: {
      flagTransferenciaItems = 0;
      setStatus(kEstadoLeeEstado);
      int r = 0;
      for (int i = 0; i < kIntentos && r != 1; ++i) r = leeYProcesaInformacion(puerto, tipoConParametro(kInfoItems, numItems));
      return r;
    }
    case kAccionControlCabecera:
      flagControlCabecera = 0;
      if (leeYProcesaInformacion(puerto, tipoConParametro(kInfoResumen, parametroResumen)) != 1) {
        sys::log(LOG_ERR, kOperacion,
                 "Error in the SI Summary transfer " + std::to_string(parametroResumen) + " to module " +
                     std::to_string(dirTralun));
        return 0;
      }
      return 1;
    case kAccionMapaCanales:
      return pasoEnvioMapaCanales(owner, moduloDb);
    case kAccionAccesoCondicional:
      return pasoAccesoCondicional(owner, moduloDb, configDb);
    case kAccionAccesoCondicionalXML:
      return pasoAccesoCondicionalXML(owner, moduloDb, configDb);
    case kAccionPais:
      setStatus(kEstadoLeeEstado);
      return 1;
    default:
      return 0;
  }
}

int tMorvel::pasoAccesoCondicional(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) {
  if (tiempoAccionPendiente.pasaronAlMenos(kVidaPantallaAC)) {
    setStatus(kEstadoLeeEstado);
    return 1;
  }
  if (!ordenCA.pendiente) return 1;
  enviaParametrosModificados(owner, moduloDb, configDb);
  for (int i = 0; i < kIntentos; ++i) {
    if (leeYProcesaInformacion(puerto, kInfoPantalla) == 1) {
      guardaModulo(moduloDb);
      return 1;
    }
    setValorVariable("PANT_ACC_COND", "MODULE NOT DETECTED");
    setValorVariable("ACC_COND", textoOrdenCA);
    sys::log(LOG_ERR, kOperacion, "ERROR asking TRANSFERENCIA_PANTALLA to module " + std::to_string(dirTralun));
    sys::sleepSeconds(kPausaPantallaSegundos);
  }
  return 0;
}

int tMorvel::pasoAccesoCondicionalXML(tCabecera* owner, sqlite* moduloDb, sqlite* configDb) {
  if (tiempoAccionPendiente.pasaronMasDe(kVidaPantallaXML)) {
    setStatus(kEstadoLeeEstado);
    return 1;
  }
  if (ordenCA.bytes[0] != 0x04) {
    if (!ordenCA.pendiente) return 1;
    enviaParametrosModificados(owner, moduloDb, configDb);
  }
  bool leida = false;
  for (int i = 0; i < kIntentos && !leida; ++i) {
    if (leeYProcesaInformacion(puerto, kInfoPantallaXML) == 1) {
      leida = true;
      break;
    }
    setValorVariable("PANT_ACC_COND_XML", "MODULE NOT DETECTED");
    escribeFicheroCI(0, "", "");
    setValorVariable("ACC_COND_XML", textoOrdenCA);
    sys::log(LOG_ERR, kOperacion, "ERROR asking TRANSFERENCIA_PANTALLA_xml to module " + std::to_string(dirTralun));
    sys::sleepSeconds(kPausaPantallaSegundos);
  }
  if (leida) guardaModulo(moduloDb);
  setStatus(kEstadoLeeEstado);
  return 1;
}

bool tMorvel::cargaInfoTotal(int tipo, unsigned char* buffer, unsigned int tam) {
  const unsigned int cuenta = std::min(tam, kTamBufferInformacion);
  const int parametro = (tipo >> 8) & 0xFF;
  switch (tipo & 0xFF) {
    case kInfoItems: {
      bool ok = true;
      archivaItems(parametro, buffer, cuenta, ok);
      return ok;
    }
    case kInfoResumen: {
      if (parametro == 2 || parametro == 3) return true;
      if (parametro != 1) return false;
      const morvel::ResumenSI r = morvel::leeResumenSI(buffer, cuenta);
      if (!r.codigoValido) {
        sys::log(LOG_ERR, "cargaInfoTotal",
                 "Wrong summary code. Expected a different one. Expected: 1 recived: " + std::to_string(unsigned(r.codigo)));
        return true;
      }
      if (r.servicios.size() < r.anunciados)
        sys::log(LOG_ERR, "cargaInfoTotal",
                 "SI summary of module " + std::to_string(dirTralun) + " cut: " + std::to_string(r.bytes.size() / 3) +
                     " of " + std::to_string(r.anunciados) + " services received");
      setValorVariable("RESUMEN_NIT", r.bytes.data(), unsigned(r.bytes.size()), "res_NIT");
      mapaResumen = r.servicios;
      return true;
    }
    case kInfoPantallaXML:
      archivaPantallaXML(buffer, cuenta);
      return true;
    default:
      return false;
  }
}

void tMorvel::archivaItems(int p, const unsigned char* datos, unsigned int cuenta, bool& ok) {
  const char* const op = "cargaInfoTotal";
  sqlite* db = moduloDbEspecial;
  if (p == 1) mapaServicios.clear();
  const morvel::ListaItems lista = morvel::leeListaItems(datos, cuenta, p, ident.versionFirmware);
  if (lista.cortada)
    sys::log(LOG_ERR, op,
             "Item list " + std::to_string(p) + " of module " + std::to_string(dirTralun) +
                 " ends within an item: the items past the bytes received (" + std::to_string(cuenta) +
                 ") are left out");
  for (const morvel::Item& it : lista.items) {
    if (!it.servicio) continue;
    tCanalMapeado& s = mapaServicios[it.sid];
    s.SID = it.sid;
    s.LCN = it.valor2;
  }
  if (db == nullptr) {
    sys::log(LOG_ERR, op, "Error deleting items in listaITEMZUB table");
    ok = false;
    return;
  }
  // A list the table already holds, item for item, is not written again:
  // the same rows would come back with a commit (and its file syncs) each
  // time the module is asked. Otherwise the module's list of this type is
  // replaced in one transaction: one commit for the whole list, and never
  // half of it in the table.
  bool borrados = true;
  bool insertado = false;
  const bool igual = listaArchivada(db, p, int(dirTralun), lista.items);
  if (igual) insertado = !lista.items.empty();
  const bool escrito = igual || norvadb::transaccionConIntentos(db, [&] {
    borrados = true;
    insertado = false;
    const norvadb::tSqlite2parent tipoItem(std::to_string(p).c_str());
    const norvadb::tSqlite2parent dir(std::to_string(dirTralun).c_str());
    if (!norvadb::tListaItemZUB::deleteTipoitem_dirtralun(db, &tipoItem, &dir)) {
      sys::log(LOG_ERR, op, "Error deleting items in listaITEMZUB table");
      borrados = false;
    }
    for (const morvel::Item& it : lista.items) {
      norvadb::tListaItemZUB fila;
      llenaFilaItem(fila, p, int(dirTralun), it);
      if (!fila.insert(db)) {
        sys::log(LOG_ERR, op, "Error inserting item in the DB " + std::to_string(it.identificador));
        continue;
      }
      insertado = true;
    }
    return true;
  });
  if (!escrito || !borrados) ok = false;
  // The service list counts as loaded once its rows are in the table.
  if (escrito && insertado && p == 1) {
    serviciosPendientes = false;
    horaCargaServicios.marca();
    siPendiente = 1;
  }
}

void tMorvel::archivaPantallaXML(const unsigned char* datos, unsigned int cuenta) {
  const rvz620::PantallaCI p = rvz620::leePantallaCI(datos, cuenta, kMaxPantallaAC);
  if (p.estado == rvz620::kPantallaFinSesion) {
    setValorVariable("PANT_ACC_COND_XML", "END SESSION");
    setValorVariable("ACC_COND_XML", textoOrdenCA);
    escribeFicheroCI(0, "", "");
    return;
  }
  std::vector<const char*> textos;
  for (const std::string& t : p.entradas) textos.push_back(t.c_str());
  setValorVariable("PANT_ACC_COND_XML", textos.data(), unsigned(textos.size()));
  setValorVariable("ACC_COND_XML", textoOrdenCA);
  const rvz620::PantallaXml x = rvz620::dividePantallaXml(p.entradas);
  escribeFicheroCI(x.tipo, x.contador, x.cuerpo);
}

void tMorvel::escribeFicheroCI(int tipo, const std::string& contador, const std::string& cuerpo) {
  // The same file and escaping as the receiver family's CI dialogue.
  const std::string texto = rvz620::textoFicheroCI(tipo, rvz620::completaEscapeXml(escapaXML(contador)),
                                                   rvz620::completaEscapeXml(escapaXML(cuerpo)));
  escribeFicheroSI(sys::path(kFicheroCI), reinterpret_cast<const uint8_t*>(texto.data()), texto.size());
}

}  // namespace norva_modules
