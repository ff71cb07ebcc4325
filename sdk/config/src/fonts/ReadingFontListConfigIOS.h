#pragma once

#include "fonts/ReadingFontListConfig.h"

namespace psdk {
namespace presets {

// iOS and every device type without a provider of its own: the iOS
// built-in list, the downloadable Chinese fonts and the publisher font; no
// installed fonts.
class ReadingFontListConfigIOS : public ReadingFontListConfig {
public:
    ReadingFontListConfigIOS();
    ~ReadingFontListConfigIOS() override;

    // Computed once per process, then the same record every call.
    FontInfo PublisherFontInfo() override;
    bool FallbackToLastUsedFont() override;
    // Parsed on every call.
    FontListMap DownloadableFontLists() override;
    // Cached process-wide.
    FontListMap BuiltInFontLists() override;
};

} // namespace presets
} // namespace psdk
