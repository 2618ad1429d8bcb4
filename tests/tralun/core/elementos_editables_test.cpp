/*
 * Feeds telementos_editables hand-built blocks and checks the table it builds, keyed by element
 * kind and holding each element's 16-bit values. It also checks the esEditable look-up over that
 * table. Well-formed blocks log nothing, while each malformed length or layout leaves the table
 * empty and logs one fixed error line.
 */
#include <gtest/gtest.h>

#include <syslog.h>
#include <vector>

#include "log_capture.h"
#include "tralun/elementos_editables.h"

using norva_modules::telementos_editables;

namespace {

// A block with the given elements: type byte, L, four unread bytes, the
// elements, four unread bytes. `ajusteL` moves L away from the true length.
std::vector<unsigned char> bloque(const std::vector<std::vector<unsigned char>>& elementos, int ajusteL = 0) {
  std::vector<unsigned char> b = {0x11, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  for (const auto& e : elementos) b.insert(b.end(), e.begin(), e.end());
  b.insert(b.end(), {0xBB, 0xBB, 0xBB, 0xBB});
  // L counts every byte after the type byte and the three length bytes, so L + 4 is the whole
  // block; with no elements the block is 12 bytes and L = 8.
  unsigned L = unsigned(b.size() - 4 + ajusteL);
  // L is written big-endian into bytes 1 to 3, so only its low 24 bits are kept.
  b[1] = (L >> 16) & 0xFF;
  b[2] = (L >> 8) & 0xFF;
  b[3] = L & 0xFF;
  return b;
}

}  // namespace

TEST(ElementosEditables, ListsTheValuesOfTheListedKindsInBlockOrder) {
  // Each element is a kind byte, a length n and n bytes read as big-endian 16-bit values; 0x01
  // 0x02 gives 0x0102.
  auto b = bloque({
      {2, 4, 0x01, 0x02, 0x00, 0x10},  // kind 2: 0x0102, 0x0010
      {3, 2, 0x00, 0x05},              // kind 3: not listed, skipped
      {7, 2, 0xFF, 0xFF},
      {2, 2, 0x01, 0x02},              // same kind again: appended, duplicate kept
      {9, 0},                          // unlisted kind without data
      {5, 3, 0x00, 0x07, 0xEE},        // odd n: the last byte is not a value
      {4, 0},
  });
  testsupport::LogCapture log;
  telementos_editables t(b.data(), int(b.size()));
  EXPECT_TRUE(log.lines().empty()) << log.dump();
  EXPECT_EQ(t.tipoBloque(), 0x11);
  EXPECT_EQ(t.tabla().at(2), (std::vector<int>{0x0102, 0x0010, 0x0102}));
  EXPECT_EQ(t.tabla().at(7), (std::vector<int>{0xFFFF}));
  EXPECT_EQ(t.tabla().at(5), (std::vector<int>{7}));
  EXPECT_TRUE(t.tabla().at(4).empty());
  EXPECT_EQ(t.tabla().count(3), 0u);

  struct {
    int valor;
    unsigned tipo;
    bool editable;
  } casos[] = {
      {0x0102, 2, true}, {0x0010, 2, true}, {0x0011, 2, false}, {0xFFFF, 7, true}, {7, 5, true},
      {0xEE, 5, false},  {5, 3, false},     {0, 4, false},       {1, 6, false},     {0x0102, 8, false},
  };
  // esEditable is true only when the value sits in the table under that kind: 0x0011 is not under
  // kind 2, the unpaired 0xEE was never a value, and kinds 3, 6 and 8 have no entry.
  for (const auto& c : casos) EXPECT_EQ(t.esEditable(c.valor, c.tipo), c.editable) << c.valor << "/" << c.tipo;
}

TEST(ElementosEditables, MalformedBlocksGiveAnEmptyTableAndTheErrorLine) {
  auto vacio = bloque({});  // L = 8
  {
    testsupport::LogCapture log;
    telementos_editables t(vacio.data(), int(vacio.size()));
    EXPECT_TRUE(t.tabla().empty());
    EXPECT_TRUE(log.lines().empty());
    // A block with no elements is well-formed: its table is empty, but processing succeeds and
    // nothing is logged.
    EXPECT_TRUE(t.procesar());
  }

  const std::vector<unsigned char> elementos = {2, 2, 0, 1};
  struct Caso {
    const char* nombre;
    std::vector<unsigned char> b;
    int longitud;
  };
  auto largo = bloque({elementos}, +1);
  auto corto = bloque({elementos}, -1);
  auto pasado = bloque({elementos, {2, 9, 0, 1}});  // second element claims 9 bytes
  auto cabeceraCortada = bloque({elementos, {2}});   // kind byte without its n
  std::vector<unsigned char> diminuto = {1, 0, 0};
  std::vector<unsigned char> lMenor4 = {1, 0, 0, 3, 0, 0, 0};
  const Caso casos[] = {
      {"L + 4 one byte more than the block", largo, int(largo.size())},
      {"L + 4 one byte less than the block", corto, int(corto.size())},
      {"element past the element area", pasado, int(pasado.size())},
      {"element cut after its kind", cabeceraCortada, int(cabeceraCortada.size())},
      {"shorter than the length field", diminuto, int(diminuto.size())},
      {"L below 4", lMenor4, int(lMenor4.size())},
      {"no block", {}, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    testsupport::LogCapture log;
    // The empty case passes a null pointer with length 0 rather than the data pointer of an empty
    // vector.
    telementos_editables t(c.b.empty() ? nullptr : c.b.data(), c.longitud);
    EXPECT_TRUE(t.tabla().empty());
    EXPECT_FALSE(t.esEditable(1, 2));
    ASSERT_EQ(log.lines().size(), 1u) << log.dump();
    EXPECT_EQ(log.lines()[0].first, LOG_ERR);
    EXPECT_EQ(log.lines()[0].second, "procesar: Error in the editable elements");
  }
}
