// Decodes encoded teletext pages back with the independent decoder of the
// zvbi library (bytes arrive with their bit order reversed).
#pragma once
#include <libzvbi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vtxtest {

struct DecodedRow {
  int magazine = -1;
  int rowCode = -1;
  std::string text;  // 40 characters
};

struct DecodedPage {
  int magazine = -1;
  int rowCode = -1;
  int pageUnits = -1;
  int pageTens = -1;
  std::vector<int> control;  // the six address bytes after the page number
  std::string header;        // 32 characters
  std::vector<DecodedRow> rows;
};

inline int unham(uint8_t b) { return vbi_unham8(vbi_rev8(b)); }
inline int unpar(uint8_t b) { return vbi_unpar8(vbi_rev8(b)); }

// Decodes 42-byte packets; every code error is a test failure.
inline DecodedPage decode(const std::vector<uint8_t>& bytes) {
  DecodedPage page;
  auto ham = [&](size_t i) {
    int v = unham(bytes.at(i));
    EXPECT_GE(v, 0) << "Hamming error at byte " << i;
    return v;
  };
  auto par = [&](size_t i) {
    int v = unpar(bytes.at(i));
    EXPECT_GE(v, 0) << "parity error at byte " << i;
    return static_cast<char>(v);
  };
  if (bytes.size() < 42 || bytes.size() % 42 != 0) {
    ADD_FAILURE() << "length " << bytes.size() << " is not a number of 42-byte packets";
    return page;
  }
  page.magazine = ham(0);
  page.rowCode = ham(1);
  page.pageUnits = ham(2);
  page.pageTens = ham(3);
  for (size_t i = 4; i < 10; ++i) page.control.push_back(ham(i));
  for (size_t i = 10; i < 42; ++i) page.header += par(i);
  for (size_t p = 42; p < bytes.size(); p += 42) {
    DecodedRow row;
    row.magazine = ham(p);
    row.rowCode = ham(p + 1);
    for (size_t i = p + 2; i < p + 42; ++i) row.text += par(i);
    page.rows.push_back(row);
  }
  return page;
}

}  // namespace vtxtest
