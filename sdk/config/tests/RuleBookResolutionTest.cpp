#include "AaSettingsConfigurationImpl.h"

#include "RuleBookTestSupport.h"
#include "TestRoot.h"

#include "data/EmbeddedTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Types = std::vector<AaSettingType>;

// Shaped like the font sizes of the e-paper rule book: content, format,
// density, then language, with "ALL" standing in at the format and the
// language levels.
const char kFontSizeTree[] = R"({"FONT_SIZE": {
    "RELEVANT_CONTEXT": ["book_content_type", "book_format_type", "display_dpi", "book_language"],
    "VARIANT": {
        "REFLOWABLE": {
            "QL8": {"ALL": {"ALL": "B"}},
            "ALL": {"HDPI": {"ALL": "E"}, "XHDPI": {"ja": "H", "ALL": "G"}}},
        "ALL": {"ALL": {"ALL": {"ALL": "A"}}}},
    "VARIANTS": {"A": {"DEFAULT": 1}, "B": {"DEFAULT": 2}, "E": {"DEFAULT": 5},
                 "G": {"DEFAULT": 7, "OPTIONS": [10, 12]}, "H": {"DEFAULT": 8, "OPTIONS": [9, 11, 13]}}}})";

TEST(RuleBookDescentTest, WorkedExample)
{
    const struct {
        DeviceContext device;
        BookContext book;
        int variant;
    } cases[] = {
        {EinkDevice(300), Book(1, 11, "ja"), 8},   // REFLOWABLE > ALL > XHDPI > ja: H
        {EinkDevice(300), Book(1, 11, "en"), 7},   // ... XHDPI > ALL: G
        {EinkDevice(212), Book(1, 11, "ja"), 5},   // ... HDPI > ALL: E
        {EinkDevice(300), Book(2, 11, "ja"), 2},   // REFLOWABLE > QL8: B
        {EinkDevice(300), Book(1, 3, "en"), 1},    // a comic: ALL all the way, A
        {EinkDevice(160), Book(1, 11, "en"), -1},  // no MDPI and no "ALL" there: nothing
    };
    for (const auto& c : cases) {
        auto rules = RuleBook(kFontSizeTree, c.device, c.book);
        EXPECT_EQ(c.variant, rules->FontSizeDefault(BuiltInType::DEFAULT)) << c.book.book_language << " "
                                                                           << c.device.display_dpi;
        EXPECT_EQ(c.variant != -1, rules->AaSettingSupported(AaSettingType::FONT_SIZE));
    }
}

TEST(RuleBookDescentTest, ContextChangesAreFollowed)
{
    auto rules = RuleBook(kFontSizeTree, EinkDevice(300), Book(1, 11, "ja"));
    EXPECT_EQ(8, rules->FontSizeDefault(BuiltInType::DEFAULT));
    EXPECT_TRUE(rules->SetBookContext(Book(1, 11, "en")));
    EXPECT_EQ(7, rules->FontSizeDefault(BuiltInType::DEFAULT));
    EXPECT_TRUE(rules->SetDeviceContext(EinkDevice(212)));
    EXPECT_EQ(5, rules->FontSizeDefault(BuiltInType::DEFAULT));
    EXPECT_TRUE(rules->SetDeviceContext(EinkDevice(160)));
    EXPECT_EQ(-1, rules->FontSizeDefault(BuiltInType::DEFAULT));
    EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::FONT_SIZE));
}

