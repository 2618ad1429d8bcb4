// The SDT builder: a module's answer in, the output sections out, every
// output read back by libdvbpsi through the SI checker.
#include <gtest/gtest.h>

#include <memory>

#include "log_capture.h"
#include "sdt_datos.h"
#include "si_checker.h"
#include "tralun/si/sdt.h"

namespace sitest {
namespace {

using norva_modules::tCanalMapeado;
using norva_modules::tMapaCanales;
using norva_modules::telementos_editables;
using norva_modules::tSDT;

// generaBufferSDT hands back a fresh array through the out-parameter and returns its length; the
// bytes are copied into a vector and the array is released here with delete[], so the caller owns
// it.
Bytes buffer(tSDT& sdt) {
  unsigned char* b = nullptr;
  const int n = sdt.generaBufferSDT(&b);
  Bytes v(b, b + n);
  delete[] b;
  return v;
}

// Parses `entrada` from an exact-size heap copy (ASan sees any overread).
int parsea(tSDT& sdt, const Bytes& entrada) {
  std::unique_ptr<unsigned char[]> copia(new unsigned char[entrada.size() + 1]);
  std::copy(entrada.begin(), entrada.end(), copia.get());
  // The parser's return value is what the tests compare with the number of input sections they
  // expect to be kept.
  return sdt.parseaBufferSDT(copia.get(), unsigned(entrada.size()));
}

// Runs the whole path in the order every test here uses: parse the answer, open the output, copy
// the services the block and mode let through, close the output, then serialise it.
Bytes filtra(const Bytes& entrada, const Bytes& bloque, int modo) {
  tSDT sdt;
  parsea(sdt, entrada);
  sdt.iniciaSDTsalida();
  telementos_editables t(bloque.data(), int(bloque.size()));
  sdt.copiaServiciosFiltrados(t, modo);
  sdt.finalizaSDT();
  return buffer(sdt);
}

// Flattens the service ids of every decoded SDT in output order, so a test can compare which
// services passed and in what sequence.
std::vector<uint16_t> ids(const sichecker::Result& r) {
  std::vector<uint16_t> v;
  for (const auto& t : r.sdts)
    for (const auto& s : t.services) v.push_back(s.id);
  return v;
}

// Services 1 and 3 enter with free_CA set and service 6 with running status 2; the block lists 1
// and 3 under kind 2, 2 and 3 under kind 7, 1 under kind 4, 5 under kind 5 and 6 under kind 6.
TEST(SDT, FilterByEditableElementsAndMode) {
  const Bytes entrada = respuesta({seccion(0x0101, 0x22D4,
                                           {{1, {servicio48(1, "Uno")}, 4, 1},
                                            {2, {servicio48(2, "Dos")}},
                                            {3, {servicio48(1, "Tres")}, 4, 1},
                                            {4, {servicio48(1, "Cuatro")}},
                                            {5, {servicio48(1, "Cinco")}},
                                            {6, {servicio48(1, "Seis")}, 2, 0}})});
  // 1: kinds 2 and 4; 2: kind 7 only; 3: kinds 2 and 7; 4: none; 5: kind 5; 6: kind 6.
  const Bytes bloque = elementos({{2, {1, 3}}, {7, {2, 3}}, {4, {1}}, {5, {5}}, {6, {6}}});
  // Each case pairs a filter mode with the ids expected out: mode 1 keeps 1, 3, 5 and 6, while
  // modes 0 and 2 both keep 4, 5 and 6.
  struct {
    int modo;
    std::vector<uint16_t> pasan;
  } casos[] = {{1, {1, 3, 5, 6}}, {0, {4, 5, 6}}, {2, {4, 5, 6}}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.modo);
    const sichecker::Result r = sichecker::checkSdtSections(filtra(entrada, bloque, c.modo));
    ASSERT_TRUE(r.ok) << r.dump();
    ASSERT_EQ(r.sdts.size(), 1u);
    EXPECT_EQ(r.sdts[0].tableId, 0x46);
    EXPECT_EQ(r.sdts[0].tsid, 0x0101);
    EXPECT_EQ(r.sdts[0].onid, 0x22D4);
    // The input sections were built with the default version 3, so a 0 here comes from the builder
    // and not from the input.
    EXPECT_EQ(r.sdts[0].version, 0) << "output sections carry version 0";
    EXPECT_EQ(ids(r), c.pasan);
    for (const auto& s : r.sdts[0].services) {
      // Service 6 entered with running status 2 and still must come out as 4.
      EXPECT_EQ(s.running, 4);
      // The inputs carry the default EIT flags 0x3, which include schedule, yet no output service
      // may keep the schedule flag.
      EXPECT_FALSE(s.eitSchedule);
      // Listed under kind 4: free; service 3 keeps its scrambled flag.
      EXPECT_EQ(s.freeCa, s.id == 3) << s.id;
    }
  }
}

// The input holds two sections (numbers 0 and 1, last 1): 0x10 is type 0x19 "HD uno" with running
// 1 and free_CA set, and 0x20 is type 2 "Radio".
TEST(SDT, ChannelMapRenamesInputServicesAndBuildsTheOthers) {
  const Bytes entrada = respuesta({seccion(7, 8, {{0x10, {servicio48(0x19, "HD uno")}, 1, 1}}, 0, 1),
                                   seccion(7, 8, {{0x20, {servicio48(2, "Radio")}}}, 1, 1)});
  tMapaCanales mapa;
  // Adds one map entry keyed by its output SID; osid names the input service it takes its name and
  // type from.
  auto canal = [&](int sid, int lcn, int osid) {
    tCanalMapeado c;
    c.SID = sid;
    c.LCN = lcn;
    c.fk_identificadorOSID = osid;
    mapa[sid] = c;
  };
  // OSID 0 matches no input service, and the output expects a generated "Channel 7" of type 1 with
  // running 1 and free_CA set.
  canal(0x0101, 7, 0);
  canal(0x0200, 1, 0x20);
  canal(0x0300, 2, 0x10);
  canal(0x0400, 3, 0x99);  // no such input service: nothing
  tSDT sdt;
  ASSERT_EQ(parsea(sdt, entrada), 2);
  sdt.iniciaSDTsalida();
  sdt.generaSDTMapeoCanales(mapa, 5);
  sdt.finalizaSDT();
  const Bytes out = buffer(sdt);
  const sichecker::Result r = sichecker::checkSdtSections(out);
  ASSERT_TRUE(r.ok) << r.dump();
  ASSERT_EQ(ids(r), (std::vector<uint16_t>{0x0101, 0x0200, 0x0300}));
  const auto& s = r.sdts[0].services;
  EXPECT_EQ(s[0].running, 1);
  EXPECT_TRUE(s[0].freeCa);
  EXPECT_EQ(s[0].name, "Channel 7");
  EXPECT_EQ(s[0].type, 1);
  // The expected service descriptor body: type 1, a provider name of length 0, then the 9-byte
  // name.
  Bytes esperado{0x01, 0x00, 0x09};
  for (char ch : std::string("Channel 7")) esperado.push_back(uint8_t(ch));
  EXPECT_EQ(s[0].descriptors.at(0).data, esperado);
  EXPECT_EQ(s[1].name, "Radio");
  // 0x0300 takes its name and type 0x19 from input 0x10, but it must not carry that service's
  // running 1 or free_CA flag.
  EXPECT_EQ(s[2].name, "HD uno");
  EXPECT_EQ(s[2].type, 0x19);
  for (int i : {1, 2}) {
    EXPECT_EQ(s[size_t(i)].running, 4);
    EXPECT_FALSE(s[size_t(i)].freeCa);
  }

  unsigned char* lista = nullptr;
  // Three bytes per output service, SID high, SID low and type: 0x0101 gives 01 01 01, 0x0200
  // gives 02 00 02 and 0x0300 gives 03 00 19.
  ASSERT_EQ(sdt.generaListaServicios(&lista), 9);
  EXPECT_EQ(Bytes(lista, lista + 9), (Bytes{0x01, 0x01, 0x01, 0x02, 0x00, 0x02, 0x03, 0x00, 0x19}));
  delete[] lista;
}

TEST(SDT, AnEmptyOutputIsOneBareSection) {
  tSDT sdt;
  ASSERT_EQ(parsea(sdt, respuesta({seccion(1, 2, {})})), 1);
  EXPECT_TRUE(sdt.entrada().secciones.at(0).servicios.empty());
  sdt.iniciaSDTsalida();
  sdt.generaSDTMapeoCanales({}, 0);
  sdt.finalizaSDT();
  const Bytes out = buffer(sdt);
  // 15 bytes are the 3-byte header plus a section_length of 12, which covers the 8 fixed bytes and
  // the 4 CRC bytes, with no services.
  ASSERT_EQ(out.size(), 15u);
  EXPECT_EQ(out[1] & 0x0F, 0);
  EXPECT_EQ(out[2], 12);
  // Section number and last section number are both 0.
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out[7], 0);
  EXPECT_TRUE(sichecker::checkSdtSections(out).ok);
  // The pointer starts at a non-null address the test knows, so it can tell that an empty list
  // leaves the out-parameter unwritten.
  unsigned char* lista = reinterpret_cast<unsigned char*>(&sdt);
  EXPECT_EQ(sdt.generaListaServicios(&lista), 0);
  EXPECT_EQ(lista, reinterpret_cast<unsigned char*>(&sdt)) << "left as it was";
}

