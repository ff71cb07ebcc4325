#include "fonts/ReadingFontListConfig.h"
#include "fonts/ReadingFontListConfigAndroid.h"
#include "fonts/ReadingFontListConfigEink.h"
#include "fonts/ReadingFontListConfigIOS.h"

#include "DecimalCommaLocale.h"
#include "FontTestSupport.h"
#include "TestRoot.h"
#include "data/EmbeddedTexts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Config = ReadingFontListConfig;

TEST(FontIdTest, IdsAreMurmurHash2OfFamilyAndSuffix)
{
    struct Case {
        const char* family;
        FontType type;
        int64_t id;
    };
    const Case cases[] = {
        {"palatino", FontType::SYSTEM, 704207103},
        {"palatino", FontType::READER, 704207103}, // only DOWNLOADED changes the suffix
        {"STHeitiTC", FontType::DOWNLOADED, 1041428580},
        {"", FontType::READER, 1534438736},
        // Bytes above 0x7f inside the blocks: unsigned, little-endian.
        {"明朝", FontType::SYSTEM, 3316981285},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id, Config::FontIdForFamily(c.family, c.type)) << c.family;
    }
    EXPECT_EQ(3350977461u, MurmurHash2("abc", 3, 0xc70f6907u));
    EXPECT_NE(Config::FontIdForFamily("STHeitiTC", FontType::DOWNLOADED),
              Config::FontIdForFamily("STHeitiTC", FontType::READER));
}

// The six compiled-in texts, font by font, typed from the font tables
// independently of the JSON files, so a slip in either shows here.
enum ListName { kExtra, kEink, kAndroid1, kAndroid2, kIos, kDownloadableZh };

struct ExpectedFont {
    ListName list;
    const char* group;
    const char* display;
    const char* family;
    const char* bold;
    bool is_default;
    const char* image;
    float size;
    const char* resource;
};

