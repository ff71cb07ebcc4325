#include "fonts/ReadingFontListConfigAndroid.h"

#include "data/EmbeddedTexts.h"

namespace psdk {
namespace presets {

ReadingFontListConfigAndroid::ReadingFontListConfigAndroid(int device_type) : device_type_(device_type) {}

ReadingFontListConfigAndroid::~ReadingFontListConfigAndroid() = default;

FontListMap ReadingFontListConfigAndroid::DownloadableFontLists()
{
    return ParseFontList(FontType::DOWNLOADED, std::string(data::kFontsDownloadableZhJson));
}

FontListMap ReadingFontListConfigAndroid::BuiltInFontLists()
{
    if (device_type_ == 2) {
        static FontListMap cache;
        return CachedBuiltInFontLists(cache, FontType::READER, data::kFontsAndroid2Json);
    }
    static FontListMap cache;
    return CachedBuiltInFontLists(cache, FontType::READER, data::kFontsAndroid1Json);
}

} // namespace presets
} // namespace psdk
