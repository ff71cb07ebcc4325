#include "KeyValueText.h"

#include "../core/CLocaleNumbers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace pndk {
namespace db {
namespace text {

std::string ToText(const int& value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

std::string ToText(const long long& value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%lld", value);
    return buffer;
}

std::string ToText(const bool& value)
{
    return value ? "1" : "0";
}

std::string ToText(const float& value)
{
    // Written as in the "C" locale: a store file must read back the same
    // whatever locale the writing process had.
    return core::clocale::FormatFixed(static_cast<double>(value));
}

void ReadText(const std::string& text, int* out)
{
    if (!out || text.empty()) {
        return;
    }
    // Saturate like a 32-bit strtol, whatever the width of long here.
    const long value = std::strtol(text.c_str(), nullptr, 0);
    *out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void ReadText(const std::string& text, long long* out)
{
    if (!out || text.empty()) {
        return;
    }
    *out = std::strtoll(text.c_str(), nullptr, 0);
}

void ReadText(const std::string& text, float* out)
{
    if (!out || text.empty()) {
        return;
    }
    *out = core::clocale::ToFloat(text.c_str());
}

void ReadText(const std::string& text, bool* out)
{
    if (!out) {
        return;
    }
    *out = text == "1";
}

} // namespace text
} // namespace db
} // namespace pndk
