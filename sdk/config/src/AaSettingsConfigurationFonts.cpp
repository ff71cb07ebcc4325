// The fonts the rule book offers for the open book, in the order of the
// book language's collation, and the font-id lookups of the reading preset.
#include "AaSettingsConfigurationImpl.h"

#include "EnumNames.h"
#include "FontLanguages.h"
#include "fonts/FontManagerImpl.h"

#include "pndk/core/Logger.h"
#include "pndk/unicode/ICUStringComparer.h"

#include <algorithm>
#include <map>

namespace psdk {
namespace presets {
namespace {

using pndk::core::Logger;
using pndk::format::JsonObject;
using pndk::format::JsonValue;

constexpr const char* kTag = "AaSettingsConfigurationImpl";
constexpr const char* kSortTag = "AaSettingsConfigurationImpl::SortFontList()";
constexpr const char* kFontTag = "Font";
constexpr const char* kPublisherFontTag = "PublisherFont";
constexpr int kWarn = 3;
constexpr int kInfo = 4;

constexpr int32_t kZv = 1;
constexpr int32_t kQl8 = 2;
constexpr int32_t kTarn7 = 3;
constexpr int32_t kPublisherFontFlag = 0x01;

// The family the maker's bold face stands in for.
constexpr const char kSolenFamily[] = "zentro solen";

// The first family read per preset type, for the life of the process: a
// preset type keeps its default font family however the books change.
std::map<BuiltInType, std::string>& DefaultFamilies()
{
    static std::map<BuiltInType, std::string> families;
    return families;
}

const FontInfo* FindFont(const std::vector<FontInfo>& fonts, long long fontId)
{
    const auto found =
        std::find_if(fonts.begin(), fonts.end(), [fontId](const FontInfo& font) { return font.font_id == fontId; });
    return found == fonts.end() ? nullptr : &*found;
}

void AppendGroup(std::vector<FontInfo>& fonts, const FontListMap& lists, const std::string& group)
{
    const auto found = lists.find(group);
    if (found != lists.end()) {
        fonts.insert(fonts.end(), found->second.begin(), found->second.end());
    }
}

// The member of the FONT_ID variant named after `type`, when there is one.
bool DefaultFamilyMember(const JsonObject& variant, BuiltInType type, std::string& family)
{
    const std::string name = EnumName(type);
    if (name.empty() || !variant.Has(name)) {
        return false;
    }
    const JsonValue member = variant.Get(name);
    family = member.IsString() ? member.ToString() : std::string();
    return true;
}

} // namespace

void ResetDefaultFontFamilies()
{
    DefaultFamilies().clear();
}

std::vector<FontInfo> AaSettingsConfigurationImpl::ReadingFontsForCurrentLanguage()
{
    const FontListMap lists = fontListConfig_->ReadingFontLists(false);
    const std::string language = NormalizeFontLanguage(book_.book_language);
    const auto found = lists.find(language);
    if (found != lists.end()) {
        return found->second;
    }
    if (fontListConfig_->IsBuiltInFontLanguage(language)) {
        Logger::Log(kWarn, kTag, "ReadingFontsForCurrentLanguage() No font found for language %s. Falling back to Latin",
                    book_.book_language.c_str());
        const auto latin = lists.find(kLatinFontLanguage);
        return latin == lists.end() ? std::vector<FontInfo>() : latin->second;
    }
    // Fonts of this language are downloaded on demand; none is here yet.
    Logger::Log(kWarn, kTag, "ReadingFontsForCurrentLanguage() No font found for language %s. Returning empty list",
                book_.book_language.c_str());
    return {};
}

void AaSettingsConfigurationImpl::SortFontList(std::vector<FontInfo>& fonts) const
{
    const pndk::unicode::ICUStringComparer comparer(book_.book_language);
    if (!comparer.HasCollator()) {
        Logger::Log(kWarn, kSortTag, "Cannot create Collator");
        return;
    }
    std::sort(fonts.begin(), fonts.end(), [&comparer](const FontInfo& a, const FontInfo& b) {
        return comparer.Compare(a.display_name, b.display_name);
    });
}

std::vector<FontInfo> AaSettingsConfigurationImpl::getFontOptions()
{
    std::vector<FontInfo> fonts = ReadingFontsForCurrentLanguage();
    const int32_t format = book_.book_format_type;
    if (format == kZv || format == kQl8) {
        // Installed fonts are listed for every language ("all") and for the
        // book's own language tag as the scanner wrote it.
        const FontListMap user = fontListConfig_->UserFontLists(false);
        AppendGroup(fonts, user, userFontGroupKey_);
        AppendGroup(fonts, user, book_.book_language);
    } else if (format == kTarn7) {
        FontInfo bold = fontListConfig_->SolenBoldFontInfo();
        if (bold.font_type != FontType::INVALID) {
            const auto regular = std::find_if(fonts.begin(), fonts.end(),
                                              [](const FontInfo& font) { return font.family_name == kSolenFamily; });
            if (regular != fonts.end()) {
                fonts.insert(regular + 1, std::move(bold));
            }
        }
    }
    SortFontList(fonts);
    if ((book_.book_flags & kPublisherFontFlag) != 0) {
        FontInfo publisher = PublisherFontInfo();
        if (publisher.font_type != FontType::INVALID) {
            fonts.push_back(std::move(publisher)); // always last, whatever its name
        }
    }
    return fonts;
}

FontInfo AaSettingsConfigurationImpl::PublisherFontInfo()
{
    return fontListConfig_->PublisherFontInfo();
}

long long AaSettingsConfigurationImpl::PublisherFontId()
{
    return PublisherFontInfo().font_id;
}

void AaSettingsConfigurationImpl::RefreshUserFonts()
{
    if (fontManager_) {
        fontManager_->RefreshUserFonts();
    }
}

std::unordered_map<std::string, std::vector<FontInfo>> AaSettingsConfigurationImpl::AllFontLists()
{
    std::unordered_map<std::string, std::vector<FontInfo>> downloadable;
    for (const auto& [language, fonts] : fontListConfig_->ReadingFontLists(false)) {
        std::vector<FontInfo> kept;
        std::copy_if(fonts.begin(), fonts.end(), std::back_inserter(kept),
                     [](const FontInfo& font) { return font.font_type == FontType::DOWNLOADED; });
        if (!kept.empty()) {
            downloadable.emplace(language, std::move(kept));
        }
    }
    return downloadable;
}

long long AaSettingsConfigurationImpl::ResolveFontId(long long fontId)
{
    const std::vector<FontInfo> fonts = getFontOptions();
    if (fonts.empty()) {
        Logger::Log(kWarn, kFontTag, "Current font not in font list, fallback to first available font");
        return -1;
    }
    if (FindFont(fonts, fontId) != nullptr) {
        return fontId;
    }
    const FontInfo* system = nullptr;
    const FontInfo* downloaded = nullptr;
    bool publisherOffered = false;
    for (const FontInfo& font : fonts) {
        const bool builtIn = font.font_type == FontType::SYSTEM || font.font_type == FontType::READER;
        if (font.is_default && builtIn && system == nullptr) {
            system = &font;
        }
        if (font.is_default && font.font_type == FontType::DOWNLOADED && downloaded == nullptr) {
            downloaded = &font;
        }
        if (!publisherOffered && font.font_id == PublisherFontId()) {
            publisherOffered = true;
        }
    }
    if (system != nullptr) {
        Logger::Log(kWarn, kFontTag, "Current font not in font list, fallback to first default system font");
        return system->font_id;
    }
    if (downloaded != nullptr) {
        Logger::Log(kWarn, kFontTag, "Current font not in font list, fallback to first default downloaded font");
        return downloaded->font_id;
    }
    if (publisherOffered) {
        Logger::Log(kWarn, kFontTag, "Current font not in font list, fallback to publisher font");
        return PublisherFontId();
    }
    Logger::Log(kWarn, kFontTag, "Current font not in font list, fallback to first available font");
    return fonts.front().font_id;
}

long long AaSettingsConfigurationImpl::AvailablePublisherFontId()
{
    const long long publisher = PublisherFontId();
    const long long resolved = ResolveFontId(publisher);
    if (resolved == publisher) {
        Logger::Log(kInfo, kPublisherFontTag, "Using Publisher font available for the book");
        return publisher;
    }
    if (fontListConfig_->FallbackToLastUsedFont()) {
        Logger::Log(kWarn, kPublisherFontTag, "Publisher font not available for the book, Fallback to last used");
        return -1;
    }
    Logger::Log(kWarn, kPublisherFontTag, "Publisher font not available for the book, Fallback to default/available");
    return resolved;
}

long long AaSettingsConfigurationImpl::SolenBoldFallbackFontId(long long fontId, int bookFormat)
{
    if (bookFormat != kTarn7 && fontId == fontListConfig_->SolenBoldFontInfo().font_id) {
        return FontOptionIdForFamily(kSolenFamily, FontType::SYSTEM);
    }
    return -1;
}

long long AaSettingsConfigurationImpl::FontOptionIdForFamily(const std::string& family, FontType type)
{
    for (const FontInfo& font : getFontOptions()) {
        if (font.family_name == family && font.font_type == type) {
            return font.font_id;
        }
    }
    return -1;
}

long long AaSettingsConfigurationImpl::FontIdDefault(BuiltInType type)
{
    std::map<BuiltInType, std::string>& families = DefaultFamilies();
    if (families.count(type) == 0) {
        std::string family;
        const bool found = ReadVariant(AaSettingType::FONT_ID, [type, &family](const JsonObject& variant) {
            return DefaultFamilyMember(variant, type, family);
        });
        if (found) {
            families.emplace(type, std::move(family));
        }
    }
    const auto cached = families.find(type);
    if (cached == families.end()) {
        return ResolveFontId(-1);
    }
    return ResolveFontId(FontOptionIdForFamily(cached->second, FontType::SYSTEM));
}

int AaSettingsConfigurationImpl::SideloadedFontCount()
{
    FontManagerImpl fonts(device_.device_type);
    int count = 0;
    for (const auto& entry : fonts.UserFontLists(false)) {
        count += static_cast<int>(std::count_if(entry.second.begin(), entry.second.end(), [](const FontInfo& font) {
            return font.font_type == FontType::SIDELOADED;
        }));
    }
    return count;
}

std::string DefaultFontFamily(AaSettingsConfigurationImpl& ruleBook, BuiltInType type)
{
    std::string family;
    DefaultFamilyMember(ruleBook.GetSettingConfig(AaSettingType::FONT_ID), type, family);
    return family;
}

FontType FontTypeForId(AaSettingsConfigurationImpl& ruleBook, long long fontId)
{
    const std::vector<FontInfo> fonts = ruleBook.getFontOptions();
    const FontInfo* font = FindFont(fonts, fontId);
    return font == nullptr ? FontType::INVALID : font->font_type;
}

std::string FontFamilyNameForId(AaSettingsConfigurationImpl& ruleBook, long long fontId)
{
    const std::vector<FontInfo> fonts = ruleBook.getFontOptions();
    const FontInfo* font = FindFont(fonts, fontId);
    return font == nullptr ? std::string() : font->family_name;
}

FontInfo FontInfoForId(AaSettingsConfigurationImpl& ruleBook, long long fontId)
{
    ReadingFontListConfig& provider = *ruleBook.fontListConfig_;
    for (const auto& entry : provider.ReadingFontLists(false)) {
        if (const FontInfo* font = FindFont(entry.second, fontId)) {
            return *font;
        }
    }
    for (const auto& entry : provider.UserFontLists(false)) {
        if (const FontInfo* font = FindFont(entry.second, fontId)) {
            return *font;
        }
    }
    FontInfo publisher = provider.PublisherFontInfo();
    if (publisher.font_id == fontId) {
        return publisher;
    }
    return DefaultFontInfo();
}

} // namespace presets
} // namespace psdk
