#include "fonts/FontManagerImpl.h"

#include "fonts/ReadingFontListConfigAndroid.h"
#include "fonts/ReadingFontListConfigEink.h"
#include "fonts/ReadingFontListConfigIOS.h"

#include "pndk/core/Logger.h"

#include <vector>

namespace psdk {
namespace presets {
namespace {

constexpr const char* kTag = "FontManagerImpl";
constexpr int kDebug = 5;

std::unique_ptr<ReadingFontListConfig> ProviderForDevice(int device_type)
{
    switch (device_type) {
    case 1:
    case 2:
        return std::make_unique<ReadingFontListConfigAndroid>(device_type);
    case 3:
        return std::make_unique<ReadingFontListConfigEink>();
    default:
        return std::make_unique<ReadingFontListConfigIOS>();
    }
}

const FontInfo* FindFamily(const std::vector<FontInfo>& fonts, const std::string& family)
{
    for (const FontInfo& font : fonts) {
        if (font.family_name == family) {
            return &font;
        }
    }
    return nullptr;
}

} // namespace

FontManagerImpl::FontManagerImpl(int device_type)
    : provider_(ProviderForDevice(device_type)), publisher_(std::make_shared<FontEventsPublisher>())
{
}

FontManagerImpl::~FontManagerImpl() = default;

FontListMap FontManagerImpl::ReadingFontLists(bool reload)
{
    return provider_->ReadingFontLists(reload);
}

FontListMap FontManagerImpl::UserFontLists(bool reload)
{
    return provider_->UserFontLists(reload);
}

void FontManagerImpl::RefreshUserFonts()
{
    provider_->UserFontLists(true);
    publisher_->NotifyFontsUpdated();
}

void FontManagerImpl::AddObserver(const std::shared_ptr<FontManagerObserver>& observer)
{
    publisher_->AddObserver(observer);
}

void FontManagerImpl::RemoveObserver(const std::shared_ptr<FontManagerObserver>& observer)
{
    publisher_->RemoveObserver(observer);
}

int64_t FontManagerImpl::GetFontIdForName(const std::string& fontName, const std::string& language)
{
    FontListMap merged = ReadingFontLists(false);
    for (auto& [user_language, fonts] : UserFontLists(false)) {
        merged.emplace(user_language, std::move(fonts)); // a reading list of that language wins
    }

    const FontInfo publisher = PublisherFontInfo();
    if (publisher.font_type == FontType::PUBLISHER && publisher.family_name == fontName) {
        return publisher.font_id;
    }

    const auto in_language = merged.find(language);
    if (in_language != merged.end()) {
        if (const FontInfo* font = FindFamily(in_language->second, fontName)) {
            pndk::core::Logger::Log(kDebug, kTag,
                                    "Found font id for language, font name: %s, language: %s, font id: %lld",
                                    fontName.c_str(), language.c_str(), static_cast<long long>(font->font_id));
            return font->font_id;
        }
    }
    const auto in_all = merged.find("all");
    if (in_all != merged.end()) {
        if (const FontInfo* font = FindFamily(in_all->second, fontName)) {
            pndk::core::Logger::Log(kDebug, kTag, "Found font id under all, font name: %s, language: %s, font id: %lld",
                                    fontName.c_str(), language.c_str(), static_cast<long long>(font->font_id));
            return font->font_id;
        }
    }
    return -1;
}

FontInfo FontManagerImpl::PublisherFontInfo()
{
    return provider_->PublisherFontInfo();
}

FontInfo FontManagerImpl::SolenBoldFontInfo()
{
    return provider_->SolenBoldFontInfo();
}

} // namespace presets
} // namespace psdk