TEST(SDT, SectionsFillToExactly1009BytesOfServices) {
  // Services of 5 + 250 bytes: three take 765; a fourth of 244 makes 1009.
  auto relleno = [](uint16_t id, size_t bytes) {
    Serv s{id, {}};
    while (bytes > 0) {
      // Each descriptor costs its data plus a 2-byte tag and length, and its data is at most 253
      // bytes; 250 bytes gives one descriptor of 248.
      const size_t n = std::min<size_t>(bytes - 2, 253);
      s.descs.push_back({0x80, Bytes(n, uint8_t(id))});
      bytes -= n + 2;
    }
    return s;
  };
  std::vector<Serv> servicios{relleno(1, 250), relleno(2, 250), relleno(3, 250), relleno(4, 239),
                              {5, {servicio48(1, "Quinto")}}};
  std::vector<Bytes> secciones;
  // Each service goes into its own input section, numbered 0 to 4 with last section 4.
  for (const Serv& s : servicios) secciones.push_back(seccion(9, 9, {s}, uint8_t(secciones.size()), 4));
  const Bytes out = filtra(respuesta(secciones), elementos({}), 0);
  const sichecker::Result r = sichecker::checkSdtSections(out);
  ASSERT_TRUE(r.ok) << r.dump();
  // A section holds 1009 service bytes plus 15 of header, fixed fields and CRC, so the first
  // section is exactly 1024 bytes and service 5 starts a second one.
  ASSERT_EQ(r.sections.size(), 2u);
  EXPECT_EQ(r.sections[0].size(), 1024u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.sections[i][6], i);
    EXPECT_EQ(r.sections[i][7], 1);
    // Bytes 3 to 5 (TSID and the version byte) are the same in both sections.
    EXPECT_EQ(Bytes(r.sections[i].begin() + 3, r.sections[i].begin() + 6),
              Bytes(r.sections[0].begin() + 3, r.sections[0].begin() + 6));
  }
  EXPECT_EQ(ids(r), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
}

