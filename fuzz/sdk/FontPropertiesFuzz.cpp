// The e-paper font properties file from fuzzed input: the input is the
// content of the file that lists the downloadable fonts, read through the
// font source from its fixed path below a device root of the target's own.
// The caches are emptied before every run, since the source reads the file
// again only when its modification second changed.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "EinkFontFileSupport.h"
#include "fonts/ReadingFontListConfigEink.h"

using psdk::presets::FontInfo;
using psdk::presets::FontListMap;
using psdk::presets::FontType;
using psdk::presets::ReadingFontListConfigEink;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_eink::MakeRoot(psdk::presets::kFontPropertiesPath);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_eink::WriteInput(psdk::presets::kFontPropertiesPath, data, size);
    psdk::testing::ResetProcessCaches();

    ReadingFontListConfigEink eink;
    const FontListMap lists = eink.DownloadableFontLists();
    std::size_t fonts = 0;
    for (const auto& language : lists) {
        for (char c : language.first) {
            FUZZ_CHECK(!std::isupper(static_cast<unsigned char>(c)), "languages are lower-cased");
        }
        for (const FontInfo& info : language.second) {
            FUZZ_CHECK(info.font_type == FontType::DOWNLOADED, "a listed font is DOWNLOADED");
            FUZZ_CHECK(info.font_id >= 0 && info.font_id <= 4294967295LL, "the id is a 32-bit hash");
            FUZZ_CHECK(info.family_name.find(',') == std::string::npos, "a family is one token of the list");
            ++fonts;
        }
    }

    // Unchanged file, same path: the cached lists.
    const FontListMap again = eink.DownloadableFontLists();
    std::size_t fontsAgain = 0;
    for (const auto& language : again) {
        fontsAgain += language.second.size();
    }
    FUZZ_CHECK(again.size() == lists.size() && fontsAgain == fonts, "an unchanged file gives the same fonts");
    psdk::testing::ResetProcessCaches();
    return 0;
}