TEST(RuleBookDescentTest, TreeShapes)
{
    const struct {
        const char* what;
        const char* contexts;
        const char* tree;
        BookContext book;
        ViewContext view;
        int variant; // DEFAULT of the variant reached: A 1, B 2; -1 none
    } cases[] = {
        {"a missing word keeps the level", R"(["book_format_type", "book_language"])", R"({"en": "A"})",
         EnglishBook(), PortraitView(), 1},
        {"a string reached early keeps its name", R"(["book_format_type", "book_language"])", R"({"ZV": "A"})",
         EnglishBook(), PortraitView(), 1},
        {"words of another case match", R"(["book_language"])", R"({"zh-Hant": "B", "zh-Hans": "A"})",
         Book(1, 11, "zh-hans"), PortraitView(), 1},
        {"a null ALL is not taken", R"(["book_format_type", "book_language"])", R"({"ALL": null, "en": "A"})",
         EnglishBook(), PortraitView(), 1},
        {"ALL stands for any word", R"(["book_format_type"])", R"({"QL8": "B", "ALL": "A"})", EnglishBook(),
         PortraitView(), 1},
        {"the word's own member beats an earlier ALL", R"(["book_format_type"])", R"({"ALL": "B", "ZV": "A"})",
         EnglishBook(), PortraitView(), 1},
        {"the first member of a name wins", R"(["book_format_type"])", R"({"zv": "A", "ZV": "B"})", EnglishBook(),
         PortraitView(), 1},
        // No word for the size: "en" meets the level meant for sizes.
        {"a name without a word shifts the words up", R"(["resolution", "book_language"])",
         R"({"1264X1680": {"en": "B"}, "en": "A"})", EnglishBook(), View(1236, 1648, 1), 1},
        {"the known size gives its word", R"(["resolution", "book_language"])",
         R"({"1264X1680": {"en": "B"}, "en": "A"})", EnglishBook(), View(1264, 1680, 1), 2},
        {"entries that are no name give no word", R"([3, null, "book_language"])", R"({"en": "A"})", EnglishBook(),
         PortraitView(), 1},
        {"unknown names give no word", R"(["shelf", "book_language"])", R"({"en": "A"})", EnglishBook(),
         PortraitView(), 1},
        {"lower-case flag words find TRUE", R"(["has_page_numbers"])", R"({"TRUE": "A", "FALSE": "B"})",
         EnglishBook(0x08), PortraitView(), 1},
        {"lower-case flag words find FALSE", R"(["has_page_numbers"])", R"({"TRUE": "A", "FALSE": "B"})",
         EnglishBook(), PortraitView(), 2},
        {"no words: the tree is the name", "[]", R"("A")", EnglishBook(), PortraitView(), 1},
        {"no words and a tree: no name", "[]", R"({"ALL": "A"})", EnglishBook(), PortraitView(), -1},
        {"ending on an object names nothing", R"(["book_format_type"])", R"({"ZV": {"en": "A"}})", EnglishBook(),
         PortraitView(), -1},
        {"ending on a number names nothing", R"(["book_format_type"])", R"({"ZV": 1})", EnglishBook(),
         PortraitView(), -1},
        {"a null member ends the walk", R"(["book_format_type", "book_language"])",
         R"({"ZV": null, "ALL": {"en": "A"}})", EnglishBook(), PortraitView(), -1},
        {"a name of no variant", R"(["book_format_type"])", R"({"ZV": "Z"})", EnglishBook(), PortraitView(), -1},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"FONT_SIZE": {"RELEVANT_CONTEXT": )") + c.contexts +
                                 R"(, "VARIANT": )" + c.tree +
                                 R"(, "VARIANTS": {"A": {"DEFAULT": 1}, "B": {"DEFAULT": 2}}}})";
        auto rules = RuleBook(text, EinkDevice(), c.book, c.view);
        EXPECT_EQ(c.variant, rules->FontSizeDefault(BuiltInType::DEFAULT)) << c.what;
        EXPECT_EQ(c.variant != -1, rules->AaSettingSupported(AaSettingType::FONT_SIZE)) << c.what;
    }
}

