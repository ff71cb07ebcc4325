#include "pndk/unicode/LanguageUtils.h"

#include <unicode/unistr.h>

#include <algorithm>

#include "pndk/core/Logger.h"
#include "pndk/unicode/ICUStringComparer.h"

namespace pndk {
namespace unicode {
namespace {

constexpr const char* kTag = "UnescapeUnicodeString";
constexpr int kWarn = 3;
constexpr int kDebug = 5;

} // namespace

bool LanguageUtils::StringSort(std::vector<std::string>& strings, const std::string& locale)
{
    if (strings.empty())
        return true;
    const ICUStringComparer comparer(locale);
    if (!comparer.HasCollator())
        return false;
    std::sort(strings.begin(), strings.end(),
              [&comparer](const std::string& a, const std::string& b) { return comparer.Compare(a, b); });
    return true;
}

std::string LanguageUtils::UnescapeUnicodeString(std::string& text)
{
    if (text.empty()) {
        core::Logger::Log(kWarn, kTag, "Empty String...");
        return text;
    }
    const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(text).unescape();
    if (decoded.isEmpty()) {
        core::Logger::Log(kWarn, kTag, "UnicodeString unescape returned empty buffer for input[%s]", text.c_str());
        return text;
    }
    std::string output;
    decoded.toUTF8String(output);
    core::Logger::Log(kDebug, kTag, "Input[%s] -> [%s]Output", text.c_str(), output.c_str());
    return output;
}

} // namespace unicode
} // namespace pndk
