#include "fonts/ReadingFontListConfigEink.h"

#include "AaSettingsConfigurationImpl.h"

#include "core/DevicePath.h"
#include "data/EmbeddedTexts.h"
#include "testing/Seams.h"

#include "pndk/core/Logger.h"
#include "pndk/core/StdStringUtils.h"
#include "pndk/format/JsonArray.h"
#include "pndk/format/JsonObject.h"
#include "pndk/format/JsonValue.h"
#include "pndk/fs/FileHandle.h"
#include "pndk/unicode/LanguageUtils.h"

#include <ios>
#include <stdexcept>

namespace psdk {
namespace presets {

const char kFontPropertiesPath[] = "/var/local/system/font.properties";
const char kUserFontListPath[] = "/var/local/font/userfonts/userFontsConfig.json";

namespace {

using pndk::core::Logger;
using pndk::core::StdStringUtils;
using pndk::format::JsonArray;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

constexpr const char* kTag = "ReadingFontListConfigEink";
constexpr int kError = 2;
constexpr int kWarn = 3;

// The font scanner writes a few kilobytes and the properties file is a
// few lines per language; anything far larger is not a font list and must
// not be pulled into the menu's memory.
constexpr pndk::fs::FileSize kMaxFontFileBytes = 1024 * 1024;

// The properties reader keeps lines of up to 255 characters; a longer line
// ends the file.
constexpr std::streamsize kPropertiesLineBuffer = 256;

// The caches of the two files, shared by every e-paper provider.
struct EinkFileCaches {
    FontListMap downloadable;
    std::string last_properties_path;
    pndk::fs::FileTime last_properties_time = 0;
    FontListMap user;
    bool user_fonts_loaded = false;
};

EinkFileCaches& Caches()
{
    static EinkFileCaches caches;
    return caches;
}

std::string PropertyOrEmpty(const std::map<std::string, std::string>& properties, const std::string& key)
{
    const auto found = properties.find(key);
    return found == properties.end() ? std::string() : found->second;
}

// One family of the user font list; throws std::invalid_argument or
// std::out_of_range for a number member that is no number.
FontInfo UserFontFamily(const JsonObject& family)
{
    using Config = ReadingFontListConfig;
    FontInfo info;
    info.font_id = Config::ReadInt64Field(family, "hash");
    info.display_name = Config::ReadStringField(family, "display_name");
    info.family_name = Config::ReadStringField(family, "family_name");
    info.bold_font_family = Config::ReadStringField(family, "bold_font_family");
    info.bitmap_path = Config::ReadStringField(family, "bitmap_path");
    info.bitmap_path_aa_menu = Config::ReadStringField(family, "bitmap_path_aa_menu");
    info.is_default = Config::ReadBoolField(family, "is_default");
    const float size = Config::ReadFloatField(family, "font_size");
    const JsonValue fonts_value = family.Get("fonts");
    if (fonts_value.IsArray()) {
        const JsonArray fonts = fonts_value.InspectArray();
        for (int i = 0; i < fonts.Size(); ++i) {
            const JsonValue font_value = fonts.At(i);
            if (!font_value.IsObject()) {
                continue;
            }
            const JsonObject font = font_value.InspectObject();
            FontFace face;
            face.hash = Config::ReadInt64Field(font, "hash");
            // The scanner writes the weight as a 64-bit number; the face keeps
            // its low 32 bits.
            face.weight = static_cast<int32_t>(static_cast<uint32_t>(Config::ReadInt64Field(font, "weight")));
            face.slant = Config::ReadStringField(font, "slant");
            face.path = Config::ReadStringField(font, "path");
            face.font_size = size;
            info.font_faces.push_back(std::move(face));
        }
    }
    info.font_type = FontType::SIDELOADED;
    return info;
}

} // namespace

ReadingFontListConfigEink::ReadingFontListConfigEink() = default;

ReadingFontListConfigEink::~ReadingFontListConfigEink() = default;

FontListMap ReadingFontListConfigEink::UserFontLists(bool reload)
{
    return LoadUserFontLists(reload, core::DevicePath(kUserFontListPath));
}

FontInfo ReadingFontListConfigEink::PublisherFontInfo()
{
    static const FontInfo publisher = LoadPublisherFontInfo();
    return publisher;
}

FontInfo ReadingFontListConfigEink::SolenBoldFontInfo()
{
    static const FontInfo solen_bold = LoadSolenBoldFontInfo();
    return solen_bold;
}

bool ReadingFontListConfigEink::FallbackToLastUsedFont()
{
    return true;
}

std::vector<std::string> ReadingFontListConfigEink::DownloadableFontLanguages()
{
    return {"hi", "mr", "gu", "ta", "ml"};
}

FontListMap ReadingFontListConfigEink::DownloadableFontLists()
{
    return LoadDownloadableFontLists(core::DevicePath(kFontPropertiesPath));
}

FontListMap ReadingFontListConfigEink::BuiltInFontLists()
{
    static FontListMap cache;
    return CachedBuiltInFontLists(cache, FontType::SYSTEM, data::kFontsEinkJson);
}

FontListMap ReadingFontListConfigEink::LoadUserFontLists(bool reload, const std::string& path)
{
    EinkFileCaches& caches = Caches();
    if (!reload && caches.user_fonts_loaded) {
        return caches.user;
    }
    caches.user_fonts_loaded = true;
    const pndk::fs::FileHandle file(path);
    if (!file.Exists()) {
        Logger::Log(kWarn, kTag, "User font list file does not exist");
        caches.user_fonts_loaded = false;
        caches.user.clear();
        return FontListMap();
    }
    if (!file.IsFile()) {
        // Opening a pipe or a device would wait for a writer that may never
        // come; handled as a failed read, the fonts known so far stay.
        Logger::Log(kError, kTag, "User font list \"%s\" is not a regular file", path.c_str());
        return caches.user;
    }
    const pndk::fs::FileSize size = file.Size();
    if (size > kMaxFontFileBytes) {
        // Handled as a failed read: the fonts known so far stay.
        Logger::Log(kError, kTag, "User font list file too large");
        return caches.user;
    }
    const std::unique_ptr<std::ifstream> stream = file.CreateInputStream(std::ios::in | std::ios::binary);
    if (!stream || !*stream) {
        return caches.user;
    }
    std::string text(size, '\0');
    stream->read(&text[0], static_cast<std::streamsize>(size));
    if (stream->fail() || stream->gcount() != static_cast<std::streamsize>(size)) {
        return caches.user;
    }
    caches.user = ParseUserFontList(text);
    return caches.user;
}

FontListMap ReadingFontListConfigEink::LoadDownloadableFontLists(const std::string& path)
{
    EinkFileCaches& caches = Caches();
    const pndk::fs::FileHandle file(path);
    if (!file.Exists()) {
        Logger::Log(kWarn, kTag, "Downloadable font list file not available at path \"%s\"", path.c_str());
        caches.downloadable.clear();
        return FontListMap();
    }
    // As for the user font list: neither a pipe nor a huge file is read,
    // and the fonts known so far stay.
    if (!file.IsFile()) {
        Logger::Log(kError, kTag, "Downloadable font list \"%s\" is not a regular file", path.c_str());
        return caches.downloadable;
    }
    if (file.Size() > kMaxFontFileBytes) {
        Logger::Log(kError, kTag, "Downloadable font list \"%s\" is too large", path.c_str());
        return caches.downloadable;
    }
    // Whole seconds: a rewrite within the second of the last read is not
    // seen until the file changes again.
    const pndk::fs::FileTime modified = file.ModificationTime();
    if (path == caches.last_properties_path && modified == caches.last_properties_time) {
        return caches.downloadable;
    }
    caches.last_properties_path = path;
    caches.last_properties_time = modified;

    std::map<std::string, std::string> properties;
    const std::unique_ptr<std::ifstream> stream = file.CreateInputStream(std::ios::in);
    if (stream) {
        char line[kPropertiesLineBuffer];
        // getline fails on a line that does not fit, which ends the read
        // there; the lines before it count.
        while (stream->getline(line, kPropertiesLineBuffer)) {
            std::streamsize length = stream->gcount();
            if (!stream->eof()) {
                --length; // the "\n" was taken but not stored
            }
            ParsePropertiesLine(std::string(line, static_cast<std::size_t>(length)), properties);
        }
    }
    caches.downloadable = DownloadableFontListsFromProperties(properties);
    return caches.downloadable;
}

void ReadingFontListConfigEink::ParsePropertiesLine(const std::string& line,
                                                    std::map<std::string, std::string>& properties)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals + 1 == line.size()) {
        return;
    }
    const std::size_t value_end = line.find('=', equals + 1);
    const std::string key = line.substr(0, equals);
    const std::string value =
        line.substr(equals + 1, value_end == std::string::npos ? std::string::npos : value_end - equals - 1);
    properties.emplace(key, value); // an existing key stays
}