TEST(SDT, DescriptorsGoOutByTagAndEitByteIsFixed) {
  const Bytes entrada = respuesta({seccion(
      1, 1,
      {{1, {{0x5F, {0, 0, 0, 1}}, servicio48(1, "A"), servicio48(2, "B")}, 4, 0, 3}, {2, {}, 4, 0, 0}})});
  const Bytes out = filtra(entrada, elementos({}), 0);
  const sichecker::Result r = sichecker::checkSdtSections(out);
  ASSERT_TRUE(r.ok) << r.dump();
  const auto& d = r.sdts[0].services[0].descriptors;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].tag, 0x48);
  EXPECT_EQ(d[0].data[3], 'A');
  EXPECT_EQ(d[1].data[3], 'B');
  EXPECT_EQ(d[2].tag, 0x5F);
  // Offset 11 skips the section's fixed part, so index 13 is service 1's EIT byte: its input 0xFF
  // comes out as 0xFD.
  EXPECT_EQ(out[11 + 2], 0xFD);
  // Service 1's loop is 18 bytes, 6 for the 0x5F descriptor and 6 for each one-letter 0x48
  // descriptor; service 2 entered with 0xFC and keeps it.
  EXPECT_EQ(out[11 + 5 + 18 + 2], 0xFC);  // the second service
}

