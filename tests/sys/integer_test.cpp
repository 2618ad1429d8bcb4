// The one integer parser: strtoll's reading of a decimal number, with a
// fixed 64-bit width and every overflow found, so that the board and a PC
// read the same value.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sys/integer.h"
#include "sys/setting_number.h"
#include "log_capture.h"

namespace {

using sys::IntegerText;
using sys::parseInteger;
using sys::parseIntegerAs;

// Each case is read in both modes: Prefix takes the leading decimal number and ignores what
// follows, while Whole rejects any trailing text other than spaces. A value beyond 64 bits gives
// nullopt in both modes rather than strtoll's clamped value. "0x10" reads as 0 in Prefix because
// only decimal is read, so the 'x' ends the number.
TEST(ParseInteger, ReadsAsStrtollWithoutItsWidthOrOverflow) {
  struct Case {
    const char* text;
    // Expected results for IntegerText::Prefix and IntegerText::Whole; nullopt means the text is
    // rejected.
    std::optional<int64_t> prefix, whole;
  } cases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"  -17 ", -17, -17},
      {"+8", 8, 8},
      {"007", 7, 7},
      {"12abc", 12, std::nullopt},
      {"1; DROP TABLE modulo", 1, std::nullopt},
      {"1e20", 1, std::nullopt},
      {"3.5", 3, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"0x10", 0, std::nullopt},
      {"2147483648", 2147483648LL, 2147483648LL},  // above a 32-bit long
      {"4294967301", 4294967301LL, 4294967301LL},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"22333723372036854775807", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing text in the output, since one loop runs every case.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInteger(c.text, IntegerText::Prefix), c.prefix);
    EXPECT_EQ(parseInteger(c.text, IntegerText::Whole), c.whole);
  }
}

// Unlike parseInteger, a text without digits yields 0, and an overflow is pinned to the nearest
// bound, as strtol does on a 32-bit long. This holds even for text far past 64 bits.
TEST(ParseInteger, ClampedAsStrtolOnA32BitLong) {
  EXPECT_EQ(sys::clampLeadingInteger("12x", INT32_MIN, INT32_MAX), 12);
  EXPECT_EQ(sys::clampLeadingInteger("abc", INT32_MIN, INT32_MAX), 0);
  EXPECT_EQ(sys::clampLeadingInteger("", INT32_MIN, INT32_MAX), 0);
  // 2147483648 is INT32_MAX + 1, so it is clamped down rather than rejected.
  EXPECT_EQ(sys::clampLeadingInteger("2147483648", INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(sys::clampLeadingInteger(" -2147483649", INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(sys::clampLeadingInteger("99999999999999999999", INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(sys::clampLeadingInteger(" -99999999999999999999", INT32_MIN, INT32_MAX), INT32_MIN);
  // parseLeadingIntegerIn gives nullopt for a number outside [lo, hi] but 0 for text with no
  // number, so an empty read is not treated as out of range.
  EXPECT_EQ(sys::parseLeadingIntegerIn("-5", -5, 5), -5);
  EXPECT_EQ(sys::parseLeadingIntegerIn("6", -5, 5), std::nullopt);
  EXPECT_EQ(sys::parseLeadingIntegerIn("abc", -5, 5), 0);
}

// The text is read at 64 bits and then refused when it does not fit T. 4294967301 is 2^32 + 5,
// which a plain cast to int32_t would turn into 5.
TEST(ParseInteger, NarrowTypesTakeOnlyWhatFits) {
  EXPECT_EQ(parseIntegerAs<int32_t>("2147483647"), INT32_MAX);
  EXPECT_EQ(parseIntegerAs<int32_t>("2147483648"), std::nullopt);
  EXPECT_EQ(parseIntegerAs<int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseIntegerAs<int32_t>("4294967301"), std::nullopt);  // never wraps to 5
  EXPECT_EQ(parseIntegerAs<uint32_t>("4294967295"), UINT32_MAX);
  EXPECT_EQ(parseIntegerAs<uint32_t>("-1"), std::nullopt);
  EXPECT_EQ(parseIntegerAs<uint8_t>("255x", IntegerText::Prefix), 255);
  EXPECT_EQ(parseIntegerAs<uint8_t>("256"), std::nullopt);
}

// Within [-100, 1000] the value is read as strtol would read it: the leading number, or 0 for no
// digits or a null text. Outside the range the fallback 7 is returned and a notice is logged, only
// once per setting, however often the same bad value is read.
TEST(SettingNumber, ReadsInRangeAsStrtolAndTellsABadValueOnce) {
  // Clears notices remembered from earlier tests; otherwise a notice already given would be held
  // back here.
  sys::forgetSettingNotices();
  testsupport::LogCapture log;
  struct Case {
    const char* text;
    int64_t value;
    bool told;
  } cases[] = {
      {"120", 120, false},
      {" -5x", -5, false},
      {"", 0, false},
      {"abc", 0, false},
      {nullptr, 0, false},
      {"1001", 7, true},
      {"-101", 7, true},
      {"99999999999999999999", 7, true},
      {"-99999999999999999999", 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "NULL");
    log.clear();
    EXPECT_EQ(sys::settingNumber("lee", "clave", c.text, -100, 1000, 7), c.value);
    // The repeated read must return the same value but add no second notice.
    EXPECT_EQ(sys::settingNumber("lee", "clave", c.text, -100, 1000, 7), c.value);  // a second pass
    EXPECT_EQ(log.count("Value out of range for clave"), c.told ? 1u : 0u) << log.dump();
    if (c.told) {
      EXPECT_TRUE(log.has(std::string("lee: Value out of range for clave: '") + c.text + "', 7 used"));
    }
  }
  // Back in range and bad again: told again; another setting is told apart.
  log.clear();
  // Reading an in-range value resets the setting, so the following bad value is reported again.
  // The notice for "otra" is kept apart from the one for "clave".
  sys::settingNumber("lee", "clave", "1", -100, 1000, 7);
  sys::settingNumber("lee", "clave", "1001", -100, 1000, 7);
  sys::settingNumber("lee", "otra", "1001", -100, 1000, 7);
  EXPECT_EQ(log.count("Value out of range for clave"), 1u);
  EXPECT_EQ(log.count("Value out of range for otra"), 1u);
}

// Cells of many rows: each bad text told once, however the rows alternate.
TEST(SettingNumber, CellsTellEachBadTextOnce) {
  sys::forgetSettingNotices();
  testsupport::LogCapture log;
  // Three passes over five texts, two of them outside the 32-bit range, interleaved with good
  // texts. The expected count of 2 shows each bad text is reported once, not once per pass.
  for (int pasada = 0; pasada < 3; ++pasada)
    for (const char* t : std::initializer_list<const char*>{"5", "99999999999999999999", "7", "-3000000000", nullptr})
      sys::cellNumber("doCheck", "modulo.alarmas", t, INT32_MIN, INT32_MAX, 0);
  EXPECT_EQ(log.count("Value out of range in modulo.alarmas"), 2u) << log.dump();
  EXPECT_TRUE(log.has("doCheck: Value out of range in modulo.alarmas: '-3000000000', 0 used"));
  // A text already reported still returns the fallback given in this call (9), not the one logged
  // earlier (0).
  EXPECT_EQ(sys::cellNumber("doCheck", "modulo.alarmas", "-3000000000", INT32_MIN, INT32_MAX, 9), 9);
  // Text with no digits reads as 0, not as the fallback.
  EXPECT_EQ(sys::cellNumber("doCheck", "modulo.alarmas", "abc", INT32_MIN, INT32_MAX, 9), 0);
}

}  // namespace
