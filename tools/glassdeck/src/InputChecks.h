#pragma once

#include <string>

namespace glassdeck {

// Checks of what arrives from the browser. All are pure functions and
// thread-safe.

// Reads a tap coordinate: an optional "-", one or more decimal digits and
// optionally "." with one or more digits, whose fraction is cut. Returns
// false, leaving *value unchanged, for anything else (empty, spaces, signs
// other than a leading "-", exponents) and for values outside the int range.
bool parseCoordinate(const char* text, int* value);

// Whether `given` equals `expected`. Every byte of `given` is looked at,
// whatever the lengths, so the time taken does not tell where the texts
// first differ. Null counts as the empty text.
bool passwordMatches(const char* given, const char* expected);

// `value` with every control character (below 0x20, and 0x7f) replaced by
// "?", for printing a browser's text on the console.
std::string printableText(const char* value);

}  // namespace glassdeck
