// A font-list text ({"Root": [{"Font Group", "Fonts": [...]}]}) from fuzzed
// input, through ParseFontList. Text that is no such object gives no fonts;
// a "FontFileSize" that is no number or too large for a float throws one of
// the two documented kinds; anything else gives fonts of the asked type.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "FuzzCheck.h"
#include "fonts/ReadingFontListConfigEink.h"
#include "pndk/core/Logger.h"

using psdk::presets::FontInfo;
using psdk::presets::FontListMap;
using psdk::presets::FontType;
using psdk::presets::ReadingFontListConfig;
using psdk::presets::ReadingFontListConfigEink;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pndk::core::Logger::SetLogLevel(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadingFontListConfigEink config;
    for (FontType type : {FontType::READER, FontType::DOWNLOADED}) {
        FontListMap lists;
        try {
            lists = config.ParseFontList(type, text);
        } catch (const std::invalid_argument&) {
            return 0;
        } catch (const std::out_of_range&) {
            return 0;
        }
        for (const auto& group : lists) {
            for (const FontInfo& info : group.second) {
                FUZZ_CHECK(info.font_type == type, "every font has the asked type");
                FUZZ_CHECK(info.font_faces.size() == 1, "a listed font has its one file");
                FUZZ_CHECK(info.font_id == ReadingFontListConfig::FontIdForFamily(info.family_name, type),
                           "the id is the family's");
            }
        }
    }
    return 0;
}
