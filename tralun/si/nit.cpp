/*
 * Builds one network's NIT section by section and turns it into bytes. The open section in actual_
 * collects the network loop and whole transport-stream entries. Each entry is assembled in
 * tsActual_ by the descriptor helpers and only then handed to anadeEntrada, which trims it, finds
 * room for it and, when the budget is spent, closes the section and opens the next with the same
 * header fields. marcaTSDuplicados must run before construyeBucleTS, whose walk reads and resets
 * its marks. finalizaSecciones then closes the last section and sets the section count and CRCs,
 * and serializa copies all sections into tamTotal bytes.
 */
#include "tralun/si/nit.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iterator>

#include "sys/log.h"

namespace norva_modules {

namespace {

// The fixed part of an entry: transport_stream_id, original_network_id and the 2-byte field
// holding transport_descriptors_length.
constexpr uint32_t kCabeceraEntradaTS = 6;
// descriptor_length is one byte, so no body may be longer than this.
constexpr size_t kMaxCuerpo = 255;
// 83 entries of 3 bytes: the body could take 85, but common receiver-side
// decoders refuse lists of more than 83 services.
constexpr size_t kServiciosPorDescriptor = 83;
// Each count keeps a body within kMaxCuerpo: 63 × 4 = 252 bytes, 5 + 62 × 4 = 253 and 1 + 63 × 4 =
// 253.
constexpr size_t kCanalesPorDescriptor = 63;                // 63 x 4 bytes
constexpr size_t kCanalesPorDescriptorModo3 = 62;           // behind the 5-byte prefix
constexpr size_t kFrecuenciasPorDescriptor = 63;            // behind the coding byte
// LCNs of 0 or above this are skipped without a log line, unlike those that only exceed the mode's
// field width.
constexpr uint32_t kMaxLCN = 64999;
// The entries are added while the transport-stream loop is built: their lines
// are that operation's.
constexpr const char* kOperacionBucleTS = "construyeBucleTS";
// The services of a record that names no map.
const tMapaCanales kSinServicios;

// Appends x big-endian, e.g. 0x12345678 gives 12 34 56 78.
void pon32(std::vector<uint8_t>& v, uint32_t x) {
  for (int d = 24; d >= 0; d -= 8) v.push_back(uint8_t(x >> d));
}

// The delivery descriptors, which recortaEntrada never drops.
bool esEntrega(uint8_t tag) {
  return tag == kTagEntregaSatelite || tag == kTagEntregaCable || tag == kTagEntregaTerrestre;
}

// Tags of a pattern stream that the generated entry never takes over.
bool excluidoDelPatron(uint8_t tag) {
  // Among these, the tags named in nit.h are service list, stuffing, the three delivery
  // descriptors and frequency list.
  switch (tag) {
    case 0x41: case 0x42: case 0x43: case 0x44: case 0x5A: case 0x62: case 0x6D: case 0x79:
      return true;
    default:
      return false;
  }
}

// private_data_specifier value that goes with an LCN mode.
uint16_t especificadorLCN(int modo) {
  // The value of a generated private_data_specifier, also matched against a pattern's to place the
  // LCN descriptors; modes without their own value get the last one.
  if (modo == 1) return 0x0028;
  if (modo == 5) return 0x233A;
  return 0x0029;
}

// descriptor_length is the body size cut to 8 bits, so callers must keep bodies within kMaxCuerpo.
descriptorSI descriptor(uint8_t tag, std::vector<uint8_t> cuerpo) {
  descriptorSI d;
  d.descriptor_tag = tag;
  d.descriptor_length = uint8_t(cuerpo.size());
  d.datos = std::move(cuerpo);
  return d;
}

// The wire size of a descriptor list: 2 header bytes plus the body of each.
uint32_t longitudDescriptores(const std::vector<descriptorSI>& v) {
  uint32_t n = 0;
  for (const descriptorSI& d : v) n += 2u + d.descriptor_length;
  return n;
}

// Formats a tag for log lines, e.g. 95 gives "0x5F".
std::string hex(uint32_t x) {
  std::ostringstream os;
  os << "0x" << std::hex << std::uppercase << x;
  return os.str();
}

}  // namespace

// ---- Sections ---------------------------------------------------------------

void tNIT::nuevaPrimeraSeccion(uint32_t network_id, uint8_t version) {
  // tamTotal counts only closed sections, so it starts again from 0.
  nit_.tamTotal = 0;
  seccionNIT s;
  s.network_id = network_id;
  // Only the low 5 bits are serialized, so a previous version of 31 gives 0.
  s.version_number = uint8_t(version + 1);
  actual_ = std::move(s);
}

void tNIT::nuevaSeccionSiguiente() {
  // With no closed section there is nothing to copy, and actual_ stays empty.
  if (nit_.secciones.empty()) return;
  const seccionNIT& u = nit_.secciones.back();
  seccionNIT s;
  s.table_id = u.table_id;
  s.section_syntax_indicator = u.section_syntax_indicator;
  s.version_number = u.version_number;
  s.current_next_indicator = u.current_next_indicator;
  s.network_id = u.network_id;
  // Only section_number changes; the loops start empty, so the new section has the full
  // kEspacioSeccionNIT budget.
  s.section_number = uint8_t(u.section_number + 1);
  actual_ = std::move(s);
}

void tNIT::cierraSeccion(bool ultima) {
  if (!actual_) return;
  // The 13 fixed bytes after section_length plus both loops, e.g. loops of 20 and 100 bytes give
  // 133.
  actual_->section_length =
      kLongitudSeccionNITVacia + actual_->network_descriptors_length + actual_->transport_stream_loop_length;
  // table_id and the two length bytes are not part of section_length, hence + 3: 133 becomes 136
  // bytes on the wire, the size serializa allocates.
  nit_.tamTotal += actual_->section_length + 3;
  nit_.secciones.push_back(std::move(*actual_));
  actual_.reset();
  // The next section is opened at once, so anadeEntrada can keep appending into actual_.
  if (!ultima) nuevaSeccionSiguiente();
}

void tNIT::finalizaSecciones() {
  if (!actual_) return;
  // The number of the section being closed becomes every section's last_section_number.
  const uint8_t ultima = actual_->section_number;
  cierraSeccion(true);
  for (seccionNIT& s : nit_.secciones) s.last_section_number = ultima;
  // CRCs come last because each one covers last_section_number, which is only known now.
  for (seccionNIT& s : nit_.secciones) s.CRC_32 = calculaCRCSeccion(s);
}

bool tNIT::sitioParaTS(uint32_t n) {
  const seccionNIT& s = *actual_;
  // The budget left after both loops of the current section.
  if (s.espacioLibre - s.network_descriptors_length - s.transport_stream_loop_length >= n) return true;
  // Section 255 is the last number possible: it stays open and the entry is refused.
  if (s.section_number >= kMaxSeccionesNIT - 1) return false;
  // Returns true without checking again, since the section just opened is empty.
  cierraSeccion(false);
  return true;
}

void tNIT::recortaEntrada(tsNIT& ts) {
  // An entry must fit an empty section because entries are never split; e.g. 1010 bytes of
  // descriptors need 1016 > 1008, so the last non-delivery descriptor goes.
  while (ts.transport_descriptors_length + kCabeceraEntradaTS > kEspacioSeccionNIT) {
    auto it = std::find_if(ts.descriptores.rbegin(), ts.descriptores.rend(),
                           [](const descriptorSI& d) { return !esEntrega(d.descriptor_tag); });
    // Only delivery descriptors are left: the entry stays as it is.
    if (it == ts.descriptores.rend()) break;
    SYS_LOG_AS(LOG_WARNING, kOperacionBucleTS,
               "Transport stream " << ts.transport_stream_id << " does not fit one NIT section: descriptor "
                                   << hex(it->descriptor_tag) << " of " << unsigned(it->descriptor_length)
                                   << " bytes left out");
    ts.transport_descriptors_length -= 2u + it->descriptor_length;
    // Turns the reverse iterator into the forward position of the same element before erasing.
    ts.descriptores.erase(std::next(it).base());
  }
}

void tNIT::anadeEntrada(tsNIT ts) {
  if (!actual_) return;
  // Trims first, so sitioParaTS is asked for the entry's final size.
  recortaEntrada(ts);
  if (!sitioParaTS(ts.transport_descriptors_length + kCabeceraEntradaTS)) {
    SYS_LOG_AS(LOG_ERR, kOperacionBucleTS,
               "Transport stream " << ts.transport_stream_id << " of network " << actual_->network_id
                                   << " left out of the NIT: its " << kMaxSeccionesNIT << " sections are full");
    return;
  }
  // The entry takes its descriptors plus its 6-byte fixed part.
  actual_->transport_stream_loop_length += ts.transport_descriptors_length + kCabeceraEntradaTS;
  actual_->transportes.push_back(std::move(ts));
}

// ---- Descriptors -------------------------------------------------------------

void tNIT::anadeDescriptorTS(uint8_t tag, std::vector<uint8_t> cuerpo) {
  // Each descriptor goes through here so that transport_descriptors_length stays the sum of the
  // entry's descriptor sizes.
  tsActual_.transport_descriptors_length += 2u + uint32_t(cuerpo.size());
  tsActual_.descriptores.push_back(descriptor(tag, std::move(cuerpo)));
}

void tNIT::anadeDescriptorNombreRed(const std::string& nombre) {
  // Needs the section opened by nuevaPrimeraSeccion.
  if (!actual_) return;
  size_t n = nombre.size();
  if (n > kMaxCuerpo) {
    SYS_LOG(LOG_WARNING, "Network name of " << n << " bytes cut to " << kMaxCuerpo);
    n = kMaxCuerpo;
  }
  actual_->network_descriptors_length += 2u + uint32_t(n);
  actual_->descriptoresRed.push_back(descriptor(kTagNombreRed, std::vector<uint8_t>(nombre.begin(), nombre.begin() + long(n))));
}

void tNIT::anadeDescriptorListaServicios(uint32_t longitud, uint32_t /*sinUso*/, const unsigned char* cuerpo) {
  if (cuerpo == nullptr) return;
  // 249 body bytes per descriptor, e.g. a 300-byte list gives descriptors of 249 and 51 bytes in
  // the same entry.
  const size_t trozo = kServiciosPorDescriptor * 3;
  for (size_t pos = 0; pos < longitud; pos += trozo) {
    const size_t n = std::min<size_t>(trozo, longitud - pos);
    anadeDescriptorTS(kTagListaServicios, std::vector<uint8_t>(cuerpo + pos, cuerpo + pos + n));
  }
}

void tNIT::anadeDescriptorEntregaCable(const registroTS& r) {
  std::vector<uint8_t> c;
  c.reserve(11);
  // An 11-byte body: 4 bytes from the frequency, 0xFF, 0xF2, the modulation, then 4 bytes from the
  // symbol rate with the low nibble set to 0xF.
  pon32(c, binarioABCD(r.frecuencia) << 4);
  c.push_back(0xFF);
  c.push_back(0xF2);
  c.push_back(r.modulacion);
  pon32(c, (binarioABCD(r.symbolRate) << 8) | 0x0F);
  anadeDescriptorTS(kTagEntregaCable, std::move(c));
}

void tNIT::anadeDescriptorEntregaTerrestre(const registroTS& r) {
  const uint32_t w = r.parametrosDVBT;
  std::vector<uint8_t> c;
  c.reserve(11);
  // kHz × 100 gives units of 10 Hz, e.g. 474000 kHz is written as 47400000.
  pon32(c, r.frecuencia * 100u);
  // The next three bytes repack bit fields of parametrosDVBT; the last bit of the third is set
  // when the record has counted other frequencies.
  c.push_back(uint8_t(((w >> 2) & 7) << 5 | 0x10 | ((w >> 14) & 1 ? 0 : 0x08) | ((w >> 13) & 1 ? 0 : 0x04) | 0x03));
  c.push_back(uint8_t(((w >> 5) & 3) << 6 | ((w >> 9) & 1) << 5 | ((w >> 10) & 7)));
  c.push_back(uint8_t(((w >> 7) & 3) << 3 | (w & 3) << 1 | (r.cuenta != 0 ? 1 : 0)));
  for (int i = 0; i < 4; ++i) c.push_back(0xFF);
  anadeDescriptorTS(kTagEntregaTerrestre, std::move(c));
}

void tNIT::anadeDescriptorListaFrecuencias(int clave, uint32_t /*cuenta*/, const tMapaTS& mapaTS) {
  const auto base = mapaTS.find(clave);
  if (base == mapaTS.end()) return;
  // One coding type per descriptor: the kind of the stream's own record.
  const unsigned int tipo = tipoRed(base->second.subModelo);
  std::vector<uint32_t> frecuencias;
  // Alternatives are the other records still marked 2 with the same stream and network kind; they
  // come later in the map than the record that marked them, and construyeBucleTS resets marks only
  // behind its walk, so they are still marked here.
  for (const auto& [k, r] : mapaTS) {
    if (k == clave || r.marca != kTSFrecuenciaAlternativa || r.tsid != base->second.tsid ||
        r.onid != base->second.onid || tipoRed(r.subModelo) != tipo)
      continue;
    if (tipo == kRedCable) frecuencias.push_back(binarioABCD(r.frecuencia) << 4);
    if (tipo == kRedTerrestre) frecuencias.push_back(r.frecuencia * 100u);
  }
  // The coding type goes in the low 2 bits: 2 for cable, 3 for terrestrial, 0 for any other kind.
  const uint8_t codificacion = 0xFC | (tipo == kRedCable ? 2 : tipo == kRedTerrestre ? 3 : 0);
  size_t pos = 0;
  // At least one descriptor is written; it holds only the coding byte when no alternative is
  // found.
  do {
    std::vector<uint8_t> c{codificacion};
    for (size_t i = 0; i < kFrecuenciasPorDescriptor && pos < frecuencias.size(); ++i) pon32(c, frecuencias[pos++]);
    anadeDescriptorTS(kTagListaFrecuencias, std::move(c));
  } while (pos < frecuencias.size());
}

void tNIT::anadeDescriptorLCN(const tMapaCanales& servicios, int modo, size_t posicion) {
  const bool modo3 = modo == 3;
  // The field is 11 bits in mode 2 and 10 otherwise; e.g. LCN 1500 is left out in mode 1, while
  // mode 2 writes it as C5 DC after the service_id.
  const uint32_t maximo = modo == 2 ? 0x7FF : 0x3FF;
  std::vector<std::pair<uint16_t, uint32_t>> canales;
  canales.reserve(servicios.size());
  for (const auto& [clave, s] : servicios) {
    const uint32_t lcn = uint32_t(s.LCN);
    if (lcn == 0 || lcn > kMaxLCN) continue;
    if (lcn > maximo) {
      SYS_LOG(LOG_WARNING, "Logical channel number " << lcn << " of service " << uint32_t(s.SID)
                                                     << " does not fit LCN mode " << modo << ": left out");
      continue;
    }
    canales.emplace_back(uint16_t(s.SID), lcn);
  }
  const size_t porDescriptor = modo3 ? kCanalesPorDescriptorModo3 : kCanalesPorDescriptor;
  const size_t prefijo = modo3 ? 5 : 0;
  std::vector<descriptorSI> nuevos;
  // One descriptor per 63 channels (62 in mode 3), rounded up, and one even when no channel is
  // left.
  nuevos.reserve(canales.empty() ? 1 : (canales.size() + porDescriptor - 1) / porDescriptor);
  size_t pos = 0;
  // An empty list still makes one descriptor, whose body is empty, or just the prefix in mode 3.
  do {
    const size_t n = std::min(porDescriptor, canales.size() - pos);
    std::vector<uint8_t> c(prefijo + 4 * n);
    uint8_t* p = c.data();
    if (modo3) {
      const uint8_t cabecera[] = {0x00, 0x00, 0x39, 0x30, 0x30};
      p = std::copy(std::begin(cabecera), std::end(cabecera), p);
    }
    for (size_t i = 0; i < n; ++i, ++pos) {
      const auto [sid, lcn] = canales[pos];
      *p++ = uint8_t(sid >> 8);
      *p++ = uint8_t(sid);
      *p++ = uint8_t((modo == 2 ? 0xC0 | ((lcn >> 8) & 7) : 0xFC | ((lcn >> 8) & 3)));
      *p++ = uint8_t(lcn);
    }
    nuevos.push_back(descriptor(modo3 ? kTagLCNModo3 : kTagLCN, std::move(c)));
  } while (pos < canales.size());

  auto& lista = tsActual_.descriptores;
  // The length is added here because the insertions below go around anadeDescriptorTS.
  tsActual_.transport_descriptors_length += longitudDescriptores(nuevos);
  const auto primero = std::make_move_iterator(nuevos.begin());
  const auto fin = std::make_move_iterator(nuevos.end());
  if (modo == 4) {
    // Mode 4 puts the LCN descriptors in front of all others.
    lista.insert(lista.begin(), primero, fin);
  } else if (posicion != 0) {
    // Right behind a carried private_data_specifier, limited to the end of the list.
    lista.insert(lista.begin() + long(std::min(posicion, lista.size())), primero, fin);
  } else {
    const uint16_t v = especificadorLCN(modo);
    // Otherwise a private_data_specifier for the mode is written, and the LCN descriptors follow
    // it at the end.
    anadeDescriptorTS(kTagDatosPrivados, {0x00, 0x00, uint8_t(v >> 8), uint8_t(v)});
    lista.insert(lista.end(), primero, fin);
  }
}

// ---- Transport streams ------------------------------------------------------

void tNIT::marcaTSDuplicados(tMapaTS& mapaTS) {
  // First pass: among records with the same stream on the same frequency, the lowest address stays
  // 0 and the later ones become 1.
  for (auto a = mapaTS.begin(); a != mapaTS.end(); ++a) {
    if (a->second.marca != kTSEmitido) continue;
    for (auto b = std::next(a); b != mapaTS.end(); ++b) {
      const registroTS& A = a->second;
      registroTS& B = b->second;
      if (B.marca == kTSEmitido && B.tsid == A.tsid && B.onid == A.onid && B.frecuencia == A.frecuencia)
        B.marca = kTSDuplicado;
    }
  }
  // Second pass: a later record of the same stream is now on another frequency; once marked, it is
  // never a reference. A terrestrial reference's cuenta grows by 2 per listed alternative and by 1
  // per dropped one.
  for (auto a = mapaTS.begin(); a != mapaTS.end(); ++a) {
    registroTS& A = a->second;
    if (A.marca != kTSEmitido) continue;
    const unsigned int tipo = tipoRed(A.subModelo);
    for (auto b = std::next(a); b != mapaTS.end(); ++b) {
      registroTS& B = b->second;
      if (B.marca != kTSEmitido || B.tsid != A.tsid || B.onid != A.onid) continue;
      if (tipo == kRedCable) {
        B.marca = B.modulacion == A.modulacion && B.symbolRate == A.symbolRate ? kTSFrecuenciaAlternativa
                                                                               : kTSDuplicado;
      } else if (tipo == kRedTerrestre) {
        const bool misma = B.parametrosDVBT == A.parametrosDVBT;
        B.marca = misma ? kTSFrecuenciaAlternativa : kTSDuplicado;
        A.cuenta += misma ? 2 : 1;
      } else {
        B.marca = kTSDuplicado;
      }
    }
  }
}

void tNIT::construyeBucleTS(uint32_t /*network_id*/, tMapaTS& mapaTS, int autoServiceList, int autoFrecuencyList,
                            int noQuitarTS, int LCN_mode, const tAlmacenSI& listas) {
  if (!actual_) return;
  for (auto& [clave, r] : mapaTS) {
    // A marked record gets no entry; its mark goes back to 0 only after earlier records have had
    // the chance to read it.
    if (r.marca != kTSEmitido) {
      r.marca = kTSEmitido;
      continue;
    }
    // The entry is built in this order: delivery, frequency list, service lists, pattern
    // descriptors, then LCN.
    tsActual_ = tsNIT{};
    tsActual_.transport_stream_id = r.tsid;
    tsActual_.original_network_id = uint16_t(r.onid);
    size_t posicion = 0;
    const unsigned int tipo = tipoRed(r.subModelo);
    if (tipo == kRedCable) anadeDescriptorEntregaCable(r);
    if (tipo == kRedTerrestre) anadeDescriptorEntregaTerrestre(r);
    if (autoFrecuencyList == 1 && r.cuenta != 0) {
      anadeDescriptorListaFrecuencias(clave, r.cuenta, mapaTS);
      r.cuenta = 0;
    }
    if (autoServiceList == 1) {
      const auto l = listas.find(clave);
      if (l != listas.end() && l->second.longitud > 0 && l->second.datos)
        anadeDescriptorListaServicios(uint32_t(l->second.longitud), uint32_t(l->second.version),
                                      l->second.datos.get());
    }
    if (patron_) {
      for (const seccionNIT& s : patron_->secciones) {
        for (const tsNIT& t : s.transportes) {
          // Pattern entries of the same stream, compared on the low 16 bits.
          if (t.transport_stream_id != (r.tsid & 0xFFFF) || t.original_network_id != (r.onid & 0xFFFF)) continue;
          for (const descriptorSI& d : t.descriptores) {
            if (excluidoDelPatron(d.descriptor_tag)) continue;
            tsActual_.descriptores.push_back(d);
            tsActual_.transport_descriptors_length += 2u + d.descriptor_length;
            // posicion lands just behind the last pattern private_data_specifier that matches the
            // mode.
            if (d.descriptor_tag == kTagDatosPrivados && d.datos.size() >= 4 && LCN_mode != 0 &&
                (uint16_t(d.datos[2] << 8 | d.datos[3]) == especificadorLCN(LCN_mode)) &&
                (LCN_mode == 1 || LCN_mode == 2 || LCN_mode == 3 || LCN_mode == 5))
              posicion = tsActual_.descriptores.size();
          }
        }
      }
    }
    // A record without its own map still gets the mode's LCN descriptors, with no entries.
    if (LCN_mode != 0) anadeDescriptorLCN(r.servicios != nullptr ? *r.servicios : kSinServicios, LCN_mode, posicion);
    anadeEntrada(std::move(tsActual_));
    // tsActual_ is left empty between entries.
    tsActual_ = tsNIT{};
  }

  // Without a pattern, or when noQuitarTS is 0, the pattern's streams that no record carries are
  // dropped.
  if (!patron_ || noQuitarTS == 0) return;
  for (const seccionNIT& s : patron_->secciones) {
    for (const tsNIT& t : s.transportes) {
      // Any record counts here, whatever its mark.
      const bool propio = std::any_of(mapaTS.begin(), mapaTS.end(), [&](const auto& e) {
        return (e.second.tsid & 0xFFFF) == t.transport_stream_id && (e.second.onid & 0xFFFF) == t.original_network_id;
      });
      if (propio) continue;
      tsNIT copia = t;
      copia.descriptores.erase(
          std::remove_if(copia.descriptores.begin(), copia.descriptores.end(),
                         [&](const descriptorSI& d) {
                           // Their service and frequency lists are dropped when the matching
                           // automatic switch is not 1.
                           return (d.descriptor_tag == kTagListaServicios && autoServiceList != 1) ||
                                  (d.descriptor_tag == kTagListaFrecuencias && autoFrecuencyList != 1);
                         }),
          copia.descriptores.end());
      // Recomputed after erasing, so the entry's length matches its descriptors.
      copia.transport_descriptors_length = longitudDescriptores(copia.descriptores);
      anadeEntrada(std::move(copia));
    }
  }
}

// ---- Output -------------------------------------------------------------------

int tNIT::serializaSeccion(const seccionNIT& s, unsigned char* destino) const {
  // Fields follow the layout in nit.h; reserved bits are written as 1 and lengths are masked to 12
  // bits.
  unsigned char* p = destino;
  *p++ = s.table_id;
  *p++ = uint8_t((s.section_syntax_indicator & 1) << 7 | 0x70 | ((s.section_length >> 8) & 0x0F));
  *p++ = uint8_t(s.section_length);
  *p++ = uint8_t(s.network_id >> 8);
  *p++ = uint8_t(s.network_id);
  *p++ = uint8_t(0xC0 | (s.version_number & 0x1F) << 1 | (s.current_next_indicator & 1));
  *p++ = s.section_number;
  *p++ = s.last_section_number;
  *p++ = uint8_t(0xF0 | ((s.network_descriptors_length >> 8) & 0x0F));
  *p++ = uint8_t(s.network_descriptors_length);
  auto escribe = [&p](const descriptorSI& d) {
    *p++ = d.descriptor_tag;
    *p++ = d.descriptor_length;
    // The copy is skipped for an empty body.
    if (d.descriptor_length > 0) std::memcpy(p, d.datos.data(), d.descriptor_length);
    p += d.descriptor_length;
  };
  for (const descriptorSI& d : s.descriptoresRed) escribe(d);
  *p++ = uint8_t(0xF0 | ((s.transport_stream_loop_length >> 8) & 0x0F));
  *p++ = uint8_t(s.transport_stream_loop_length);
  for (const tsNIT& t : s.transportes) {
    *p++ = uint8_t(t.transport_stream_id >> 8);
    *p++ = uint8_t(t.transport_stream_id);
    *p++ = uint8_t(t.original_network_id >> 8);
    *p++ = uint8_t(t.original_network_id);
    *p++ = uint8_t(0xF0 | ((t.transport_descriptors_length >> 8) & 0x0F));
    *p++ = uint8_t(t.transport_descriptors_length);
    for (const descriptorSI& d : t.descriptores) escribe(d);
  }
  // CRC_32 goes last, big-endian; calculaCRCSeccion leaves these 4 bytes out of its sum.
  for (int d = 24; d >= 0; d -= 8) *p++ = uint8_t(s.CRC_32 >> d);
  return int(p - destino);
}

uint32_t tNIT::calculaCRCSeccion(const seccionNIT& s) const {
  // section_length + 3 is the whole section, CRC included.
  std::vector<unsigned char> b(s.section_length + 3);
  serializaSeccion(s, b.data());
  // The CRC covers every byte before the CRC field and starts from 0xFFFFFFFF.
  return calculaCrc32(0xFFFFFFFF, b.data(), int32_t(b.size() - 4));
}

std::vector<uint8_t> tNIT::serializa() const {
  // Sized by tamTotal, which matches the sections only after finalizaSecciones.
  std::vector<uint8_t> v(nit_.tamTotal);
  size_t pos = 0;
  for (const seccionNIT& s : nit_.secciones) pos += size_t(serializaSeccion(s, v.data() + pos));
  return v;
}

int tNIT::serializa(unsigned char** buffer) {
  const std::vector<uint8_t> v = serializa();
  *buffer = new unsigned char[v.size() > 0 ? v.size() : 1];
  if (!v.empty()) std::memcpy(*buffer, v.data(), v.size());
  return int(v.size());
}

}  // namespace norva_modules