FontListMap ReadingFontListConfigEink::DownloadableFontListsFromProperties(
    const std::map<std::string, std::string>& properties)
{
    FontListMap result;
    const auto languages = properties.find("languages");
    if (languages == properties.end()) {
        Logger::Log(kWarn, kTag, "Downloadable font list file has no language key");
        return result;
    }
    for (const std::string& language : StdStringUtils::Split(languages->second, ",")) {
        const auto default_font = properties.find("default." + language);
        std::vector<FontInfo> fonts;
        for (const std::string& token : StdStringUtils::Split(PropertyOrEmpty(properties, "fonts." + language), ",")) {
            std::string raw = PropertyOrEmpty(properties, "font." + token + ".display");
            FontInfo info;
            // The id covers the display text as stored, escapes and all.
            info.font_id = FontIdForFamily(raw, FontType::DOWNLOADED);
            info.display_name = pndk::unicode::LanguageUtils::UnescapeUnicodeString(raw);
            info.family_name = token;
            info.is_default = default_font != properties.end() && default_font->second == token;
            info.font_type = FontType::DOWNLOADED;
            fonts.push_back(std::move(info));
        }
        result.emplace(StdStringUtils::Downcase(language), std::move(fonts)); // the first token wins
    }
    return result;
}

FontListMap ReadingFontListConfigEink::ParseUserFontList(const std::string& text)
{
    FontListMap result;
    if (text.empty()) {
        Logger::Log(kError, kTag, "User font list file content is empty");
        return result;
    }
    const JsonObject document(text);
    const JsonValue families_value = document.Get("families");
    if (!families_value.IsArray()) {
        return result;
    }
    const JsonArray families = families_value.InspectArray();
    for (int i = 0; i < families.Size(); ++i) {
        const JsonObject family = families.At(i).InspectObject();
        std::vector<std::string> languages;
        const JsonValue languages_value = family.Get("languages");
        if (languages_value.IsArray()) {
            const JsonArray list = languages_value.InspectArray();
            for (int l = 0; l < list.Size(); ++l) {
                languages.push_back(list.At(l).ToString());
            }
        }
        if (languages.empty()) {
            Logger::Log(kError, kTag, "User font list has no languages key");
            continue;
        }
        FontInfo info;
        try {
            info = UserFontFamily(family);
        } catch (const std::invalid_argument&) {
            // The file comes from the device's scanner: one bad family must
            // not cost the reader the others, nor the menu its presets.
            Logger::Log(kError, kTag, "User font list family has an invalid number, skipped");
            continue;
        } catch (const std::out_of_range&) {
            Logger::Log(kError, kTag, "User font list family has an invalid number, skipped");
            continue;
        }
        for (const std::string& language : languages) {
            result[language].push_back(info);
        }
    }
    return result;
}

} // namespace presets

namespace testing {

void ResetProcessCaches()
{
    presets::Caches() = presets::EinkFileCaches();
    presets::ResetDefaultFontFamilies();
}

} // namespace testing
} // namespace psdk