TEST(RuleBookDescentTest, VariantsThatMakeNoSupportedSetting)
{
    const char* const texts[] = {
        R"({"BRIGHTNESS": {"VARIANT": "A"}})",
        R"({"BRIGHTNESS": {"VARIANT": "A", "VARIANTS": {"A": {}}}})",
        R"({"BRIGHTNESS": {"VARIANT": "A", "VARIANTS": {"A": "DEFAULT"}}})",
        R"({"BRIGHTNESS": {"VARIANT": "A", "VARIANTS": {"A": null, "a": {"DEFAULT": 1}}}})",
        R"({"BRIGHTNESS": {"VARIANTS": {"A": {"DEFAULT": 1}}}})",
        R"({"BRIGHTNESS": "A"})",
    };
    for (const char* text : texts) {
        auto rules = RuleBook(text);
        EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::BRIGHTNESS)) << text;
        EXPECT_EQ(-1, rules->BrightnessDefault(BuiltInType::DEFAULT)) << text;
        EXPECT_TRUE(rules->GetSettingConfig(AaSettingType::BRIGHTNESS).Empty()) << text;
        EXPECT_EQ(Types{AaSettingType::BRIGHTNESS}, rules->ConfiguredSettings()) << text;
    }
}

TEST(RuleBookDescentTest, MemberNamesIgnoreCase)
{
    auto rules = RuleBook(R"({"font_size": {"relevant_context": ["book_language"], "variant": {"EN": "a"},
                                            "variants": {"A": {"default": 4, "options": [1, 2]}}}})");
    EXPECT_TRUE(rules->AaSettingSupported(AaSettingType::FONT_SIZE));
    EXPECT_EQ(4, rules->FontSizeDefault(BuiltInType::DEFAULT));
    EXPECT_EQ((std::vector<float>{1.0f, 2.0f}), rules->FontSizeRamp());
}

TEST(RuleBookDescentTest, TextThatIsNoObjectHoldsNoSetting)
{
    for (const char* text : {"", "not json", "[1, 2]", R"({"FONT_SIZE": )", "null"}) {
        auto rules = RuleBook(text);
        EXPECT_TRUE(rules->ConfiguredSettings().empty()) << text;
        EXPECT_TRUE(rules->SupportedSettings().empty()) << text;
        EXPECT_EQ(-1, rules->FontSizeDefault(BuiltInType::DEFAULT)) << text;
        EXPECT_TRUE(rules->GetSettingConfig(AaSettingType::FONT_SIZE).Empty()) << text;
    }
}

// iOS: font sizes by format, column modes by format, each with a fall-back
// for formats the tree does not know.
const char kFallbackText[] = R"({
    "FONT_SIZE": {"RELEVANT_CONTEXT": ["book_format_type"],
                  "VARIANT": {"ZV": "C", "QL8": "D", "OSKEN_DEFAULT": "A"},
                  "VARIANTS": {"A": {"DEFAULT": 1, "OPTIONS": [10, 12]}, "C": {"DEFAULT": 3}}},
    "COLUMN_COUNT_MODE_BOOKS": {"RELEVANT_CONTEXT": ["book_format_type"],
                  "VARIANT": {"ZV": "C", "OSKEN_DEFAULT": {"PORTRAIT": "A", "LANDSCAPE": "B"}},
                  "VARIANTS": {"A": {"DEFAULT": "SINGLE"}, "B": {"DEFAULT": "DOUBLE"}, "C": {"DEFAULT": "TRIPLE"}}},
    "BRIGHTNESS": {"RELEVANT_CONTEXT": ["book_format_type"],
                  "VARIANT": {"ZV": "A", "OSKEN_DEFAULT": null},
                  "VARIANTS": {"A": {"DEFAULT": 50}}},
    "CONTRAST": {"RELEVANT_CONTEXT": ["book_format_type"],
                  "VARIANT": {"ZV": "A", "OSKEN_DEFAULT": "Z"},
                  "VARIANTS": {"A": {"DEFAULT": 2}}}})";

