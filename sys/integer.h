// Decimal integers read from text: database values, module answers, files.
//
// One parser for every number the system reads from text, so that the board
// (32-bit `long`) and a PC read the same value: the width is always 64 bits
// and every overflow is detected instead of wrapping or saturating to a
// width that differs between machines.
//
// The text is read as strtoll reads it in base 10: leading blanks, an
// optional sign, then digits. `Whole` also refuses anything after the digits
// but trailing blanks ("1abc", "1; DROP", "1e20" are not integers); `Prefix`
// stops at the first character that is not a digit ("12abc" reads 12).
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace sys {

enum class IntegerText { Whole, Prefix };

// The value, or nothing when the text holds no digit or the value does not
// fit int64_t.
inline std::optional<int64_t> parseInteger(std::string_view text, IntegerText mode = IntegerText::Prefix) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  // Accumulated as a negative number: its range holds INT64_MIN.
  int64_t value = 0;
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (i == first) return std::nullopt;
  if (mode == IntegerText::Whole) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i != text.size()) return std::nullopt;
  }
  if (!negative) {
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  return value;
}

// A number read as strtol reads a leading number: text without digits reads
// 0, as strtol gives it; a value beyond int64_t reads nothing (strtol would
// saturate at a width that differs between the board and a PC).
inline std::optional<int64_t> parseLeadingInteger(std::string_view text) {
  const std::optional<int64_t> v = parseInteger(text, IntegerText::Prefix);
  if (v) return v;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] >= '0' && text[i] <= '9') return std::nullopt;  // too large
  return 0;
}

// A number read as strtol reads a leading number ('' and text without
// digits read 0) that its user needs within [lowest, highest]: the value, or
// nothing when it lies outside, also beyond int64_t.
inline std::optional<int64_t> parseLeadingIntegerIn(std::string_view text, int64_t lowest, int64_t highest) {
  const std::optional<int64_t> v = parseLeadingInteger(text);
  if (!v || *v < lowest || *v > highest) return std::nullopt;
  return v;
}

// A leading number as strtol reads it, held at the nearer end of
// [lowest, highest] when it lies outside, also beyond int64_t (with
// INT32_MIN and INT32_MAX it reads as strtol on the board's 32-bit long).
inline int64_t clampLeadingInteger(std::string_view text, int64_t lowest, int64_t highest) {
  const std::optional<int64_t> v = parseLeadingInteger(text);
  if (!v) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    return i < text.size() && text[i] == '-' ? lowest : highest;
  }
  return *v < lowest ? lowest : *v > highest ? highest : *v;
}

// The value when it also fits T (int32_t, uint32_t, ...), else nothing.
template <class T>
std::optional<T> parseIntegerAs(std::string_view text, IntegerText mode = IntegerText::Prefix) {
  const std::optional<int64_t> v = parseInteger(text, mode);
  if (!v) return std::nullopt;
  if constexpr (std::numeric_limits<T>::is_signed) {
    if (*v < int64_t(std::numeric_limits<T>::min()) || *v > int64_t(std::numeric_limits<T>::max()))
      return std::nullopt;
  } else {
    if (*v < 0 || uint64_t(*v) > uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
  }
  return T(*v);
}

}  // namespace sys
