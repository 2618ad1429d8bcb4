// Text helpers of the module base class.
#include <gtest/gtest.h>

#include "tralun/modulos/modulo_cabecera.h"

using norva_modules::tModuloCabecera;

TEST(EscapaXML, EscapesInOrderAndOnlyBlankSeparatedComparisons) {
  struct Caso {
    const char* entrada;
    const char* salida;
  } casos[] = {
      {"a < b", "a &lt; b"},
      {"a<b", "a<b"},
      {"x > y", "x &gt; y"},
      {"R&D \"q\" 'a'", "R&amp;D &quot;q&quot; &apos;a&apos;"},
      {"&lt;", "&amp;lt;"},  // the ampersand goes first, so an entity is escaped again
      {"a < < b", "a &lt; &lt; b"},  // overlapping occurrences are all replaced
      {"", ""},
  };
  // < and > are escaped only between blanks ('a<b' stays), while &, double quotes and apostrophes
  // are escaped anywhere.
  for (const Caso& c : casos) EXPECT_EQ(tModuloCabecera::escapaXML(c.entrada), c.salida) << c.entrada;
}

TEST(Strrepl, ReplacesEveryOccurrenceAndEndsWhenTheReplacementHoldsTheSearch) {
  EXPECT_EQ(tModuloCabecera::strrepl("a.b.c", ".", "::"), "a::b::c");
  // Matches are taken left to right without overlap: 'aaa' gives 'b' for the first 'aa' and keeps
  // the last 'a'.
  EXPECT_EQ(tModuloCabecera::strrepl("aaa", "aa", "b"), "ba");
  // A replacement that holds the searched text after its first character
  // would be found again for ever.
  EXPECT_EQ(tModuloCabecera::strrepl("xx", "x", "ax"), "axax");
  // An empty search text changes nothing.
  EXPECT_EQ(tModuloCabecera::strrepl("abc", "", "z"), "abc");
}

TEST(UneNumeros, JoinsInAscendingOrder) {
  // The input order does not matter; an empty set gives an empty string.
  EXPECT_EQ(tModuloCabecera::uneNumeros({3, 1, 2}, ','), "1,2,3");
  EXPECT_EQ(tModuloCabecera::uneNumeros({}, ','), "");
  EXPECT_EQ(tModuloCabecera::uneNumeros({4294967295u}, '+'), "4294967295");
}

TEST(LeeListaNumeros, ReadsPiecesLikeAStreamAndSkipsTheRest) {
  struct Caso {
    const char* texto;
    std::set<unsigned int> numeros;
  } casos[] = {
      {"1+5+5+x+12", {1, 5, 12}},
      {"", {}},
      {"7+", {7}},
      {" 8+9abc+ +10", {8, 9, 10}},
      {"+3", {3}},
      {"99999999999+4", {4}},  // out of range: no number
  };
  // The result is a set, so 5 twice counts once; a piece that starts with digits keeps them
  // ('9abc' gives 9), others are skipped.
  for (const Caso& c : casos) EXPECT_EQ(tModuloCabecera::leeListaNumeros(c.texto, '+'), c.numeros) << c.texto;
  std::set<unsigned int> destino{1};
  // Adds to the set it is given: the 1 already there stays.
  tModuloCabecera::divideEnLineas("2+3", '+', destino);
  EXPECT_EQ(destino, (std::set<unsigned int>{1, 2, 3}));
}

TEST(Tokeniza, AppendsNonEmptyTokens) {
  std::vector<std::string> tokens{"previo"};
  // Appends after what is already there; empty pieces between or around separators give no token.
  tModuloCabecera::tokeniza(",a,,b,", tokens, ",");
  EXPECT_EQ(tokens, (std::vector<std::string>{"previo", "a", "b"}));
  tokens.clear();
  tModuloCabecera::tokeniza("uno dos\ttres", tokens, " \t");
  EXPECT_EQ(tokens, (std::vector<std::string>{"uno", "dos", "tres"}));
  tokens.clear();
  tModuloCabecera::tokeniza(",,,", tokens, ",");
  EXPECT_TRUE(tokens.empty());
}

TEST(FormatValor, UsesTheLibraryFormat) {
  unsigned char buf[8];
  // 1234 with 2 decimals in a width of 6, padded on the left with the blank given.
  tModuloCabecera::formatValor(10, buf, 1234, 6, 2, ' ');
  EXPECT_STREQ(reinterpret_cast<char*>(buf), " 12.34");
}