TEST(RuleBookFallbackTest, OnlyOnIosAndOnlyWhenTheTreeFindsNothing)
{
    const struct {
        const char* what;
        DeviceContext device;
        int32_t format;
        int32_t orientation;
        int fontSize;
        bool fontSizeSupported;
        ColumnCountModeType columns;
    } cases[] = {
        {"iOS, tree found", IosDevice(), 1, 1, 3, true, ColumnCountModeType::TRIPLE},
        {"iOS, PDF portrait", IosDevice(), 6, 1, 1, false, ColumnCountModeType::SINGLE},
        {"iOS, PDF landscape", IosDevice(), 6, 3, 1, false, ColumnCountModeType::DOUBLE},
        {"iOS, PDF portrait down", IosDevice(), 6, 2, 1, false, ColumnCountModeType::INVALID},
        {"iOS, PDF landscape left", IosDevice(), 6, 4, 1, false, ColumnCountModeType::INVALID},
        {"iOS, PDF system", IosDevice(), 6, 5, 1, false, ColumnCountModeType::INVALID},
        // The tree names D, which does not exist: no fall-back.
        {"iOS, named variant missing", IosDevice(), 2, 1, -1, false, ColumnCountModeType::SINGLE},
        {"e-paper", EinkDevice(), 6, 1, -1, false, ColumnCountModeType::INVALID},
        {"Android", DeviceContext{1, 300, 1.0f}, 6, 1, -1, false, ColumnCountModeType::INVALID},
        {"no device", DeviceContext{0, 300, 1.0f}, 6, 1, -1, false, ColumnCountModeType::INVALID},
    };
    for (const auto& c : cases) {
        auto rules = RuleBook(kFallbackText, c.device, Book(c.format, 11, "en"), View(768, 1024, c.orientation));
        EXPECT_EQ(c.fontSize, rules->FontSizeDefault(BuiltInType::DEFAULT)) << c.what;
        EXPECT_EQ(c.fontSizeSupported, rules->AaSettingSupported(AaSettingType::FONT_SIZE)) << c.what;
        EXPECT_EQ(c.columns, rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT)) << c.what;
        // A fall-back supplies values, never support.
        EXPECT_EQ(c.format == 1, rules->AaSettingSupported(AaSettingType::COLUMN_COUNT_MODE_BOOKS)) << c.what;
    }
}

TEST(RuleBookFallbackTest, ValuesAreReadWhileUnsupported)
{
    auto rules = RuleBook(kFallbackText, IosDevice(), Book(6, 10, "en"), View(768, 1024, 1));
    EXPECT_EQ((std::vector<float>{10.0f, 12.0f}), rules->FontSizeRamp());
    EXPECT_TRUE(rules->IsValidFontSizeIndex(1));
    EXPECT_EQ(ColumnCountModeType::SINGLE, rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT));
    EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::FONT_SIZE));
    EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
    // A null fall-back, and one naming no variant, give nothing.
    EXPECT_EQ(-1, rules->BrightnessDefault(BuiltInType::DEFAULT));
    EXPECT_EQ(-1, rules->ContrastDefault(BuiltInType::DEFAULT));
    EXPECT_TRUE(rules->SupportedSettings().empty());
}

