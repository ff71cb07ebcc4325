#pragma once

#include "AaSettingsConfigurationImpl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Rule books over small configuration texts written in the test.
namespace psdk {
namespace presets {

inline DeviceContext EinkDevice(int32_t dpi = 300) { return DeviceContext{3, dpi, 1.0f}; }
inline DeviceContext IosDevice() { return DeviceContext{4, 264, 2.0f}; }

inline BookContext Book(int32_t format, int32_t content, const std::string& language, int32_t flags = 0)
{
    BookContext book;
    book.book_format_type = format;
    book.book_content_type = content;
    book.book_language = language;
    book.book_flags = flags;
    return book;
}

// A reflowable ZV book in English.
inline BookContext EnglishBook(int32_t flags = 0) { return Book(1, 11, "en", flags); }

inline ViewContext View(int32_t width, int32_t height, int32_t orientation)
{
    return ViewContext{width, height, orientation};
}

inline ViewContext PortraitView() { return View(1264, 1680, 1); }

inline std::unique_ptr<AaSettingsConfigurationImpl> RuleBook(const std::string& text,
                                                             const DeviceContext& device = EinkDevice(),
                                                             const BookContext& book = EnglishBook(),
                                                             const ViewContext& view = PortraitView())
{
    return std::make_unique<AaSettingsConfigurationImpl>(nullptr, device, book, view, text);
}

// A text holding one setting whose only variant "A" is `variant`.
inline std::string OneSetting(const std::string& setting, const std::string& variant)
{
    return "{\"" + setting + "\": {\"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " + variant + "}}}";
}

// How many settings the log shows resolved.
inline int ResolvedCount(const std::string& log)
{
    static const std::string kLine = "ParseConfiguration() - Parsed ";
    int count = 0;
    for (std::size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + kLine.size())) {
        ++count;
    }
    return count;
}

} // namespace presets
} // namespace psdk
