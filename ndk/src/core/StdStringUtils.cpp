#include "pndk/core/StdStringUtils.h"

#include "CLocaleNumbers.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace pndk {
namespace core {

std::string StdStringUtils::Downcase(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

std::string StdStringUtils::Upcase(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

bool StdStringUtils::Replace(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) {
        return false;
    }
    bool replaced = false;
    std::string::size_type position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
        replaced = true;
    }
    return replaced;
}

double StdStringUtils::ToDouble(const std::string& text)
{
    return text.empty() ? 0.0 : clocale::ToDouble(text.c_str());
}

float StdStringUtils::ToFloat(const std::string& text)
{
    if (text.empty()) {
        return 0.0f;
    }
    const double value = clocale::ToDouble(text.c_str());
    // Narrowing a double beyond the float range is undefined; saturate to
    // the infinity the hardware would give.
    if (value > std::numeric_limits<float>::max()) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -std::numeric_limits<float>::max()) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

long long StdStringUtils::ToInt64(const std::string& text)
{
    return text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
}

int StdStringUtils::ToInt32(const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    // Where long is wider than int, a number beyond the int range would be
    // cut to its low bits (4294967296 to 0); saturate as a 32-bit strtol does.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

bool StdStringUtils::ToBool(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    const std::string upper = Upcase(text);
    return upper == "TRUE" || upper == "1" || upper == "YES";
}

std::vector<std::string> StdStringUtils::Split(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    if (text.empty() || delimiter.empty()) {
        return pieces;
    }
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter[0])) {
        pieces.push_back(piece);
    }
    return pieces;
}

} // namespace core
} // namespace pndk
