#include "PackedMap.h"

#include <cstdint>
#include <utility>

namespace ftm {

namespace {

// Each text as its length in four bytes, then its bytes: any text, NULs
// included, comes back as it was.
void AppendText(std::string& packed, const std::string& text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) {
        packed.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
    packed += text;
}

std::string TakeText(const std::string& packed, std::size_t& at) {
    std::uint32_t size = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        size |= static_cast<std::uint32_t>(static_cast<unsigned char>(packed[at++])) << shift;
    }
    std::string text = packed.substr(at, size);
    at += size;
    return text;
}

}  // namespace

std::string PackMap(const std::map<std::string, std::string>& entries) {
    std::size_t size = 0;
    for (const auto& entry : entries) {
        size += 8 + entry.first.size() + entry.second.size();
    }
    std::string packed;
    packed.reserve(size);
    for (const auto& entry : entries) {
        AppendText(packed, entry.first);
        AppendText(packed, entry.second);
    }
    return packed;
}

std::map<std::string, std::string> UnpackMap(const std::string& packed) {
    std::map<std::string, std::string> entries;
    std::size_t at = 0;
    while (at < packed.size()) {
        std::string key = TakeText(packed, at);
        std::string value = TakeText(packed, at);
        entries.emplace_hint(entries.end(), std::move(key), std::move(value));
    }
    return entries;
}

}  // namespace ftm