const ExpectedFont kAllFonts[] = {
    {kExtra, "PUBLISHER", "Publisher Font", "embedded_font", "", false, "", 0.0f, ""},
    {kExtra, "SOLEN_BOLD", "Zentro Solen Bold", "zentro solen bold", "", false, "", 0.0f, ""},
    {kEink, "latin", "Zentro Solen", "zentro solen", "", false, "", 0.0f, ""},
    {kEink, "latin", "Baskerville", "baskerville", "", false, "", 0.0f, ""},
    {kEink, "latin", "Readwell", "readwell", "", true, "", 0.0f, ""},
    {kEink, "latin", "Caecilia", "caecilia regular", "", false, "", 0.0f, ""},
    {kEink, "latin", "Caecilia Condensed", "condensed", "", false, "", 0.0f, ""},
    {kEink, "latin", "Futura", "futura", "", false, "", 0.0f, ""},
    {kEink, "latin", "Helvetica", "helvetica neue lt", "", false, "", 0.0f, ""},
    {kEink, "latin", "OpenDyslexic", "opendyslexic", "", false, "", 0.0f, ""},
    {kEink, "latin", "Palatino", "palatino", "", false, "", 0.0f, ""},
    {kEink, "ar", "منى", "diwan muna", "", false, "", 0.0f, ""},
    {kEink, "ar", "صقال  كتاب", "sakkal kitab", "", true, "", 0.0f, ""},
    {kEink, "ja", "明朝", "tbmincho", "", true, "", 0.0f, ""},
    {kEink, "ja", "ゴシック", "tbgothic", "", false, "", 0.0f, ""},
    {kEink, "ko", "본명조", "notoserifkr", "", false, "", 0.0f, ""},
    {kEink, "ko", "본고딕", "notosanskr", "", true, "", 0.0f, ""},
    {kEink, "zh", "宋体", "stsong", "", true, "", 0.0f, ""},
    {kEink, "zh", "黑体", "stheiti", "", false, "", 0.0f, ""},
    {kEink, "zh-hans", "宋体", "stsong", "", true, "", 0.0f, ""},
    {kEink, "zh-hans", "黑体", "stheiti", "", false, "", 0.0f, ""},
    {kEink, "zh-hant", "宋體", "stsongtc", "", false, "", 0.0f, ""},
    {kEink, "zh-hant", "黑體", "stheititc", "", true, "", 0.0f, ""},
    {kAndroid1, "latin", "Zentro Solen Bold", "Zentro Solen Bold", "Zentro Solen Bold Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Baskerville", "Baskerville", "Baskerville-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Readwell", "Readwell", "Readwell-Bold", true, "", 0.0f, ""},
    {kAndroid1, "latin", "Caecilia", "Caecilia", "PMNCaeciliaLT-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Droid Serif", "Droid Serif", "Droid Serif-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Georgia", "Georgia", "Georgia-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Helvetica", "Helvetica Neue", "Helvetica-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Lucida", "Lucida Sans", "Helvetica-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "OpenDyslexic", "OpenDyslexic", "OpenDyslexic-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Palatino", "Palatino", "Palatino-Bold", false, "", 0.0f, ""},
    {kAndroid1, "latin", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid1, "ja", "ゴシック", "Hiragino Sans", "Hiragino Sans", false, "", 0.0f, ""},
    {kAndroid1, "ja", "明朝", "Hiragino Mincho ProN", "Hiragino Mincho ProN", true, "", 0.0f, ""},
    {kAndroid1, "zh", "系统字体", "PingFang SC", "PingFang SC", true, "", 0.0f, ""},
    {kAndroid1, "zh-hant", "系統字體", "PingFang TC", "PingFang TC", true, "", 0.0f, ""},
    {kAndroid1, "hi", "देवनागरी Serif", "ITF Devanagari", "ITF Devanagari", true, "", 0.0f, ""},
    {kAndroid1, "hi", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid1, "mr", "देवनागरी Serif", "ITF Devanagari", "ITF Devanagari", true, "", 0.0f, ""},
    {kAndroid1, "mr", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid1, "gu", "ગુજરાતી Serif", "Saguna Gujarati", "Saguna Gujarati", true, "", 0.0f, ""},
    {kAndroid1, "gu", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid1, "ta", "தமிழ் Serif", "Tamil MN", "Tamil MN", true, "", 0.0f, ""},
    {kAndroid1, "ta", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid1, "ml", "മലയാളം Serif", "New Malayalam MN", "New Malayalam MN", true, "", 0.0f, ""},
    {kAndroid1, "ml", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid1, "ar", "صقال كتاب", "Sakkal Kitab", "Sakkal Kitab", true, "", 0.0f, ""},
    {kAndroid1, "ar", "منى", "Diwan Muna", "Diwan Muna", false, "", 0.0f, ""},
    {kAndroid1, "ar", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Zentro Solen Bold", "Zentro Solen Bold", "Zentro Solen Bold Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Baskerville", "Baskerville", "Baskerville-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Readwell", "Readwell", "Readwell-Bold", true, "", 0.0f, ""},
    {kAndroid2, "latin", "Caecilia", "Caecilia", "PMNCaeciliaLT-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Georgia", "Georgia", "Georgia-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Helvetica", "Helvetica Neue", "Helvetica-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Helvetica Light", "Helvetica Neue Light", "Helvetica-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Lucida", "Lucida Sans", "Helvetica-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "OpenDyslexic", "OpenDyslexic", "OpenDyslexic-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Palatino", "Palatino", "Palatino-Bold", false, "", 0.0f, ""},
    {kAndroid2, "latin", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid2, "ja", "ゴシック", "Hiragino Sans", "Hiragino Sans", false, "", 0.0f, ""},
    {kAndroid2, "ja", "明朝", "Hiragino Mincho ProN", "Hiragino Mincho ProN", true, "", 0.0f, ""},
    {kAndroid2, "zh", "系统字体", "PingFang SC", "PingFang SC", true, "", 0.0f, ""},
    {kAndroid2, "zh-hant", "系統字體", "PingFang TC", "PingFang TC", true, "", 0.0f, ""},
    {kAndroid2, "hi", "देवनागरी Serif", "ITF Devanagari", "ITF Devanagari", true, "", 0.0f, ""},
    {kAndroid2, "hi", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid2, "mr", "देवनागरी Serif", "ITF Devanagari", "ITF Devanagari", true, "", 0.0f, ""},
    {kAndroid2, "mr", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid2, "gu", "ગુજરાતી Serif", "Saguna Gujarati", "Saguna Gujarati", true, "", 0.0f, ""},
    {kAndroid2, "gu", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid2, "ta", "தமிழ் Serif", "Tamil MN", "Tamil MN", true, "", 0.0f, ""},
    {kAndroid2, "ta", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid2, "ml", "മലയാളം Serif", "New Malayalam MN", "New Malayalam MN", true, "", 0.0f, ""},
    {kAndroid2, "ml", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kAndroid2, "ar", "صقال كتاب", "Sakkal Kitab", "Sakkal Kitab", true, "", 0.0f, ""},
    {kAndroid2, "ar", "منى", "Diwan Muna", "Diwan Muna", false, "", 0.0f, ""},
    {kAndroid2, "ar", "Publisher Font", "", "", false, "", 0.0f, ""},
    {kIos, "latin", "Zentro Solen Bold", "Zentro Solen Bold", "Zentro Solen Bold Bold", false, "", 0.0f, ""},
    {kIos, "latin", "Baskerville", "Baskerville", "Baskerville-Bold", false, "", 0.0f, ""},
    {kIos, "latin", "Readwell", "Readwell", "Readwell-Bold", true, "", 0.0f, ""},
    {kIos, "latin", "Caecilia", "PMN Caecilia LT", "PMNCaeciliaLT-Bold", false, "", 0.0f, ""},
    {kIos, "latin", "Georgia", "Georgia", "Georgia-Bold", false, "", 0.0f, ""},
    {kIos, "latin", "Helvetica", "Helvetica", "Helvetica-Bold", false, "", 0.0f, ""},
    {kIos, "latin", "OpenDyslexic", "OpenDyslexic", "OpenDyslexic-Bold", false, "", 0.0f, ""},
    {kIos, "latin", "Palatino", "Palatino", "Palatino-Bold", false, "", 0.0f, ""},
    {kIos, "ja", "ゴシック", "Hiragino Sans", "Hiragino Sans", false, "", 0.0f, ""},
    {kIos, "ja", "明朝", "Hiragino Mincho ProN", "Hiragino Mincho ProN", true, "", 0.0f, ""},
    {kIos, "zh", "系统字体", "PingFang SC", "PingFang SC", true, "", 0.0f, ""},
    {kIos, "zh-hant", "系統字體", "PingFang TC", "PingFang TC", true, "", 0.0f, ""},
    {kIos, "hi", "देवनागरी Serif", "ITF Devanagari", "ITF Devanagari", true, "", 0.0f, ""},
    {kIos, "mr", "देवनागरी Serif", "ITF Devanagari", "ITF Devanagari", true, "", 0.0f, ""},
    {kIos, "gu", "ગુજરાતી Serif", "Saguna Gujarati", "Saguna Gujarati", true, "", 0.0f, ""},
    {kIos, "ta", "தமிழ் Serif", "Tamil MN", "Tamil MN", true, "", 0.0f, ""},
    {kIos, "ml", "മലയാളം Serif", "New Malayalam MN", "New Malayalam MN", true, "", 0.0f, ""},
    {kIos, "ar", "صقال كتاب", "Sakkal Kitab", "Sakkal Kitab", true, "", 0.0f, ""},
    {kIos, "ar", "منى", "Diwan Muna", "Diwan Muna", false, "", 0.0f, ""},
    {kDownloadableZh, "zh-hant", "黑體", "STHeitiTC", "STHeitiTC", false, "font-name-heiti-tc", 17.2f, "STHeitiTCRS"},
    {kDownloadableZh, "zh-hant", "楷體", "STKaitiTC", "STKaitiTC", false, "font-name-kaiti-tc", 31.0f, "STKaitiTCRS"},
    {kDownloadableZh, "zh-hant", "宋體", "STSongTC", "STSongTC", false, "font-name-songti-tc", 23.5f, "STSongTCRS"},
    {kDownloadableZh, "zh-hant", "圓體", "STYuanTC", "STYuanTC", false, "font-name-yuanti-tc", 21.8f, "STYuanTCRS"},
    {kDownloadableZh, "zh", "黑体", "STHeiti", "STHeiti", false, "font-name-heiti-sc", 10.3f, "STHeitiSCRS"},
    {kDownloadableZh, "zh", "楷体", "STKaiti", "STKaiti", false, "font-name-kaiti-sc", 15.0f, "STKaitiSCRS"},
    {kDownloadableZh, "zh", "宋体", "STBShusong", "STBShusong", false, "font-name-songti-sc", 12.8f, "STSongSCRS"},
    {kDownloadableZh, "zh", "圆体", "STZhongyuan", "STZhongyuan", false, "font-name-yuanti-sc", 15.1f, "STYuanSCRS"},
};

void ExpectFonts(ListName list, FontType type, const FontListMap& actual)
{
    std::map<std::string, std::vector<ExpectedFont>> expected;
    for (const ExpectedFont& font : kAllFonts) {
        if (font.list == list) {
            expected[font.group].push_back(font);
        }
    }
    std::set<std::string> actual_groups;
    for (const auto& entry : actual) {
        actual_groups.insert(entry.first);
    }
    std::set<std::string> expected_groups;
    for (const auto& entry : expected) {
        expected_groups.insert(entry.first);
    }
    ASSERT_EQ(expected_groups, actual_groups) << "list " << list;
    for (const auto& [group, fonts] : expected) {
        const std::vector<FontInfo>& got = actual.at(group);
        ASSERT_EQ(fonts.size(), got.size()) << "list " << list << " group " << group;
        for (std::size_t i = 0; i < fonts.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "list " << list << " group " << group << " font " << i);
            const ExpectedFont& want = fonts[i];
            const FontInfo& font = got[i];
            EXPECT_EQ(want.display, font.display_name);
            EXPECT_EQ(want.family, font.family_name);
            EXPECT_EQ(want.bold, font.bold_font_family);
            EXPECT_EQ(want.is_default, font.is_default);
            EXPECT_EQ(want.image, font.bitmap_path);
            EXPECT_EQ(want.resource, font.resource_name);
            EXPECT_EQ("", font.bitmap_path_aa_menu);
            EXPECT_EQ(type, font.font_type);
            EXPECT_EQ(Config::FontIdForFamily(want.family, type), font.font_id);
            ASSERT_EQ(1u, font.font_faces.size());
            EXPECT_FLOAT_EQ(want.size, font.font_faces[0].font_size);
            EXPECT_EQ("", font.font_faces[0].path);
            EXPECT_EQ(0, font.font_faces[0].hash);
            EXPECT_EQ(0, font.font_faces[0].weight);
            EXPECT_EQ("", font.font_faces[0].slant);
        }
    }
}

TEST(FontListsTest, CompiledInListsHoldEveryFontOfTheTables)
{
    ReadingFontListConfigAndroid android1(1);
    ReadingFontListConfigAndroid android2(2);
    ReadingFontListConfigEink eink;
    ReadingFontListConfigIOS ios;
    ExpectFonts(kExtra, FontType::SYSTEM, eink.ParseFontList(FontType::SYSTEM, std::string(data::kFontsExtraJson)));
    ExpectFonts(kEink, FontType::SYSTEM, eink.BuiltInFontLists());
    ExpectFonts(kAndroid1, FontType::READER, android1.BuiltInFontLists());
    ExpectFonts(kAndroid2, FontType::READER, android2.BuiltInFontLists());
    ExpectFonts(kIos, FontType::READER, ios.BuiltInFontLists());
    ExpectFonts(kDownloadableZh, FontType::DOWNLOADED, android1.DownloadableFontLists());
    ExpectFonts(kDownloadableZh, FontType::DOWNLOADED, ios.DownloadableFontLists());
    // Any device type but 2 gets the first Android list.
    ExpectFonts(kAndroid1, FontType::READER, ReadingFontListConfigAndroid(5).BuiltInFontLists());
    // Later calls answer from the cache, unchanged.
    ExpectFonts(kEink, FontType::SYSTEM, ReadingFontListConfigEink().BuiltInFontLists());
    ExpectFonts(kAndroid2, FontType::READER, android2.BuiltInFontLists());
}

TEST(FontListsTest, EmbeddedTextsAreTheDataFilesByteForByte)
{
    const std::map<std::string, std::string_view> texts = {
        {"fonts_extra.json", data::kFontsExtraJson},
        {"fonts_eink.json", data::kFontsEinkJson},
        {"fonts_android_1.json", data::kFontsAndroid1Json},
        {"fonts_android_2.json", data::kFontsAndroid2Json},
        {"fonts_ios.json", data::kFontsIosJson},
        {"fonts_downloadable_zh.json", data::kFontsDownloadableZhJson},
    };
    for (const auto& [name, text] : texts) {
        std::ifstream in(std::string(PSDK_CONFIG_DATA_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(in.good()) << name;
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(file, text) << name;
        EXPECT_EQ('\0', text.data()[text.size()]) << name;
    }
}

TEST(FontListsTest, EpaperReadingListsWithoutPropertiesFileAreTheBuiltInList)
{
    TestRoot root;
    testing::ResetProcessCaches();
    ReadingFontListConfigEink eink;
    LibraryLog log;
    const FontListMap lists = eink.ReadingFontLists(false);
    EXPECT_TRUE(Contains(log.Take(), "Downloadable font list file not available at path"));
    ExpectFonts(kEink, FontType::SYSTEM, lists);
}

TEST(FontListsTest, AndroidAndIosAppendTheDownloadableChineseFonts)
{
    ReadingFontListConfigAndroid android(1);
    ReadingFontListConfigIOS ios;
    for (ReadingFontListConfig* config : {static_cast<ReadingFontListConfig*>(&android),
                                          static_cast<ReadingFontListConfig*>(&ios)}) {
        const FontListMap lists = config->ReadingFontLists(true);
        EXPECT_EQ((std::vector<std::string>{"PingFang SC", "STHeiti", "STKaiti", "STBShusong", "STZhongyuan"}),
                  Families(lists, "zh"));
        EXPECT_EQ((std::vector<std::string>{"PingFang TC", "STHeitiTC", "STKaitiTC", "STSongTC", "STYuanTC"}),
                  Families(lists, "zh-hant"));
        const std::vector<FontInfo>& zh = lists.at("zh");
        EXPECT_EQ(FontType::READER, zh[0].font_type);
        EXPECT_EQ("系统字体", zh[0].display_name);
        const FontInfo& heiti = zh[1];
        EXPECT_EQ(FontType::DOWNLOADED, heiti.font_type);
        EXPECT_EQ("黑体", heiti.display_name);
        EXPECT_EQ("STHeitiSCRS", heiti.resource_name);
        EXPECT_EQ("font-name-heiti-sc", heiti.bitmap_path);
        EXPECT_FLOAT_EQ(10.3f, heiti.font_faces.at(0).font_size);
        EXPECT_EQ(Config::FontIdForFamily("STHeiti", FontType::DOWNLOADED), heiti.font_id);
        // Nothing else is appended and no language is added.
        EXPECT_EQ(config->BuiltInFontLists().size(), lists.size());
    }
}

TEST(FontListsTest, EveryAndroidPublisherFontEntryHasTheIdOfTheEmptyFamily)
{
    for (int device_type : {1, 2}) {
        ReadingFontListConfigAndroid android(device_type);
        int count = 0;
        for (const auto& [language, fonts] : android.ReadingFontLists(false)) {
            for (const FontInfo& font : fonts) {
                if (font.display_name == "Publisher Font") {
                    ++count;
                    EXPECT_EQ(1534438736, font.font_id) << language;
                    EXPECT_EQ("", font.family_name) << language;
                }
            }
        }
        EXPECT_EQ(7, count) << "device type " << device_type;
    }
}

TEST(FontListsTest, PlatformsDifferInPublisherSolenBoldAndLanguages)
{
    TestRoot root;
    struct Case {
        const char* name;
        std::unique_ptr<ReadingFontListConfig> config;
        bool publisher;
        bool solen_bold;
        bool fallback;
        bool ta_built_in;
        std::vector<std::string> downloadable;
    };
    Case cases[] = {
        {"android 1", std::make_unique<ReadingFontListConfigAndroid>(1), false, false, false, true, {}},
        {"android 2", std::make_unique<ReadingFontListConfigAndroid>(2), false, false, false, true, {}},
        {"e-paper", std::make_unique<ReadingFontListConfigEink>(), true, true, true, false,
         {"hi", "mr", "gu", "ta", "ml"}},
        {"ios", std::make_unique<ReadingFontListConfigIOS>(), true, false, true, true, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingFontListConfig& config = *c.config;
        const FontInfo publisher = config.PublisherFontInfo();
        if (c.publisher) {
            EXPECT_EQ(FontType::PUBLISHER, publisher.font_type);
            EXPECT_EQ("Publisher Font", publisher.display_name);
            EXPECT_EQ("embedded_font", publisher.family_name);
            EXPECT_EQ(Config::FontIdForFamily("embedded_font", FontType::PUBLISHER), publisher.font_id);
        } else {
            EXPECT_EQ(FontType::INVALID, publisher.font_type);
            EXPECT_EQ(-1, publisher.font_id);
            EXPECT_EQ("", publisher.family_name);
        }
        EXPECT_EQ(publisher.font_id, config.PublisherFontInfo().font_id);
        const FontInfo solen_bold = config.SolenBoldFontInfo();
        if (c.solen_bold) {
            EXPECT_EQ(FontType::SYSTEM, solen_bold.font_type);
            EXPECT_EQ("Zentro Solen Bold", solen_bold.display_name);
            EXPECT_EQ("zentro solen bold", solen_bold.family_name);
            EXPECT_EQ(Config::FontIdForFamily("zentro solen bold", FontType::SYSTEM), solen_bold.font_id);
        } else {
            EXPECT_EQ(FontType::INVALID, solen_bold.font_type);
            EXPECT_EQ(-1, solen_bold.font_id);
        }
        EXPECT_EQ(c.fallback, config.FallbackToLastUsedFont());
        EXPECT_EQ(c.ta_built_in, config.IsBuiltInFontLanguage("ta"));
        EXPECT_TRUE(config.IsBuiltInFontLanguage("TA")); // exact comparison
        EXPECT_TRUE(config.IsBuiltInFontLanguage("latin"));
        EXPECT_EQ(c.downloadable, config.DownloadableFontLanguages());
        EXPECT_TRUE(config.UserFontLists(false).empty()); // e-paper: no file under the root
    }
    const FontInfo& fallback = DefaultFontInfo();
    EXPECT_EQ(-1, fallback.font_id);
    EXPECT_FALSE(fallback.is_default);
    EXPECT_TRUE(fallback.font_faces.empty());
    EXPECT_EQ(FontType::INVALID, fallback.font_type);
}

// What ParseFontList makes of texts that are not quite font lists.
TEST(FontListsTest, ParseFontListReadsWhatItCanOfMalformedTexts)
{
    struct Case {
        const char* name;
        const char* text;
        // group -> families, in order
        std::map<std::string, std::vector<std::string>> groups;
    };
    const Case cases[] = {
        {"empty text", "", {}},
        {"an array", "[]", {}},
        {"trailing characters", R"({"Root": [{"Font Group": "latin", "Fonts": [{"FontFamily": "a"}]}]} x)", {}},
        {"no Root", R"({"Fonts": []})", {}},
        {"Root not an array", R"({"Root": {"Font Group": "latin"}})", {}},
        {"groups without fonts",
         R"({"Root": [1, {"Font Group": "latin"}, {"Font Group": "ja", "Fonts": {}}, {"Font Group": "ko", "Fonts": []}]})",
         {}},
        {"fonts that are no objects",
         R"({"Root": [{"Font Group": "latin", "Fonts": [1, "b", [], {"FontFamily": "a"}]}]})",
         {{"latin", {"a"}}}},
        {"group listed twice",
         R"({"Root": [{"Font Group": "latin", "Fonts": [{"FontFamily": "a"}, {"FontFamily": "b"}]},
                      {"Font Group": "ja", "Fonts": [{"FontFamily": "j"}]},
                      {"Font Group": "latin", "Fonts": [{"FontFamily": "c"}, {"FontFamily": "a"}]}]})",
         {{"latin", {"a", "b", "c", "a"}}, {"ja", {"j"}}}},
        {"names in any case, groups as written",
         R"({"root": [{"font group": "Latin", "FONTS": [{"fontfamily": "a"}]}, {"Fonts": [{"FontFamily": "n"}]}]})",
         {{"Latin", {"a"}}, {"", {"n"}}}},
    };
    ReadingFontListConfigIOS config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FontListMap lists = config.ParseFontList(FontType::READER, c.text);
        std::map<std::string, std::vector<std::string>> groups;
        for (const auto& [group, fonts] : lists) {
            groups[group] = Families(fonts);
        }
        EXPECT_EQ(c.groups, groups);
    }
}

TEST(FontListsTest, MembersOfAnotherTypeReadAsEmpty)
{
    ReadingFontListConfigIOS config;
    const FontListMap lists = config.ParseFontList(
        FontType::DOWNLOADED,
        R"({"Root": [{"Font Group": "zh", "Fonts": [{"DisplayName": 7, "FontFamily": "f", "IsDefault": "true",
            "FontFileSize": 5, "FontFileName": "/fonts/f.ttf", "ResourceName": null}]}]})");
    const FontInfo& font = lists.at("zh").at(0);
    EXPECT_EQ("", font.display_name);
    EXPECT_FALSE(font.is_default);
    EXPECT_FLOAT_EQ(0.0f, font.font_faces.at(0).font_size);
    EXPECT_EQ("/fonts/f.ttf", font.font_faces.at(0).path);
    EXPECT_EQ("", font.resource_name);
    EXPECT_EQ(Config::FontIdForFamily("f", FontType::DOWNLOADED), font.font_id);
}

