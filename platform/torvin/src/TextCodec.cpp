#include "TextCodec.h"

#include <cstddef>
#include <cstdint>

namespace reactNative {
namespace detail {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The surrogate encoded at text[i..i+2], or 0 when there is none.
std::uint32_t surrogateAt(const std::string& text, std::size_t i) {
    if (i + 2 >= text.size()) {
        return 0;
    }
    auto b0 = static_cast<unsigned char>(text[i]);
    auto b1 = static_cast<unsigned char>(text[i + 1]);
    auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || !isContinuation(b2)) {
        return 0;
    }
    return 0xD000u | (static_cast<std::uint32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
}

void appendThreeBytes(std::string& out, std::uint32_t unit) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
}

}  // namespace

std::string scriptToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t high = surrogateAt(text, i);
        if (high >= 0xD800 && high <= 0xDBFF) {
            std::uint32_t low = surrogateAt(text, i + 3);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                std::uint32_t cp = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
                out += static_cast<char>(0xF0 | (cp >> 18));
                out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
                i += 6;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::string utf8ToScript(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 >= 0xF0 && b0 <= 0xF4 && i + 3 < text.size() && isContinuation(text[i + 1]) &&
            isContinuation(text[i + 2]) && isContinuation(text[i + 3])) {
            std::uint32_t cp = (static_cast<std::uint32_t>(b0 & 0x07) << 18) |
                               (static_cast<std::uint32_t>(text[i + 1] & 0x3F) << 12) |
                               (static_cast<std::uint32_t>(text[i + 2] & 0x3F) << 6) |
                               static_cast<std::uint32_t>(text[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                cp -= 0x10000;
                appendThreeBytes(out, 0xD800 + (cp >> 10));
                appendThreeBytes(out, 0xDC00 + (cp & 0x3FF));
                i += 4;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace detail
}  // namespace reactNative