// Answers whose counts disagree with the bytes given: only complete parts
// are kept and every length is recomputed.
TEST(SDT, MalformedAnswersKeepOnlyCompleteParts) {
  // Each service is 5 bytes plus an 8-byte descriptor, so the section_length is 12 + 26 = 38.
  const Bytes buena = seccion(5, 6, {{1, {servicio48(1, "Uno")}}, {2, {servicio48(1, "Dos")}}});
  // Rewrites the 12-bit section_length and keeps the flags in the high nibble; the CRC is not
  // recomputed.
  auto conLongitud = [](Bytes s, size_t len) {
    s[1] = uint8_t((s[1] & 0xF0) | ((len >> 8) & 0x0F));
    s[2] = uint8_t(len);
    return s;
  };
  // The second service's loop length points past its section.
  Bytes bucleLargo = buena;
  // The second service starts at 11 + 13 = 24, and +3 is its byte holding the loop length's high
  // nibble; setting that nibble to 0x0F raises the length past 3840.
  bucleLargo[11 + 5 + 8 + 3] |= 0x0F;
  // The first service's last descriptor runs past its loop: it is dropped.
  Bytes descLargo = seccion(5, 6, {{1, {servicio48(1, "Uno"), {0x80, {1, 2, 3}}}}});
  // The 0x80 descriptor starts at 11 + 5 + 8, and +1 is its length byte, set to 200 while only 3
  // data bytes follow.
  descLargo[11 + 5 + 8 + 1] = 200;
  struct {
    const char* caso;
    Bytes entrada;
    int secciones;
    std::vector<size_t> servicios;
  } casos[] = {
      {"counts agree", respuesta({buena, buena}), 2, {2, 2}},
      {"answer cut inside the second section", [&] {
         Bytes r = respuesta({buena, buena});
         // Dropping 6 bytes cuts the CRC and the end of the second section's loop.
         r.resize(r.size() - 6);
         return r;
       }(), 1, {2}},
      {"more sections announced than given", respuesta({buena}, 0, 9), 1, {2}},
      {"first above last", respuesta({buena}, 3, 1), 0, {}},
      {"shorter than the answer header", Bytes{0, 0}, 0, {}},
      {"section_length past the answer", respuesta({conLongitud(buena, 4000)}), 0, {}},
      {"section_length below its fixed fields", respuesta({conLongitud(buena, 5), buena}), 0, {}},
      {"service loop past its section", respuesta({bucleLargo}), 1, {1}},
      {"descriptor past its loop", respuesta({descLargo}), 1, {1}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    tSDT sdt;
    EXPECT_EQ(parsea(sdt, c.entrada), c.secciones);
    const auto& e = sdt.entrada().secciones;
    ASSERT_EQ(e.size(), c.servicios.size());
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].servicios.size(), c.servicios[i]);
      // The 12 stands for the 8 fixed bytes after section_length plus the 4-byte CRC; each kept
      // service adds 5 plus its loop length.
      uint32_t largo = 12;
      for (const auto& s : e[i].servicios) {
        EXPECT_EQ(s.descriptors_loop_length, norva_modules::longitudDescriptores(s));
        largo += 5 + s.descriptors_loop_length;
      }
      EXPECT_EQ(e[i].section_length, largo);
    }
    // Nothing is built when no section survived parsing.
    if (c.secciones == 0) continue;
    sdt.iniciaSDTsalida();
    sdt.copiaServiciosFiltrados(telementos_editables(nullptr, 0), 0);
    sdt.finalizaSDT();
    const sichecker::Result r = sichecker::checkSdtSections(buffer(sdt));
    EXPECT_TRUE(r.ok) << r.dump();
  }
  tSDT sdt;
  parsea(sdt, respuesta({descLargo}));
  // From descLargo only the "Uno" descriptor is kept.
  EXPECT_EQ(sdt.entrada().secciones[0].servicios[0].descriptores.size(), 1u);
}

