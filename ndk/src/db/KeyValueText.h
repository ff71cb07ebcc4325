#pragma once

#include <string>

// The text forms every store writes for typed values, and the lenient rules
// by which the typed getters read them back. Shared by all stores so that a
// record written through one reads the same through another.
namespace pndk {
namespace db {
namespace text {

std::string ToText(const int& value);       // "%d"
std::string ToText(const long long& value); // "%lld"
std::string ToText(const bool& value);      // "1" / "0"
std::string ToText(const float& value);     // "%f" of the value as double

// `text` is what the string getter produced (empty when no record).
// Numbers: base 0 (0x.. hex, 0.. octal), `*out` untouched for empty text.
void ReadText(const std::string& text, int* out);
void ReadText(const std::string& text, long long* out);
void ReadText(const std::string& text, float* out);
// Always written: true only for the exact text "1".
void ReadText(const std::string& text, bool* out);

} // namespace text
} // namespace db
} // namespace pndk
