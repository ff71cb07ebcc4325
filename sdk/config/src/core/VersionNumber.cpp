#include "core/VersionNumber.h"

#include "pndk/core/StdStringUtils.h"

#include <locale>
#include <sstream>
#include <vector>

namespace psdk {
namespace core {

VersionNumber::VersionNumber(int32_t major, int32_t minor, int32_t patch, int32_t tweak)
    : major(major), minor(minor), patch(patch), tweak(tweak)
{
}

VersionNumber::VersionNumber(const std::string& text)
{
    Parse(text);
}

void VersionNumber::Parse(const std::string& text)
{
    if (text.empty()) {
        return;
    }
    const std::vector<std::string> pieces = pndk::core::StdStringUtils::Split(text, ".");
    int32_t* const fields[] = {&major, &minor, &patch, &tweak};
    for (std::size_t i = 0; i < pieces.size() && i < 4; ++i) {
        *fields[i] = pndk::core::StdStringUtils::ToInt32(pieces[i]);
    }
}

std::string VersionNumber::ToString() const
{
    std::ostringstream stream;
    // A program that installs a global C++ locale must not get "2.019".
    stream.imbue(std::locale::classic());
    stream << major << '.' << minor << '.' << patch << '.' << tweak;
    return stream.str();
}

bool VersionNumber::IsZero() const
{
    return *this == VersionNumber();
}

bool VersionNumber::operator==(const VersionNumber& other) const
{
    return major == other.major && minor == other.minor && patch == other.patch && tweak == other.tweak;
}

bool VersionNumber::operator!=(const VersionNumber& other) const
{
    return !(*this == other);
}

bool VersionNumber::operator>(const VersionNumber& other) const
{
    if (major != other.major) {
        return major > other.major;
    }
    if (minor != other.minor) {
        return minor > other.minor;
    }
    if (patch != other.patch) {
        return patch > other.patch;
    }
    return tweak > other.tweak;
}

bool VersionNumber::operator>=(const VersionNumber& other) const
{
    return *this == other || *this > other;
}

bool VersionNumber::operator<(const VersionNumber& other) const
{
    return *this != other && !(*this > other);
}

bool VersionNumber::operator<=(const VersionNumber& other) const
{
    return *this == other || *this < other;
}

std::ostream& operator<<(std::ostream& stream, const VersionNumber& version)
{
    return stream << version.ToString();
}

} // namespace core
} // namespace psdk
