#include "CLocaleNumbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace pndk {
namespace core {
namespace clocale {
namespace {

// One "C" locale object for the life of the process; newlocale of "C"
// cannot depend on installed locale files.
locale_t CLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

double ToDouble(const char* text)
{
    return ::strtod_l(text, nullptr, CLocale());
}

float ToFloat(const char* text)
{
    return ::strtof_l(text, nullptr, CLocale());
}

std::string FormatFixed(double value)
{
    // to_chars with a precision writes what printf does in the "C" locale;
    // 400 characters hold "%f" of any finite double.
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) {
        return std::string();
    }
    return std::string(buffer, result.ptr);
}

} // namespace clocale
} // namespace core
} // namespace pndk