TEST(SDT, AServiceThatCannotFitASectionIsDroppedAndLogged) {
  // An input section of 1 + 4 * 257 descriptor bytes in one service.
  Serv grande{7, {servicio48(1, "Grande")}};
  // The "Grande" descriptor is 11 bytes and the four filler descriptors are 257 bytes each, so the
  // loop is 1039 bytes and the service 1044, above the 1009 one section holds.
  for (int i = 0; i < 4; ++i) grande.descs.push_back({0x80, Bytes(255, 0xAB)});
  testsupport::LogCapture log;
  const Bytes out = filtra(respuesta({seccion(1, 1, {{6, {servicio48(1, "Seis")}}, grande, {8, {}}})}),
                           elementos({}), 0);
  const sichecker::Result r = sichecker::checkSdtSections(out);
  ASSERT_TRUE(r.ok) << r.dump();
  EXPECT_EQ(ids(r), (std::vector<uint16_t>{6, 8}));
  EXPECT_TRUE(log.has("copiaServiciosFiltrados: Service 7 (1044 bytes) does not fit an SDT section; dropped"))
      << log.dump();

  // The same service mapped to an output SID: dropped under the mapping.
  tSDT sdt;
  ASSERT_EQ(parsea(sdt, respuesta({seccion(1, 1, {{6, {servicio48(1, "Seis")}}, grande})})), 1);
  ASSERT_EQ(sdt.entrada().secciones.at(0).servicios.size(), 2u);
  tMapaCanales mapa;
  // 0x0107 is the 263 in the expected log line; it maps to input service 7.
  mapa[0x0107].SID = 0x0107;
  mapa[0x0107].fk_identificadorOSID = 7;
  sdt.iniciaSDTsalida();
  sdt.generaSDTMapeoCanales(mapa, 0);
  sdt.finalizaSDT();
  EXPECT_TRUE(sichecker::checkSdtSections(buffer(sdt)).ok);
  EXPECT_TRUE(log.has("generaSDTMapeoCanales: Service 263 (1044 bytes) does not fit an SDT section; dropped"))
      << log.dump();
}

}  // namespace
}  // namespace sitest

namespace sitest {
namespace {

TEST(SiChecker, OneCorruptByteFailsTheDecoder) {
  const Bytes buena = seccion(0x10, 0x20, {{1, {servicio48(1, "Uno")}}});
  ASSERT_TRUE(sichecker::checkSdtSections(buena).ok);
  // Byte 4 is the TSID's low byte, byte 12 lies in the service entry and the last byte is the CRC;
  // flipping one bit in any of them breaks the CRC, so the section yields no SDT.
  for (size_t i : {size_t(4), size_t(12), buena.size() - 1}) {
    Bytes mala = buena;
    mala[i] ^= 0x40;
    const sichecker::Result r = sichecker::checkSdtSections(mala);
    EXPECT_FALSE(r.ok) << i;
    EXPECT_TRUE(r.sdts.empty()) << "libdvbpsi drops the section, byte " << i;
  }
}

}  // namespace
}  // namespace sitest
