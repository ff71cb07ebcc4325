#include "KeyValueText.h"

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
    // "%f" of FLT_MAX needs 46 characters; measure rather than guess.
    const double widened = static_cast<double>(value);
    const int length = std::snprintf(nullptr, 0, "%f", widened);
    std::string result(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(&result[0], result.size(), "%f", widened);
    result.resize(result.size() - 1);
    return result;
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
    *out = std::strtof(text.c_str(), nullptr);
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
