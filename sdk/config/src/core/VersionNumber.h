#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace psdk {
namespace core {

// A four-part version such as 2019.10.30.1. The zero version 0.0.0.0 stands
// for a version that was never recorded. Plain value; any thread.
class VersionNumber {
public:
    VersionNumber() = default;
    VersionNumber(int32_t major, int32_t minor, int32_t patch, int32_t tweak);
    // 0.0.0.0, then Parse(text).
    explicit VersionNumber(const std::string& text);

    // Overwrites the leading numbers from "a.b.c.d": an empty text changes
    // nothing; a piece that is no number gives 0; numbers without a piece
    // keep their value; pieces after the fourth are ignored.
    void Parse(const std::string& text);

    // The four numbers joined by ".", whatever the process locale.
    std::string ToString() const;

    bool IsZero() const;

    bool operator==(const VersionNumber& other) const;
    bool operator!=(const VersionNumber& other) const;
    // Ordered as the tuple (major, minor, patch, tweak) of signed numbers.
    bool operator>(const VersionNumber& other) const;
    bool operator>=(const VersionNumber& other) const;
    bool operator<(const VersionNumber& other) const;
    bool operator<=(const VersionNumber& other) const;

    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t tweak = 0;
};

std::ostream& operator<<(std::ostream& stream, const VersionNumber& version);

} // namespace core
} // namespace psdk
