#include "fonts/ReadingFontListConfig.h"

#include "FontLanguages.h"
#include "data/EmbeddedTexts.h"

#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonValue.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace psdk {
namespace presets {
namespace {

using pndk::format::JsonArray;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

constexpr uint32_t kFontIdSeed = 0xc70f6907u;

// File sizes such as "17.2MB" are written with a decimal point; a process
// that chose a decimal-comma locale must still read 17.2, not 17.
locale_t CLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// std::stof with "." as the decimal point: the same prefix rule and the same
// failures.
float StofCLocale(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const int saved_errno = errno;
    errno = 0;
    const float value = ::strtof_l(begin, &end, CLocale());
    const int conversion_errno = errno;
    errno = saved_errno;
    if (end == begin) {
        throw std::invalid_argument("stof");
    }
    if (conversion_errno == ERANGE) {
        throw std::out_of_range("stof");
    }
    return value;
}

FontInfo FirstFontOfGroup(const FontListMap& lists, const std::string& group)
{
    const auto found = lists.find(group);
    if (found == lists.end() || found->second.empty()) {
        return DefaultFontInfo();
    }
    return found->second.front();
}

} // namespace

const FontInfo& DefaultFontInfo()
{
    static const FontInfo info;
    return info;
}

uint32_t MurmurHash2(const void* data, std::size_t size, uint32_t seed)
{
    // Every step is on uint32_t, and blocks are put together from unsigned
    // bytes, so that ids stay the same on any word size and byte order: a
    // preset stores them.
    constexpr uint32_t m = 0x5bd1e995u;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint32_t h = seed ^ static_cast<uint32_t>(size);
    while (size >= 4) {
        uint32_t k = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                     (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        bytes += 4;
        size -= 4;
    }
    switch (size) {
    case 3:
        h ^= static_cast<uint32_t>(bytes[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= static_cast<uint32_t>(bytes[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= static_cast<uint32_t>(bytes[0]);
        h *= m;
        break;
    default:
        break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

ReadingFontListConfig::~ReadingFontListConfig() = default;

FontListMap ReadingFontListConfig::ReadingFontLists(bool /*reload*/)
{
    FontListMap result = BuiltInFontLists();
    const FontListMap extra = DownloadableFontLists();
    for (const auto& [language, fonts] : extra) {
        const std::string key = NormalizeFontLanguage(language);
        const auto found = result.find(key);
        if (found != result.end()) {
            found->second.insert(found->second.end(), fonts.begin(), fonts.end());
        } else {
            // Kept under its own name, so a language without built-in fonts
            // (such as "hi" on the e-paper device) keeps its own list.
            result.emplace(language, fonts);
        }
    }
    return result;
}

FontListMap ReadingFontListConfig::UserFontLists(bool /*reload*/)
{
    return FontListMap();
}

FontInfo ReadingFontListConfig::PublisherFontInfo()
{
    return DefaultFontInfo();
}

FontInfo ReadingFontListConfig::SolenBoldFontInfo()
{
    return DefaultFontInfo();
}

bool ReadingFontListConfig::FallbackToLastUsedFont()
{
    return false;
}

std::vector<std::string> ReadingFontListConfig::DownloadableFontLanguages()
{
    return std::vector<std::string>();
}

bool ReadingFontListConfig::IsBuiltInFontLanguage(const std::string& language)
{
    const std::vector<std::string> downloadable = DownloadableFontLanguages();
    return std::find(downloadable.begin(), downloadable.end(), language) == downloadable.end();
}

FontListMap ReadingFontListConfig::ParseFontList(FontType type, const std::string& text)
{
    FontListMap result;
    const JsonObject document(text);
    if (!document.Has("Root")) {
        return result;
    }
    const JsonValue root = document.Get("Root");
    if (!root.IsArray()) {
        return result;
    }
    const JsonArray groups = root.InspectArray();
    for (int g = 0; g < groups.Size(); ++g) {
        const JsonObject group = groups.At(g).InspectObject();
        const std::string group_name = ReadStringField(group, "Font Group");
        const JsonValue fonts_value = group.Get("Fonts");
        if (!fonts_value.IsArray()) {
            continue;
        }
        const JsonArray fonts = fonts_value.InspectArray();
        for (int f = 0; f < fonts.Size(); ++f) {
            const JsonValue font_value = fonts.At(f);
            if (!font_value.IsObject()) {
                continue;
            }
            const JsonObject font = font_value.InspectObject();
            FontInfo info;
            info.display_name = ReadStringField(font, "DisplayName");
            info.family_name = ReadStringField(font, "FontFamily");
            info.bold_font_family = ReadStringField(font, "BoldFontFamily");
            info.resource_name = ReadStringField(font, "ResourceName");
            info.bitmap_path = ReadStringField(font, "FontImageName");
            info.is_default = ReadBoolField(font, "IsDefault");
            FontFace face;
            face.path = ReadStringField(font, "FontFileName");
            face.font_size = ReadFloatField(font, "FontFileSize");
            info.font_faces.push_back(face);
            info.font_type = type;
            info.font_id = FontIdForFamily(info.family_name, type);
            result[group_name].push_back(std::move(info));
        }
    }
    return result;
}

int64_t ReadingFontListConfig::FontIdForFamily(const std::string& family, FontType type)
{
    const std::string text = family + (type == FontType::DOWNLOADED ? ".Downloadable" : ".Reading");
    return static_cast<int64_t>(MurmurHash2(text.data(), text.size(), kFontIdSeed));
}

std::string ReadingFontListConfig::ReadStringField(const JsonObject& object, const std::string& key)
{
    if (!object.Has(key)) {
        return std::string();
    }
    const JsonValue member = object.Get(key);
    return member.IsString() ? member.ToString() : std::string();
}

bool ReadingFontListConfig::ReadBoolField(const JsonObject& object, const std::string& key)
{
    if (!object.Has(key)) {
        return false;
    }
    const JsonValue member = object.Get(key);
    return member.IsBoolean() && member.ToBoolean();
}

float ReadingFontListConfig::ReadFloatField(const JsonObject& object, const std::string& key)
{
    const std::string text = ReadStringField(object, key);
    if (text.empty()) {
        return 0.0f;
    }
    return StofCLocale(text);
}

int64_t ReadingFontListConfig::ReadInt64Field(const JsonObject& object, const std::string& key)
{
    const std::string text = ReadStringField(object, key);
    if (text.empty()) {
        return 0;
    }
    return static_cast<int64_t>(std::stoll(text, nullptr, 10));
}

FontInfo ReadingFontListConfig::LoadPublisherFontInfo()
{
    return FirstFontOfGroup(ParseFontList(FontType::PUBLISHER, std::string(data::kFontsExtraJson)), "PUBLISHER");
}

FontInfo ReadingFontListConfig::LoadSolenBoldFontInfo()
{
    return FirstFontOfGroup(ParseFontList(FontType::SYSTEM, std::string(data::kFontsExtraJson)), "SOLEN_BOLD");
}

FontListMap ReadingFontListConfig::CachedBuiltInFontLists(FontListMap& cache, FontType type, std::string_view text)
{
    if (cache.empty()) {
        cache = ParseFontList(type, std::string(text));
    }
    return cache;
}

} // namespace presets
} // namespace psdk