TEST(RuleBookLazinessTest, ResolvesOnceAtTheNextReadAfterARealChange)
{
    const std::string text = R"({
        "FONT_SIZE": {"RELEVANT_CONTEXT": ["book_language"], "VARIANT": {"ja": "A", "ALL": "B"},
                      "VARIANTS": {"A": {"DEFAULT": 1}, "B": {"DEFAULT": 2}}},
        "BRIGHTNESS": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 100}}},
        "GLOSSA": {"RELEVANT_CONTEXT": ["display_dpi"], "VARIANT": {"XHDPI": "A"},
                   "VARIANTS": {"A": {"DEFAULT": true}}}})";
    std::unique_ptr<AaSettingsConfigurationImpl> rules;
    auto resolutions = [&](const std::function<void()>& step) {
        LibraryLog log;
        step();
        return ResolvedCount(log.Take());
    };

    EXPECT_EQ(0, resolutions([&] { rules = RuleBook(text); }));
    EXPECT_EQ(0, resolutions([&] { rules->ConfiguredSettings(); }));
    // The first read resolves every setting of the text, whichever it asks.
    EXPECT_EQ(3, resolutions([&] { EXPECT_EQ(2, rules->FontSizeDefault(BuiltInType::DEFAULT)); }));
    EXPECT_EQ(0, resolutions([&] {
                  rules->BrightnessDefault(BuiltInType::DEFAULT);
                  rules->GlossaDefault(BuiltInType::DEFAULT);
                  rules->SupportedSettings();
              }));

    // Changes that are no change.
    EXPECT_EQ(0, resolutions([&] {
                  EXPECT_FALSE(rules->SetDeviceContext(DeviceContext{3, 300, 3.5f}));
                  EXPECT_FALSE(rules->SetBookContext(EnglishBook()));
                  EXPECT_FALSE(rules->SetViewContext(PortraitView()));
                  rules->FontSizeDefault(BuiltInType::DEFAULT);
              }));

    // A real change resolves nothing by itself, then once at the next read.
    EXPECT_EQ(0, resolutions([&] { EXPECT_TRUE(rules->SetBookContext(Book(1, 11, "ja"))); }));
    EXPECT_EQ(3, resolutions([&] {
                  EXPECT_TRUE(rules->AaSettingSupported(AaSettingType::GLOSSA));
                  EXPECT_EQ(1, rules->FontSizeDefault(BuiltInType::DEFAULT));
                  rules->BrightnessDefault(BuiltInType::DEFAULT);
              }));

    // Several changes still make one resolution.
    EXPECT_EQ(3, resolutions([&] {
                  EXPECT_TRUE(rules->SetDeviceContext(EinkDevice(160)));
                  EXPECT_TRUE(rules->SetViewContext(View(600, 800, 1)));
                  EXPECT_TRUE(rules->SetBookContext(EnglishBook()));
                  EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::GLOSSA));
                  EXPECT_EQ(2, rules->FontSizeDefault(BuiltInType::DEFAULT));
              }));
}

TEST(RuleBookLazinessTest, VerboseLineShowsTheVariant)
{
    auto rules = RuleBook(OneSetting("FONT_SIZE", R"({"DEFAULT": 3, "OPTIONS": [1.5, 2]})"));
    LibraryLog log;
    rules->FontSizeRamp();
    const std::string printed = log.Take();
    const std::string variant = rules->GetSettingConfig(AaSettingType::FONT_SIZE).Serialize(true);
    EXPECT_NE(std::string::npos, variant.find('\n')) << "pretty form expected";
    EXPECT_TRUE(Contains(printed, "AaSettingsConfigurationImpl")) << printed;
    EXPECT_TRUE(Contains(printed, "ParseConfiguration() - Parsed FONT_SIZE: " + variant)) << printed;
}

TEST(RuleBookSettingsTest, ConfiguredSettingsFollowTheTextNotTheContexts)
{
    const std::string text = R"({
        "GLOSSA": {"RELEVANT_CONTEXT": ["book_format_type"], "VARIANT": {"PDF": "A"},
                   "VARIANTS": {"A": {"DEFAULT": true}}},
        "Font_Size": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 1}}},
        "SHELF": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 1}}},
        "INVALID": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 1}}},
        "brightness": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 1}}},
        "CONTRAST": {}})";
    const Types configured{AaSettingType::BRIGHTNESS, AaSettingType::CONTRAST, AaSettingType::FONT_SIZE,
                           AaSettingType::GLOSSA};
    auto rules = RuleBook(text);
    EXPECT_EQ(configured, rules->ConfiguredSettings());
    // "Font_Size" is no setting name when resolving: it names neither case.
    EXPECT_EQ(Types{AaSettingType::BRIGHTNESS}, rules->SupportedSettings());
    EXPECT_TRUE(rules->SetBookContext(Book(6, 10, "en")));
    EXPECT_EQ(configured, rules->ConfiguredSettings());
    EXPECT_EQ((Types{AaSettingType::BRIGHTNESS, AaSettingType::GLOSSA}), rules->SupportedSettings());
}

