#pragma once

#include <string>

// Number text as the "C" locale writes and reads it, whatever locale the
// process or the calling thread has chosen: stored values and settings files
// must read back the same on every device, so a decimal comma must never
// reach them. Nothing here changes any locale.
namespace pndk {
namespace core {
namespace clocale {

// strtod / strtof with "." as the decimal point; same prefixes, same stop
// rules, same range behaviour.
double ToDouble(const char* text);
float ToFloat(const char* text);

// printf "%f" of `value` (six decimals, "." as the decimal point).
std::string FormatFixed(double value);

} // namespace clocale
} // namespace core
} // namespace pndk
