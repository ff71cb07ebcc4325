#pragma once

#include "fonts/ReadingFontListConfig.h"

namespace psdk {
namespace presets {

// Android devices (types 1 and 2): a built-in list per device type and the
// downloadable Chinese fonts; no installed fonts, no publisher font.
class ReadingFontListConfigAndroid : public ReadingFontListConfig {
public:
    explicit ReadingFontListConfigAndroid(int device_type);
    ~ReadingFontListConfigAndroid() override;

    // Parsed on every call.
    FontListMap DownloadableFontLists() override;
    // The list of device type 2, or of every other type; each cached
    // process-wide.
    FontListMap BuiltInFontLists() override;

private:
    int device_type_;
};

} // namespace presets
} // namespace psdk
