// Column value wrappers: NULL versus empty text, numbers as decimal text,
// copies that own their text.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "db/sqlite2.h"
#include "db/tSqlite2parent.h"

namespace {

using norvadb::tSqlite2float;
using norvadb::tSqlite2int;
using norvadb::tSqlite2parent;

// sqlite's %Q writes a null pointer as the bare word NULL and any other text single-quoted, so
// this rendering is the one place where a null texto and an empty one look different.
std::string quoted(const tSqlite2parent& w) {
  char* text = sqlite_mprintf("%Q", w.texto);
  std::string result = text;
  sqlite_freemem(text);
  return result;
}

// getString gives an empty string for both a null and an empty texto. Default-constructed
// tSqlite2int and tSqlite2float behave the same way.
TEST(Wrapper, NullAndEmptyTextDifferOnlyInTheValuePointer) {
  tSqlite2parent null(nullptr);
  tSqlite2parent empty("");
  EXPECT_EQ(null.texto, nullptr);
  EXPECT_EQ(null.getString(), "");
  EXPECT_EQ(quoted(null), "NULL");
  ASSERT_NE(empty.texto, nullptr);
  EXPECT_EQ(std::strlen(empty.texto), 0u);
  EXPECT_EQ(empty.getString(), "");
  EXPECT_EQ(quoted(empty), "''");
  EXPECT_EQ(tSqlite2int().texto, nullptr);
  EXPECT_EQ(tSqlite2float().getString(), "");
}

// Changing source after construction must not reach either wrapper, so the text has to be copied
// at construction. Bytes above 0x7F and control bytes pass through unchanged.
TEST(Wrapper, KeepsItsOwnCopyOfTheText) {
  char source[] = "valor 'uno' 50%";
  tSqlite2parent w(source);
  tSqlite2int i(source);
  source[0] = 'X';
  EXPECT_EQ(w.getString(), "valor 'uno' 50%");
  EXPECT_EQ(i.getString(), "valor 'uno' 50%");
  EXPECT_NE(w.texto, source);
  std::string bytes = "\xE1\xF1\x01\x7F";
  EXPECT_EQ(tSqlite2parent(bytes.c_str()).getString(), bytes);
}

// Destroying the original before reading the copies shows that a copy, even one made into the
// tSqlite2int subclass, holds its own text. Copying a null wrapper gives null again rather than
// empty text.
TEST(Wrapper, CopiesAreIndependentAndNullStaysNull) {
  auto original = std::make_unique<tSqlite2parent>("abc");
  tSqlite2parent copy(*original);
  tSqlite2int asInt(*original);
  EXPECT_NE(copy.texto, original->texto);
  original.reset();
  EXPECT_EQ(copy.getString(), "abc");
  EXPECT_EQ(asInt.getString(), "abc");

  tSqlite2parent null;
  EXPECT_EQ(tSqlite2parent(null).texto, nullptr);
  EXPECT_EQ(tSqlite2int(null).texto, nullptr);
}

// Both the int and the long constructors keep every digit. For example, INT_MIN gives
// "-2147483648", and LONG_MIN and LONG_MAX must match std::to_string.
TEST(Wrapper, IntegersAreHeldAsTheirFullDecimalText) {
  struct Case {
    long long value;
    const char* text;
  };
  const Case ints[] = {{0, "0"}, {-5, "-5"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const Case& c : ints) EXPECT_EQ(tSqlite2int(int(c.value)).getString(), c.text) << c.value;
  EXPECT_EQ(tSqlite2int(0L).getString(), "0");
  EXPECT_EQ(tSqlite2int(86400L).getString(), "86400");
  EXPECT_EQ(tSqlite2int(-5L).getString(), "-5");
  EXPECT_EQ(tSqlite2int(-1700000000L).getString(), "-1700000000");
  EXPECT_EQ(tSqlite2int(LONG_MAX).getString(), std::to_string(LONG_MAX));
  EXPECT_EQ(tSqlite2int(LONG_MIN).getString(), std::to_string(LONG_MIN));
}

// The derived objects are deleted through tSqlite2parent pointers when the array ends at the close
// of the test.
TEST(Wrapper, IsDeletedThroughTheBaseClass) {
  std::unique_ptr<tSqlite2parent> values[] = {std::make_unique<tSqlite2int>(LONG_MIN),
                                              std::make_unique<tSqlite2float>("1.5"),
                                              std::make_unique<tSqlite2parent>("text")};
  EXPECT_EQ(values[1]->getString(), "1.5");
}

}  // namespace
