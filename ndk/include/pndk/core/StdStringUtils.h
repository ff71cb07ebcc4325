#pragma once

#include <string>
#include <vector>

namespace pndk {
namespace core {

// Byte-wise string helpers. The number conversions never report an error:
// they stop at the first character that is not part of a number.
class StdStringUtils {
public:
    static std::string Downcase(const std::string& text);
    static std::string Upcase(const std::string& text);

    // Replaces every occurrence of `from` by `to` in place, resuming after
    // each inserted `to`. An empty `from` or `to` changes nothing.
    static bool Replace(std::string& text, const std::string& from, const std::string& to);

    static double ToDouble(const std::string& text);
    static float ToFloat(const std::string& text);
    static long long ToInt64(const std::string& text);
    static int ToInt32(const std::string& text);

    // True for "TRUE", "1" and "YES" in any case, nothing else.
    static bool ToBool(const std::string& text);

    // Splits on the first character of `delimiter`; a delimiter at the very
    // end adds no final empty piece.
    static std::vector<std::string> Split(const std::string& text, const std::string& delimiter);
};

} // namespace core
} // namespace pndk
