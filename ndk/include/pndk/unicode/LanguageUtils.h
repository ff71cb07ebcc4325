#pragma once

#include <string>
#include <vector>

namespace pndk {
namespace unicode {

class LanguageUtils {
public:
    // Sorts in place in the collation order of `locale`; false, leaving the
    // list as it was, when no collator can be made for it.
    static bool StringSort(std::vector<std::string>& strings, const std::string& locale);
    // Decodes backslash escapes (\uXXXX, \UXXXXXXXX, \n, ...) into UTF-8;
    // a malformed escape gives the input back unchanged.
    static std::string UnescapeUnicodeString(std::string& text);
};

} // namespace unicode
} // namespace pndk
