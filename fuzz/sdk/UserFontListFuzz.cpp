// The e-paper user font list from fuzzed input: the input is the content of
// the list the device's font scanner writes, read through the font source
// from its fixed path below a device root of the target's own. Every run
// starts from empty caches, as a fresh process would.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EinkFontFileSupport.h"
#include "fonts/ReadingFontListConfigEink.h"

using psdk::presets::FontInfo;
using psdk::presets::FontListMap;
using psdk::presets::FontType;
using psdk::presets::ReadingFontListConfigEink;

namespace {

// The family names of every language, for comparing two reads.
std::vector<std::string> Families(const FontListMap& lists, const std::string& language) {
    std::vector<std::string> names;
    const auto found = lists.find(language);
    if (found != lists.end()) {
        for (const FontInfo& info : found->second) {
            names.push_back(info.family_name);
        }
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_eink::MakeRoot(psdk::presets::kUserFontListPath);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_eink::WriteInput(psdk::presets::kUserFontListPath, data, size);
    psdk::testing::ResetProcessCaches();

    // The content never makes the reader throw: a bad family is left out.
    ReadingFontListConfigEink eink;
    const FontListMap lists = eink.UserFontLists(true);
    for (const auto& language : lists) {
        FUZZ_CHECK(!language.second.empty(), "a listed language has fonts");
        for (const FontInfo& info : language.second) {
            FUZZ_CHECK(info.font_type == FontType::SIDELOADED, "an installed font is SIDELOADED");
            for (const auto& face : info.font_faces) {
                // Compared as bits: "nan" reads as a NaN, which equals nothing.
                FUZZ_CHECK(std::memcmp(&face.font_size, &info.font_faces.front().font_size, sizeof(float)) == 0,
                           "the faces share the family's size");
            }
        }
    }

    // Another source object sees the same fonts from the process-wide cache.
    const FontListMap cached = ReadingFontListConfigEink().UserFontLists(false);
    FUZZ_CHECK(cached.size() == lists.size(), "the cache keeps every language");
    for (const auto& language : lists) {
        FUZZ_CHECK(Families(cached, language.first) == Families(lists, language.first), "the cache keeps the fonts");
    }
    psdk::testing::ResetProcessCaches();
    return 0;
}
