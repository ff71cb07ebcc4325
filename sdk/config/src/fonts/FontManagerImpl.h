#pragma once

#include "psdk/presets/FontManager.h"

#include "fonts/FontEventsPublisher.h"
#include "fonts/ReadingFontListConfig.h"

#include <cstdint>
#include <memory>
#include <string>

namespace psdk {
namespace presets {

// The font manager over the font-list provider of one device type. Not
// thread-safe (see FontManager).
class FontManagerImpl : public FontManager {
public:
    // Android for device types 1 and 2, e-paper for 3, iOS for any other.
    explicit FontManagerImpl(int device_type);
    ~FontManagerImpl() override;

    FontManagerImpl(const FontManagerImpl&) = delete;
    FontManagerImpl& operator=(const FontManagerImpl&) = delete;

    FontListMap ReadingFontLists(bool reload) override;
    FontListMap UserFontLists(bool reload) override;
    void RefreshUserFonts() override;
    void AddObserver(const std::shared_ptr<FontManagerObserver>& observer) override;
    void RemoveObserver(const std::shared_ptr<FontManagerObserver>& observer) override;

    // The id of the font whose family is exactly `fontName`: the publisher
    // font's (whatever the language), else the first match among the fonts
    // of `language` (a normalised font language), else among those of
    // "all". Reading fonts hide installed fonts of the same language. -1
    // when nothing matches.
    int64_t GetFontIdForName(const std::string& fontName, const std::string& language);
    FontInfo PublisherFontInfo();
    FontInfo SolenBoldFontInfo();

private:
    std::unique_ptr<ReadingFontListConfig> provider_;
    std::shared_ptr<FontEventsPublisher> publisher_;
};

} // namespace presets
} // namespace psdk