TEST(FontListsTest, FileSizesAreReadWithADecimalPointWhateverTheLocale)
{
    DecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << "no decimal-comma locale could be made";
    ReadingFontListConfigIOS config;
    const FontListMap lists = config.DownloadableFontLists();
    EXPECT_FLOAT_EQ(17.2f, lists.at("zh-hant").at(0).font_faces.at(0).font_size);
    const FontListMap spaced = config.ParseFontList(
        FontType::DOWNLOADED, R"({"Root": [{"Font Group": "zh", "Fonts": [{"FontFileSize": "  12.8MB"}]}]})");
    EXPECT_FLOAT_EQ(12.8f, spaced.at("zh").at(0).font_faces.at(0).font_size);
}

TEST(FontListsTest, AFileSizeThatIsNoNumberEndsTheParse)
{
    struct Case {
        const char* size;
        bool out_of_range;
    };
    const Case cases[] = {{"MB", false}, {"x17MB", false}, {"1e99MB", true}};
    ReadingFontListConfigIOS config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string text =
            std::string(R"({"Root": [{"Font Group": "zh", "Fonts": [{"FontFileSize": ")") + c.size + R"("}]}]})";
        try {
            config.ParseFontList(FontType::DOWNLOADED, text);
            ADD_FAILURE() << "no failure";
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.out_of_range);
            EXPECT_STREQ("stof", e.what());
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.out_of_range);
            EXPECT_STREQ("stof", e.what());
        }
    }
}

} // namespace
} // namespace presets
} // namespace psdk
