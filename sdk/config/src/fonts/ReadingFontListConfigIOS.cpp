#include "fonts/ReadingFontListConfigIOS.h"

#include "data/EmbeddedTexts.h"

namespace psdk {
namespace presets {

ReadingFontListConfigIOS::ReadingFontListConfigIOS() = default;

ReadingFontListConfigIOS::~ReadingFontListConfigIOS() = default;

FontInfo ReadingFontListConfigIOS::PublisherFontInfo()
{
    static const FontInfo publisher = LoadPublisherFontInfo();
    return publisher;
}

bool ReadingFontListConfigIOS::FallbackToLastUsedFont()
{
    return true;
}

FontListMap ReadingFontListConfigIOS::DownloadableFontLists()
{
    return ParseFontList(FontType::DOWNLOADED, std::string(data::kFontsDownloadableZhJson));
}

FontListMap ReadingFontListConfigIOS::BuiltInFontLists()
{
    static FontListMap cache;
    return CachedBuiltInFontLists(cache, FontType::READER, data::kFontsIosJson);
}

} // namespace presets
} // namespace psdk