TEST(RuleBookSettingsTest, RestrictedBookSupportsOnlyThreeTypes)
{
    const std::string text = R"({
        "GLOSSA": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": true}}},
        "PAGE_ORIENTATION_MODE": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": "SYSTEM"}}},
        "FONT_SIZE": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 4}}},
        "AUTO_BRIGHTNESS": {"VARIANT": "Z", "VARIANTS": {"A": {"DEFAULT": true}}},
        "BRIGHTNESS": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 100}}}})";
    auto rules = RuleBook(text);
    EXPECT_EQ((Types{AaSettingType::BRIGHTNESS, AaSettingType::FONT_SIZE, AaSettingType::PAGE_ORIENTATION_MODE,
                     AaSettingType::GLOSSA}),
              rules->SupportedSettings());
    EXPECT_TRUE(rules->SetBookContext(EnglishBook(0x80)));
    // The three keep what the text says: AUTO_BRIGHTNESS resolves nothing.
    EXPECT_EQ((Types{AaSettingType::BRIGHTNESS, AaSettingType::PAGE_ORIENTATION_MODE}), rules->SupportedSettings());
    EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::FONT_SIZE));
    EXPECT_FALSE(rules->AaSettingSupported(AaSettingType::AUTO_BRIGHTNESS));
    // Defaults are still there for presets to fall back on.
    EXPECT_EQ(4, rules->FontSizeDefault(BuiltInType::DEFAULT));
}

TEST(RuleBookSettingsTest, TypesOutsideTheTextAreNotSupported)
{
    auto rules = RuleBook(OneSetting("BRIGHTNESS", R"({"DEFAULT": 100})"));
    for (int32_t value : {-1, 0, 2, 43, 44, 1000}) {
        const auto type = static_cast<AaSettingType>(value);
        EXPECT_FALSE(rules->AaSettingSupported(type)) << value;
        EXPECT_TRUE(rules->GetSettingConfig(type).Empty()) << value;
        EXPECT_FALSE(rules->IsValidOptionIndex(type, 0)) << value;
    }
    EXPECT_TRUE(rules->AaSettingSupported(AaSettingType::BRIGHTNESS));
}

TEST(RuleBookDependentsTest, ReadOnceWhenFirstResolvedAndKept)
{
    const std::string text = R"({
        "FONT_ID": {"VARIANT": "Z",
                    "DEPENDENTS": ["FONT_BOLDNESS", "invalid", "nope", "Font_Size", 5, null, "page_color_mode"]},
        "SHOW_MEDIA": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": true}}, "DEPENDENTS": ["x", 3]},
        "FONT_SIZE": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 1}}, "DEPENDENTS": "FONT_ID"}})";
    auto rules = RuleBook(text);
    EXPECT_TRUE(rules->Dependents().empty()) << "read when resolved, not before";

    rules->FontSizeDefault(BuiltInType::DEFAULT);
    const std::map<AaSettingType, Types> expected{
        {AaSettingType::FONT_ID,
         {AaSettingType::FONT_BOLDNESS, AaSettingType::INVALID, AaSettingType::PAGE_COLOR_MODE}},
    };
    EXPECT_EQ(expected, rules->Dependents());

    // Later resolutions neither read the lists again nor drop them.
    EXPECT_TRUE(rules->SetBookContext(Book(1, 11, "ja")));
    rules->FontSizeDefault(BuiltInType::DEFAULT);
    EXPECT_TRUE(rules->SetViewContext(View(100, 100, 3)));
    rules->ParseConfiguration();
    EXPECT_EQ(expected, rules->Dependents());
}

