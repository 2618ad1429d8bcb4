#include "trapcast/configuracion_snmp.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/tConfiguracion.h"
#include "trapcast/descriptores.h"
#include "trapcast/estado_unidad.h"
#include "trapcast/persistencia.h"
#include "sys/setting_number.h"

namespace norva {
namespace {

std::string texto(const norvadb::tSqlite2parent* w) { return w != nullptr ? w->getString() : std::string(); }
// A 16-bit setting; a value outside 0..65535 keeps the field's last value,
// as an absent key does, with one log line.
void numero16(uint16_t& campo, const std::string& nombre, const std::string& v) {
  campo = uint16_t(sys::settingNumber("leeConfiguracionSNMP", nombre, v.c_str(), 0, UINT16_MAX, campo));
}
bool empiezaPorUno(const std::string& v) { return !v.empty() && v[0] == '1'; }

void liberaFilas(std::vector<norvadb::tConfiguracion*>* filas) { norvadb::tConfiguracion::liberaVector(filas); }

// The names the settings' walk takes; any other row is skipped.
bool esAjuste(const std::string& nombre) {
  static const char* const kAjustes[] = {"SNMP_activar",
                                         "SNMP_IP_manager",
                                         "SNMP_community",
                                         "SNMP_threshold",
                                         "SNMP_traps",
                                         "SNMP_numero_traps",
                                         "SNMP_tiempo_entre_traps",
                                         "SNMP_tiempo_intentos",
                                         "SNMP_intervalo_estado",
                                         "SNMP_traps_continuamente",
                                         "SNMP_modulos_extendido_activados",
                                         "identifica_IDENTIFICADOR",
                                         "identifica_LOCALIZACION",
                                         "phonehome_active"};
  for (const char* a : kAjustes)
    if (nombre == a) return true;
  return false;
}

// The settings a read found, as tTraps::ajustesEnVigor keeps them.
std::string ajustesDe(const std::vector<norvadb::tConfiguracion*>& filas) {
  std::string ajustes;
  for (const norvadb::tConfiguracion* f : filas) {
    const std::string nombre = texto(f->nombre);
    if (!esAjuste(nombre)) continue;
    const std::string v = texto(f->valor);
    ajustes += std::to_string(nombre.size()) + ":" + nombre + std::to_string(v.size()) + ":" + v;
  }
  return ajustes;
}

}  // namespace

std::vector<int> listaModulosExtendidos(const std::string& valor) {
  std::vector<int> lista;
  size_t a = 0;
  for (size_t b; (b = valor.find('\n', a)) != std::string::npos; a = b + 1)
    lista.push_back(int(sys::cellNumber("listaModulosExtendidos", "SNMP_modulos_extendido_activados",
                                        valor.substr(a, b - a).c_str(), INT32_MIN, INT32_MAX, 0)));
  return lista;
}

tLecturaSNMP leeConfiguracionSNMP(tTraps& t, sqlite* configuracion) {
  tLecturaSNMP lectura;
  bool releer = t.valores[kComunidad] == kNoDisponible && t.valores[kManager] == kNoDisponible;
  // Set only because its reset was refused: the re-read it asked went
  // through already. A failed read of that kind leaves its next one of the
  // same kind, even when the refusal ended meanwhile.
  bool repetida = false;
  if (t.relecturaPedida) {
    releer = true;
    lectura.actualizado = true;
    repetida = t.relecturaRepetida;
  }

  bool flagLeido = false;
  auto* actualizado =
      norvadb::tConfiguracion::selecciona(configuracion, flagLeido, "WHERE nombre = 'SNMP_actualizado'");
  if (actualizado->size() == 1 && empiezaPorUno(texto(actualizado->front()->valor))) {
    norvadb::tConfiguracion* f = actualizado->front();
    delete f->valor;
    f->valor = new norvadb::tSqlite2parent("0");
    f->valorModificado = true;
    // Found set while no reset was refused: a new ask, read as one.
    repetida = t.reseteoRechazado && (repetida || !t.relecturaPedida);
    // The flag is the only record of the asked re-read outside this run:
    // the saved state loses its manager and community first, so that after
    // a kill past the flag's reset the next run does not take the open
    // alarms for reported. A flag still set because its reset was refused
    // asks nothing new: the state lost them at the first call that found it.
    // Nor does one that an earlier run of this boot found refused: its state
    // names the settings it applied, and is applied only with those same
    // settings (persistencia.h), which a kill here must not lose.
    std::string ajustesAntes;
    if (!t.reseteoRechazado && !ajustesConReseteoRechazado(t.enviadoAntes, ajustesAntes)) {
      olvidaEnviado();
      lectura.estadoOlvidado = true;
    }
    // Only the changed value is written, keyed by the name.
    t.reseteoRechazado = !f->updateModificadas(configuracion, "nombre", "SNMP_actualizado");
    releer = true;
    lectura.actualizado = true;
  } else if (flagLeido) {
    t.reseteoRechazado = false;
  }
  liberaFilas(actualizado);

  refrescaIdentidad(t);
  if (!releer) return lectura;

  std::unique_ptr<std::string> lista;
  bool leido = false;
  auto* filas = norvadb::tConfiguracion::selecciona(configuracion, leido, nullptr);
  if (!leido) {
    // An unreadable table is no empty one: switching every trap off here
    // would reset what was reported, and a change in the meantime (an alarm
    // ended) would never be notified.
    liberaFilas(filas);
    lectura.fallida = true;
    // SNMP_actualizado is back at "0" already: the change it announced is
    // read on the next call.
    t.relecturaPedida = lectura.actualizado;
    t.relecturaRepetida = repetida;
    return lectura;
  }
  t.relecturaPedida = false;
  t.relecturaRepetida = false;
  // A re-read made again only because the flag's reset was refused changes
  // nothing unless the settings did: a reset of the descriptors would
  // notify every open alarm again at each call.
  std::string ajustes = ajustesDe(*filas);
  if (repetida && ajustes == t.ajustesEnVigor) {
    liberaFilas(filas);
    return lectura;
  }
  t.ajustesEnVigor = std::move(ajustes);
  t.conf.modulosExtendidos.clear();
  for (const norvadb::tConfiguracion* f : *filas) {
    const std::string nombre = texto(f->nombre);
    const std::string v = texto(f->valor);
    if (nombre == "SNMP_activar") {
      if (!empiezaPorUno(v)) {
        desactivaTraps(t);
        releer = false;
        lista.reset();
        break;
      }
    } else if (nombre == "SNMP_IP_manager") {
      t.valores[kManager] = v;
    } else if (nombre == "SNMP_community") {
      t.valores[kComunidad] = v;
    } else if (nombre == "SNMP_threshold") {
      numero16(t.conf.umbral, nombre, v);
    } else if (nombre == "SNMP_traps") {
      lista.reset(new std::string(v));
    } else if (nombre == "SNMP_numero_traps") {
      numero16(t.conf.numeroEnvios, nombre, v);
    } else if (nombre == "SNMP_tiempo_entre_traps") {
      numero16(t.conf.tiempoEntreEnvios, nombre, v);
    } else if (nombre == "SNMP_tiempo_intentos") {
      numero16(t.conf.ventanaReintentos, nombre, v);
    } else if (nombre == "SNMP_intervalo_estado") {
      numero16(t.conf.intervaloEstado, nombre, v);
    } else if (nombre == "SNMP_traps_continuamente") {
      t.conf.continuo = empiezaPorUno(v);
    } else if (nombre == "SNMP_modulos_extendido_activados") {
      t.conf.modulosExtendidos = listaModulosExtendidos(v);
    } else if (nombre == "identifica_IDENTIFICADOR") {
      if (t.modeloUnidad != "KRO-310") t.valores[kIdentificador] = v;
    } else if (nombre == "identifica_LOCALIZACION") {
      t.valores[kLocalizacion] = v;
    } else if (nombre == "phonehome_active") {
      if (t.modeloUnidad == "KRO-310") t.valores[kProgramaTrap] = empiezaPorUno(v) ? "/usr/bin/xmltrap" : "/usr/bin/snmptrap";
    }
  }
  liberaFilas(filas);
  if (releer) tipoTrapPorNombre(t, lista.get());
  lectura.listaAplicada = releer;
  return lectura;
}

}  // namespace norva
