#include "InputChecks.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace glassdeck {

bool parseCoordinate(const char* text, int* value) {
  if (!text) return false;
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return false;
  // The magnitude is bounded as it grows, so a long run of digits cannot
  // overflow the accumulator.
  const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) return false;
  }
  if (*p == '.') {
    ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (*p != '\0') return false;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

bool passwordMatches(const char* given, const char* expected) {
  if (!given) given = "";
  if (!expected) expected = "";
  const size_t givenLength = std::strlen(given);
  const size_t expectedLength = std::strlen(expected);
  // Every byte of `given` is compared, against the expected byte at the same
  // place or against 0 past its end, and the length difference is folded
  // into the same accumulator: no early exit tells where the texts part.
  volatile unsigned char difference = givenLength == expectedLength ? 0 : 1;
  for (size_t i = 0; i < givenLength; ++i) {
    const unsigned char want = i < expectedLength ? static_cast<unsigned char>(expected[i]) : 0;
    difference = difference | (static_cast<unsigned char>(given[i]) ^ want);
  }
  return difference == 0 && givenLength == expectedLength;
}

std::string printableText(const char* value) {
  std::string result = value ? value : "";
  for (char& c : result) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return result;
}

}  // namespace glassdeck