TEST(RuleBookSetterTest, ChangesThatCount)
{
    const DeviceContext device{3, 300, 1.0f};
    const struct {
        DeviceContext next;
        bool changed;
    } devices[] = {
        {device, false},
        {DeviceContext{3, 300, 2.0f}, false},
        {DeviceContext{3, 301, 1.0f}, true},
        {DeviceContext{4, 300, 1.0f}, true},
    };
    for (const auto& c : devices) {
        auto rules = RuleBook("{}", device);
        EXPECT_EQ(c.changed, rules->SetDeviceContext(c.next)) << c.next.device_type << " " << c.next.display_dpi;
        EXPECT_FALSE(rules->SetDeviceContext(c.next)) << "the same again";
    }

    const BookContext book = Book(1, 11, "en", 0x18);
    const BookContext books[] = {Book(2, 11, "en", 0x18), Book(1, 10, "en", 0x18), Book(1, 11, "EN", 0x18),
                                 Book(1, 11, "en ", 0x18), Book(1, 11, "en", 0x19)};
    for (const BookContext& next : books) {
        auto rules = RuleBook("{}", device, book);
        EXPECT_FALSE(rules->SetBookContext(book));
        EXPECT_TRUE(rules->SetBookContext(next)) << next.book_language << " " << next.book_flags;
        EXPECT_FALSE(rules->SetBookContext(next));
    }

    const ViewContext view = View(1264, 1680, 1);
    for (const ViewContext& next : {View(1265, 1680, 1), View(1264, 1681, 1), View(1264, 1680, 3)}) {
        auto rules = RuleBook("{}", device, book, view);
        EXPECT_FALSE(rules->SetViewContext(view));
        EXPECT_TRUE(rules->SetViewContext(next));
        EXPECT_FALSE(rules->SetViewContext(next));
    }
}

// Both column settings say DOUBLE; books set vertically read SINGLE only.
const char kColumnsText[] = R"({
    "COLUMN_COUNT_MODE_BOOKS": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": "DOUBLE",
        "OPTIONS": ["SINGLE", "DOUBLE"], "VALUES": {"SINGLE": 1, "DOUBLE": 2}}}},
    "COLUMN_COUNT_MODE_PERIODICALS": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": "DOUBLE",
        "OPTIONS": ["SINGLE", "DOUBLE"], "VALUES": {"SINGLE": 1, "DOUBLE": 2}}}}})";

TEST(RuleBookVerticalTextTest, SetOnlyByABookChangeOffTheEpaperDevice)
{
    const struct {
        int32_t device;
        BookContext book;
        bool vertical;
    } cases[] = {
        {4, Book(4, 11, "zh-Hant"), true},
        {4, Book(4, 11, "yue-zh"), true},
        {4, Book(4, 11, "ZH"), false},
        {4, Book(4, 11, "ja"), false},
        {4, Book(1, 11, "zh-Hant"), false},
        {4, Book(1, 11, "en", 0x20), true},
        {1, Book(1, 11, "en", 0x20), true},
        {2, Book(4, 11, "zh"), true},
        {3, Book(4, 11, "zh-Hant", 0x20), false},
        {0, Book(1, 11, "en", 0x20), false},
    };
    const std::unordered_map<ColumnCountModeType, int> single{{ColumnCountModeType::SINGLE, 1}};
    const std::unordered_map<ColumnCountModeType, int> both{{ColumnCountModeType::SINGLE, 1},
                                                            {ColumnCountModeType::DOUBLE, 2}};
    for (const auto& c : cases) {
        auto rules = RuleBook(kColumnsText, DeviceContext{c.device, 300, 1.0f});
        ASSERT_TRUE(rules->SetBookContext(c.book));
        const std::string what = std::to_string(c.device) + " " + c.book.book_language;
        EXPECT_EQ(c.vertical ? ColumnCountModeType::SINGLE : ColumnCountModeType::DOUBLE,
                  rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT))
            << what;
        EXPECT_EQ(c.vertical ? single : both, rules->ColumnCountModeBooksOptions()) << what;
        // Periodicals are never overridden.
        EXPECT_EQ(ColumnCountModeType::DOUBLE, rules->ColumnCountModePeriodicalsDefault(BuiltInType::DEFAULT));
        EXPECT_EQ(both, rules->ColumnCountModePeriodicalsOptions());
        // The override holds for every preset type, even those the text lacks.
        EXPECT_EQ(c.vertical ? ColumnCountModeType::SINGLE : ColumnCountModeType::INVALID,
                  rules->ColumnCountModeBooksDefault(BuiltInType::LARGE))
            << what;
    }
}

