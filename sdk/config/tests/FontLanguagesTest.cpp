#include "FontLanguages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

TEST(FontLanguagesTest, TagsMapToFontLanguagesAndStoreKeys)
{
    struct Case {
        const char* tag;
        const char* primary;
        const char* font_language; // NormalizeFontLanguage
        const char* store_key;     // FontIdKeyForLanguage
        const char* zh_hant;
    };
    const Case cases[] = {
        {"ZH_HANT", "zh", "ZH-HANT", "FONT_ID_ZH-HANT", "ZH-HANT"},
        {"zh-Hant", "zh", "zh-Hant", "FONT_ID_zh-Hant", "zh-Hant"},
        {"zh_hant", "zh", "zh-hant", "FONT_ID_zh-hant", "zh-hant"},
        {"zh-hant-TW", "zh", "zh", "FONT_ID_zh", ""},
        {"zh-TW", "zh", "zh", "FONT_ID_zh", ""},
        {"zh-Hans", "zh", "zh", "FONT_ID_zh", ""},
        {"ja-JP", "ja", "ja", "FONT_ID_ja", ""},
        {"ko-KR", "ko", "ko", "FONT_ID_ko", ""},
        {"AR_EG", "ar", "ar", "FONT_ID_ar", ""},
        {"en-US", "en", "latin", "FONT_ID_en", ""},
        {"en_GB", "en", "latin", "FONT_ID_en", ""},
        {"fr-CA", "fr", "latin", "FONT_ID_fr", ""},
        {"FR", "fr", "latin", "FONT_ID_fr", ""},
        {"bn", "bn", "latin", "FONT_ID_bn", ""},
        {"-ja", "", "latin", "FONT_ID_", ""},
        {"zh-", "zh-", "latin", "FONT_ID_zh-", ""},
        {"-zh", "", "latin", "FONT_ID_", ""},
        {"", "", "latin", "FONT_ID_", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(PrimaryLanguage(c.tag), c.primary);
        EXPECT_EQ(NormalizeFontLanguage(c.tag), c.font_language);
        EXPECT_EQ(FontIdKeyForLanguage(c.tag), c.store_key);
        EXPECT_EQ(ZhHantLanguage(c.tag), c.zh_hant);
    }
    EXPECT_EQ(FontIdKeyPrefix(), "FONT_ID_");
}

TEST(FontLanguagesTest, LanguageTests)
{
    struct Case {
        const char* tag;
        bool chinese;
        bool japanese;
        bool arabic;
        bool indic;
    };
    const Case cases[] = {
        {"zh", true, false, false, false},     {"zh-Hant", true, false, false, false},
        {"yue-zh", true, false, false, false}, {"ZH", false, false, false, false},
        {"Zh-Hant", false, false, false, false}, {"", false, false, false, false},
        {"ja_JP", false, true, false, false},  {"AR_EG", false, false, true, false},
        {"ar-", false, false, false, false},   {"hi-IN", false, false, false, true},
        {"ML", false, false, false, true},     {"bn", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(IsChineseLanguage(c.tag), c.chinese);
        EXPECT_EQ(IsJapaneseLanguage(c.tag), c.japanese);
        EXPECT_EQ(IsArabicLanguage(c.tag), c.arabic);
        EXPECT_EQ(IsIndicLanguage(c.tag), c.indic);
    }
}

TEST(FontLanguagesTest, MatchLanguageTriesTheWholeTagThenEachSeparator)
{
    const std::vector<std::string> list = {"en-gb", "pt", "ja"};
    struct Case {
        const char* tag;
        const char* match;
    };
    const Case cases[] = {
        {"EN-GB", "en-gb"},   // the whole tag, lower-cased
        {"pt-BR", "pt"},      // the part before "-"
        {"en-gb_x", "en-gb"}, // "en" before "-" is not listed; "en-gb" before "_" is
        {"JA_jp", "ja"},
        {"xx-ja_pt", ""},     // neither "xx" nor "xx-ja" is listed
        {"en", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchLanguage(c.tag, list), c.match) << c.tag;
    }
}

} // namespace
} // namespace presets
} // namespace psdk
