#include "fetchwell/HeaderLookup.h"

namespace fetchwell {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte by byte, so that neither the locale nor a NUL in a name has a say.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> FindHeader(const std::map<std::string, std::string>& headers, const std::string& name) {
    const auto exact = headers.find(name);
    if (exact != headers.end()) {
        return exact->second;
    }
    for (const auto& header : headers) {
        if (SameName(header.first, name)) {
            return header.second;
        }
    }
    return std::nullopt;
}

}  // namespace fetchwell