TEST(RuleBookVerticalTextTest, KeptAcrossEqualBooksAndNotComputedAtConstruction)
{
    const BookContext vertical = Book(4, 11, "zh-Hant");
    auto rules = RuleBook(kColumnsText, IosDevice(), vertical);
    EXPECT_EQ(ColumnCountModeType::DOUBLE, rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT));
    EXPECT_FALSE(rules->SetBookContext(vertical));
    EXPECT_EQ(ColumnCountModeType::DOUBLE, rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT));

    EXPECT_TRUE(rules->SetBookContext(EnglishBook()));
    EXPECT_TRUE(rules->SetBookContext(vertical));
    EXPECT_EQ(ColumnCountModeType::SINGLE, rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT));
    EXPECT_FALSE(rules->SetBookContext(vertical));
    EXPECT_EQ(ColumnCountModeType::SINGLE, rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT));
    EXPECT_TRUE(rules->SetBookContext(EnglishBook()));
    EXPECT_EQ(ColumnCountModeType::DOUBLE, rules->ColumnCountModeBooksDefault(BuiltInType::DEFAULT));
}

// Reads alternate with context changes, so that every read runs on a fresh
// resolution; AddressSanitizer reports any variant read after it was
// replaced.
TEST(RuleBookResolutionLifetimeTest, ReadsAcrossResolutionsSeeLiveVariants)
{
    auto rules = RuleBook(kFontSizeTree, EinkDevice(300), Book(1, 11, "ja"));
    const std::vector<std::function<void()>> reads = {
        [&] { rules->FontSizeRamp(); },
        [&] { rules->IsValidFontSizeIndex(1); },
        [&] { rules->FontSizeDefault(BuiltInType::DEFAULT); },
        [&] { rules->AaSettingSupported(AaSettingType::FONT_SIZE); },
        [&] { rules->SupportedSettings(); },
        [&] { rules->IsValidOptionIndex(AaSettingType::FONT_SIZE, 0); },
        [&] { rules->GetSettingConfig(AaSettingType::FONT_SIZE).Serialize(false); },
    };
    bool japanese = true;
    for (int round = 0; round < 3; ++round) {
        for (const auto& read : reads) {
            japanese = !japanese;
            ASSERT_TRUE(rules->SetBookContext(Book(1, 11, japanese ? "ja" : "en")));
            read();
            EXPECT_EQ(japanese ? 8 : 7, rules->FontSizeDefault(BuiltInType::DEFAULT));
        }
    }

    // A variant handed out stays as it was until the next read resolves.
    const pndk::format::JsonObject& held = rules->GetSettingConfig(AaSettingType::FONT_SIZE);
    const std::string before = held.Serialize(false);
    ASSERT_TRUE(rules->SetBookContext(Book(1, 11, japanese ? "en" : "ja")));
    EXPECT_EQ(before, held.Serialize(false));
    EXPECT_EQ(japanese ? 7 : 8, rules->FontSizeDefault(BuiltInType::DEFAULT));
}

TEST(RuleBookConstructionTest, BuiltInTextByDeviceType)
{
    const struct {
        int32_t device;
        std::string_view text;
    } cases[] = {
        {0, data::kRulebookEinkJson}, {1, data::kRulebookEinkJson}, {2, data::kRulebookEinkJson},
        {3, data::kRulebookEinkJson}, {4, data::kRulebookIosJson},  {5, data::kRulebookEinkJson},
    };
    for (const auto& c : cases) {
        const DeviceContext device{c.device, 300, 1.0f};
        AaSettingsConfigurationImpl builtIn(nullptr, device, EnglishBook(), PortraitView());
        auto fromText = RuleBook(std::string(c.text), device);
        ASSERT_EQ(fromText->ConfiguredSettings(), builtIn.ConfiguredSettings()) << c.device;
        for (AaSettingType type : fromText->ConfiguredSettings()) {
            EXPECT_EQ(fromText->GetSettingConfig(type).Serialize(false),
                      builtIn.GetSettingConfig(type).Serialize(false))
                << c.device << " " << AaSettingTypeToString(type);
        }
    }
}

} // namespace
} // namespace presets
} // namespace psdk
