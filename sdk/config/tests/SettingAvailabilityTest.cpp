#include "InstalledManager.h"
#include "MockReadingPreset.h"
#include "RuleBookTestSupport.h"
#include "TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using ::testing::NiceMock;
using ::testing::Return;
using Types = std::vector<AaSettingType>;

constexpr const char* kTwoOptions = R"({"DEFAULT": 0, "OPTIONS": [0, 1]})";

// Every setting of the vocabulary, each resolving to a variant of two
// options unless `variants` names another.
std::string EverySetting(const std::map<std::string, std::string>& variants = {})
{
    std::string text = "{";
    for (int32_t value = 1; value <= 43; ++value) {
        const std::string name = AaSettingTypeToString(static_cast<AaSettingType>(value));
        const auto found = variants.find(name);
        const std::string variant = found == variants.end() ? kTwoOptions : found->second;
        text += std::string(value == 1 ? "" : ",") + "\"" + name + "\": {\"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " +
                variant + "}}";
    }
    return text + "}";
}

// The answers of the preset being edited.
struct PresetValues {
    PageOrientationModeType orientation = PageOrientationModeType::PORTRAIT;
    ToggleStatus scrolling = ToggleStatus::OFF;
    ToggleStatus media = ToggleStatus::OFF;
    ToggleStatus ruler = ToggleStatus::OFF;
    long long font = 7;
    float fontSize = 10.0f;
    PageMargin margins;
};

std::shared_ptr<NiceMock<MockReadingPreset>> Preset(const PresetValues& values = {})
{
    auto preset = std::make_shared<NiceMock<MockReadingPreset>>();
    ON_CALL(*preset, OrientationMode()).WillByDefault(Return(values.orientation));
    ON_CALL(*preset, ContinuousScrolling()).WillByDefault(Return(values.scrolling));
    ON_CALL(*preset, ShowMedia()).WillByDefault(Return(values.media));
    ON_CALL(*preset, ReadingRuler()).WillByDefault(Return(values.ruler));
    ON_CALL(*preset, FontId()).WillByDefault(Return(values.font));
    ON_CALL(*preset, FontSize()).WillByDefault(Return(values.fontSize));
    ON_CALL(*preset, PageMarginValue()).WillByDefault(Return(values.margins));
    return preset;
}

PageMargin Sides(float left, float right)
{
    PageMargin margins;
    margins.left = left;
    margins.right = right;
    return margins;
}

TEST(SettingAvailabilityTest, RestrictedBookSupportsOnlyThreeSettings)
{
    const auto book = RuleBook(EverySetting(), EinkDevice(), EnglishBook(0x80));
    EXPECT_EQ((Types{AaSettingType::BRIGHTNESS, AaSettingType::PAGE_ORIENTATION_MODE, AaSettingType::AUTO_BRIGHTNESS}),
              book->SupportedSettings());
    EXPECT_FALSE(book->AaSettingVisible(AaSettingType::FONT_SIZE));
    EXPECT_FALSE(book->AaSettingEnabled(AaSettingType::FONT_SIZE, Preset()));
}

TEST(SettingAvailabilityTest, ListsNarrowEachOtherInSettingOrder)
{
    const std::string text = "{" + std::string(R"("FONT_SIZE": {"VARIANT": "A", "VARIANTS": {"A": {"OPTIONS": [1, 2]}}},)") +
                             R"("BRIGHTNESS": {"VARIANT": "A", "VARIANTS": {"A": {"DEFAULT": 100}}},)" +
                             R"("CONTRAST": {"VARIANT": "A", "VARIANTS": {"A": {"OPTIONS": [3]}}},)" +
                             R"("PAGE_ORIENTATION_MODE": {"VARIANT": "A", "VARIANTS": {"A": {"OPTIONS": []}}},)" +
                             R"("GLOSSA": {"VARIANT": "B", "VARIANTS": {"A": {"DEFAULT": false}}}})";
    const auto book = RuleBook(text, EinkDevice(), EnglishBook(0x02));
    InstalledManager manager(Preset());
    EXPECT_EQ((Types{AaSettingType::BRIGHTNESS, AaSettingType::CONTRAST, AaSettingType::FONT_SIZE,
                     AaSettingType::PAGE_ORIENTATION_MODE}),
              book->SupportedSettings());
    // One option hides a setting, an empty list does not.
    EXPECT_EQ((Types{AaSettingType::BRIGHTNESS, AaSettingType::FONT_SIZE, AaSettingType::PAGE_ORIENTATION_MODE}),
              book->VisibleSettings());
    // Flag 0x02 withdraws the orientation choice.
    EXPECT_EQ((Types{AaSettingType::BRIGHTNESS, AaSettingType::FONT_SIZE}), book->EnabledSettings(Preset()));
    EXPECT_FALSE(book->AaSettingVisible(static_cast<AaSettingType>(44)));
    EXPECT_FALSE(book->AaSettingEnabled(static_cast<AaSettingType>(44), Preset()));
}

TEST(SettingAvailabilityTest, SingleChoiceSettingsAreHidden)
{
    const auto eink =
        RuleBook(OneSetting("COLUMN_COUNT_MODE_BOOKS", R"({"DEFAULT": "SINGLE", "OPTIONS": ["SINGLE"]})"));
    EXPECT_TRUE(eink->AaSettingSupported(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
    EXPECT_FALSE(eink->AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));

    const auto ios = RuleBook(OneSetting("READING_PRESETS", R"({"DEFAULT": true, "OPTIONS": ["ON"]})"), IosDevice(),
                              EnglishBook(), View(1024, 768, 3));
    EXPECT_TRUE(ios->AaSettingSupported(AaSettingType::READING_PRESETS));
    EXPECT_FALSE(ios->AaSettingVisible(AaSettingType::READING_PRESETS));
}

TEST(SettingAvailabilityTest, RulerSettingsFollowTheActivePresetsRuler)
{
    const auto book = RuleBook(EverySetting(), IosDevice(), EnglishBook(), View(1024, 768, 3));
    const Types ruler{AaSettingType::READING_RULER_OPACITY, AaSettingType::READING_RULER_COLOR,
                      AaSettingType::READING_RULER_STYLE};
    for (const AaSettingType type : ruler) {
        EXPECT_FALSE(book->AaSettingVisible(type)) << "no manager";
    }
    {
        InstalledManager manager(nullptr);
        for (const AaSettingType type : ruler) {
            EXPECT_FALSE(book->AaSettingVisible(type)) << "no active preset";
        }
    }

    auto preset = std::make_shared<NiceMock<MockReadingPreset>>();
    InstalledManager manager(preset);
    EXPECT_CALL(*preset, ReadingRuler()).WillRepeatedly(Return(ToggleStatus::OFF));
    LibraryLog log;
    for (const AaSettingType type : ruler) {
        EXPECT_FALSE(book->AaSettingVisible(type));
    }
    ::testing::Mock::VerifyAndClearExpectations(preset.get());
    // Turned on in the preset: no context change, no new resolution.
    EXPECT_CALL(*preset, ReadingRuler()).WillRepeatedly(Return(ToggleStatus::ON));
    for (const AaSettingType type : ruler) {
        EXPECT_TRUE(book->AaSettingVisible(type));
    }
    EXPECT_EQ(0, ResolvedCount(log.Take()));
}

TEST(SettingAvailabilityTest, FontChoiceIsHiddenForJapaneseDictionariesOnIos)
{
    struct Case {
        DeviceContext device;
        BookContext book;
        bool visible;
    };
    const Case cases[] = {
        {IosDevice(), Book(1, 4, "ja"), false},
        {IosDevice(), Book(1, 4, "ja-JP"), false},
        {IosDevice(), Book(1, 11, "ja"), true},
        {IosDevice(), Book(1, 4, "en"), true},
        {EinkDevice(), Book(1, 4, "ja"), true},
    };
    for (const Case& c : cases) {
        const auto book = RuleBook(EverySetting(), c.device, c.book);
        EXPECT_EQ(c.visible, book->AaSettingVisible(AaSettingType::FONT_ID))
            << c.device.device_type << " " << c.book.book_language << " " << c.book.book_content_type;
    }
}

TEST(SettingAvailabilityTest, PageColourIsHiddenWhileMediaAreShown)
{
    const auto withMedia = RuleBook(EverySetting(), IosDevice());
    const auto withoutMedia = RuleBook(OneSetting("PAGE_COLOR_MODE", kTwoOptions), IosDevice());
    EXPECT_TRUE(withMedia->AaSettingVisible(AaSettingType::PAGE_COLOR_MODE)) << "no manager";

    PresetValues values;
    values.media = ToggleStatus::ON;
    const auto preset = Preset(values);
    InstalledManager manager(preset);
    EXPECT_FALSE(withMedia->AaSettingVisible(AaSettingType::PAGE_COLOR_MODE));
    EXPECT_FALSE(withMedia->AaSettingEnabled(AaSettingType::PAGE_COLOR_MODE, preset));
    EXPECT_TRUE(withoutMedia->AaSettingVisible(AaSettingType::PAGE_COLOR_MODE));
    EXPECT_TRUE(withoutMedia->AaSettingEnabled(AaSettingType::PAGE_COLOR_MODE, preset));
}

TEST(SettingAvailabilityTest, VerticalTextHidesTheBookColumnChoice)
{
    const auto book = RuleBook(EverySetting(), IosDevice(), Book(1, 11, "en"));
    EXPECT_TRUE(book->AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
    ASSERT_TRUE(book->SetBookContext(Book(4, 11, "zh-Hant")));
    EXPECT_FALSE(book->AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
    ASSERT_TRUE(book->SetBookContext(Book(1, 11, "en", 0x20)));
    EXPECT_FALSE(book->AaSettingVisible(AaSettingType::COLUMN_COUNT_MODE_BOOKS));
}

TEST(SettingAvailabilityTest, EnablementFollowsDeviceBookViewAndPreset)
{
    using T = AaSettingType;
    using O = PageOrientationModeType;
    constexpr ToggleStatus ON = ToggleStatus::ON;
    constexpr ToggleStatus OFF = ToggleStatus::OFF;
    const DeviceContext eink = EinkDevice();
    const DeviceContext ios = IosDevice();
    const DeviceContext android{1, 320, 2.0f};
    struct Case {
        const char* name;
        DeviceContext device;
        BookContext book;
        int32_t view;
        T type;
        O orientation;
        ToggleStatus scrolling;
        ToggleStatus media;
        bool enabled;
    };
    const Case cases[] = {
        // Manga: cropping and spreads only in portrait, and not in a
        // landscape view of a book without orientation choice.
        {"manga portrait crop", eink, Book(1, 7, "ja"), 1, T::CROP_MARGINS, O::PORTRAIT, OFF, OFF, true},
        {"manga landscape crop", eink, Book(1, 7, "ja"), 1, T::CROP_MARGINS, O::LANDSCAPE, OFF, OFF, false},
        {"manga locked landscape view", eink, Book(1, 7, "ja", 0x02), 3, T::CROP_MARGINS, O::PORTRAIT, OFF, OFF, false},
        {"manga locked portrait view", eink, Book(1, 7, "ja", 0x02), 1, T::CROP_MARGINS, O::PORTRAIT, OFF, OFF, true},
        {"manga portrait spread", eink, Book(1, 7, "ja"), 1, T::PREVIEW_DOUBLE_PAGE_SPREAD, O::PORTRAIT, OFF, OFF, true},
        {"manga landscape spread", eink, Book(1, 7, "ja"), 1, T::PREVIEW_DOUBLE_PAGE_SPREAD, O::LANDSCAPE, OFF, OFF,
         false},
        {"manga landscape crop on iOS", ios, Book(1, 7, "ja"), 3, T::CROP_MARGINS, O::LANDSCAPE, OFF, OFF, true},
        {"QL8 manga landscape fit", eink, Book(2, 7, "ja"), 1, T::FIT_TO_SCREEN, O::LANDSCAPE, OFF, OFF, false},
        {"QL8 manga portrait fit", eink, Book(2, 7, "ja"), 1, T::FIT_TO_SCREEN, O::PORTRAIT, OFF, OFF, true},
        {"QL8 comic fit", eink, Book(2, 3, "en"), 1, T::FIT_TO_SCREEN, O::PORTRAIT, OFF, OFF, false},
        {"ZV comic fit", eink, Book(1, 3, "en"), 1, T::FIT_TO_SCREEN, O::LANDSCAPE, OFF, OFF, true},
        // Fixed layout.
        {"fixed panel", eink, Book(1, 5, "en"), 1, T::VIRTUAL_PANEL, O::PORTRAIT, OFF, OFF, false},
        {"fixed spread", eink, Book(1, 5, "en"), 1, T::PREVIEW_DOUBLE_PAGE_SPREAD, O::PORTRAIT, OFF, OFF, false},
        {"fixed animation", eink, Book(1, 5, "en"), 1, T::ANIMATION, O::PORTRAIT, OFF, OFF, false},
        {"fixed panel on iOS", ios, Book(1, 5, "en"), 1, T::VIRTUAL_PANEL, O::PORTRAIT, OFF, OFF, true},
        {"QL8 childrens animation", eink, Book(2, 2, "en"), 1, T::ANIMATION, O::PORTRAIT, OFF, OFF, false},
        {"QL8 childrens animation on iOS", ios, Book(2, 2, "en"), 1, T::ANIMATION, O::PORTRAIT, OFF, OFF, true},
        {"ZV comic animation", eink, Book(1, 3, "en"), 1, T::ANIMATION, O::PORTRAIT, OFF, OFF, true},
        // Hyphenation per device and format.
        {"hyphenation ZV", eink, Book(1, 11, "en"), 1, T::HYPHENATION, O::PORTRAIT, OFF, OFF, true},
        {"hyphenation QL8", eink, Book(2, 11, "en"), 1, T::HYPHENATION, O::PORTRAIT, OFF, OFF, false},
        {"hyphenation TARN7", eink, Book(3, 11, "en"), 1, T::HYPHENATION, O::PORTRAIT, OFF, OFF, false},
        {"hyphenation QL8 on iOS", ios, Book(2, 11, "en"), 1, T::HYPHENATION, O::PORTRAIT, OFF, OFF, true},
        {"hyphenation VORNA on iOS", ios, Book(5, 11, "en"), 1, T::HYPHENATION, O::PORTRAIT, OFF, OFF, false},
        {"hyphenation VORNA on Android", android, Book(5, 11, "en"), 1, T::HYPHENATION, O::PORTRAIT, OFF, OFF, true},
        // Justification on the e-paper device.
        {"justify ZV", eink, Book(1, 11, "en"), 1, T::JUSTIFICATION_MODE, O::PORTRAIT, OFF, OFF, true},
        {"justify ZV vertical", eink, Book(1, 11, "ja", 0x20), 1, T::JUSTIFICATION_MODE, O::PORTRAIT, OFF, OFF, false},
        {"justify QL8", eink, Book(2, 11, "en"), 1, T::JUSTIFICATION_MODE, O::PORTRAIT, OFF, OFF, false},
        // Continuous scrolling and what it rules out.
        {"scrolling ZV", ios, Book(1, 11, "en"), 1, T::CONTINUOUS_SCROLLING, O::PORTRAIT, OFF, OFF, true},
        {"scrolling QL8", ios, Book(2, 11, "en"), 1, T::CONTINUOUS_SCROLLING, O::PORTRAIT, OFF, OFF, false},
        {"scrolling vertical", ios, Book(1, 11, "ja", 0x20), 1, T::CONTINUOUS_SCROLLING, O::PORTRAIT, OFF, OFF, false},
        {"ruler QL8", ios, Book(2, 11, "en"), 1, T::READING_RULER, O::PORTRAIT, OFF, OFF, false},
        {"page turn while scrolling", ios, Book(1, 11, "en"), 1, T::PAGE_TURN_ANIMATION, O::PORTRAIT, ON, OFF, false},
        {"page turn without scrolling", ios, Book(1, 11, "en"), 1, T::PAGE_TURN_ANIMATION, O::PORTRAIT, OFF, OFF, true},
        {"page turn, QL8 scrolling", ios, Book(2, 11, "en"), 1, T::PAGE_TURN_ANIMATION, O::PORTRAIT, ON, OFF, true},
        {"columns while scrolling", ios, Book(1, 11, "en"), 1, T::COLUMN_COUNT_MODE_BOOKS, O::PORTRAIT, ON, OFF, false},
        {"columns with media", ios, Book(1, 11, "en"), 1, T::COLUMN_COUNT_MODE_BOOKS, O::PORTRAIT, OFF, ON, false},
        {"columns", ios, Book(1, 11, "en"), 1, T::COLUMN_COUNT_MODE_BOOKS, O::PORTRAIT, OFF, OFF, true},
        {"columns vertical on eink", eink, Book(1, 11, "en", 0x20), 1, T::COLUMN_COUNT_MODE_BOOKS, O::PORTRAIT, OFF,
         OFF, false},
        // Periodical columns: landscape only, never for ZV magazines.
        {"periodical landscape", ios, Book(2, 9, "en"), 3, T::COLUMN_COUNT_MODE_PERIODICALS, O::LANDSCAPE, OFF, OFF,
         true},
        {"periodical portrait", ios, Book(2, 9, "en"), 3, T::COLUMN_COUNT_MODE_PERIODICALS, O::PORTRAIT, OFF, OFF,
         false},
        {"periodical upside down", ios, Book(2, 9, "en"), 3, T::COLUMN_COUNT_MODE_PERIODICALS, O::PORTRAIT_DOWN, OFF,
         OFF, false},
        {"periodical system, portrait view", ios, Book(2, 9, "en"), 1, T::COLUMN_COUNT_MODE_PERIODICALS, O::SYSTEM,
         OFF, OFF, false},
        {"periodical system, landscape view", ios, Book(2, 9, "en"), 3, T::COLUMN_COUNT_MODE_PERIODICALS, O::SYSTEM,
         OFF, OFF, true},
        {"periodical portrait-down view", ios, Book(2, 9, "en"), 2, T::COLUMN_COUNT_MODE_PERIODICALS, O::LANDSCAPE,
         OFF, OFF, false},
        {"ZV magazine", ios, Book(1, 6, "en"), 3, T::COLUMN_COUNT_MODE_PERIODICALS, O::LANDSCAPE, OFF, OFF, false},
        {"ZV newspaper", ios, Book(1, 8, "en"), 3, T::COLUMN_COUNT_MODE_PERIODICALS, O::LANDSCAPE, OFF, OFF, false},
        {"QL8 newspaper", ios, Book(2, 8, "en"), 3, T::COLUMN_COUNT_MODE_PERIODICALS, O::LANDSCAPE, OFF, OFF, true},
        // Media and orientation.
        {"auto play with media", ios, Book(1, 1, "en"), 1, T::AUTO_PLAY_MEDIA, O::PORTRAIT, OFF, ON, true},
        {"auto play without media", ios, Book(1, 1, "en"), 1, T::AUTO_PLAY_MEDIA, O::PORTRAIT, OFF, OFF, false},
        {"orientation", eink, Book(1, 11, "en"), 1, T::PAGE_ORIENTATION_MODE, O::PORTRAIT, OFF, OFF, true},
        {"orientation withdrawn", eink, Book(1, 11, "en", 0x02), 1, T::PAGE_ORIENTATION_MODE, O::PORTRAIT, OFF, OFF,
         false},
        {"any other setting", eink, Book(1, 11, "en"), 1, T::READING_CLOCK, O::PORTRAIT, OFF, OFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetValues values;
        values.orientation = c.orientation;
        values.scrolling = c.scrolling;
        values.media = c.media;
        const auto preset = Preset(values);
        InstalledManager manager(preset);
        const auto book = RuleBook(EverySetting(), c.device, c.book, View(1264, 1680, c.view));
        EXPECT_EQ(c.enabled, book->AaSettingEnabled(c.type, preset));
    }
}

TEST(SettingAvailabilityTest, EmptyPresetDisablesWhatDependsOnIt)
{
    using T = AaSettingType;
    struct Case {
        T type;
        DeviceContext device;
        BookContext book;
        bool enabled;
    };
    // Contexts in which the preset below enables each setting.
    const Case cases[] = {
        {T::COLUMN_COUNT_MODE_BOOKS, IosDevice(), EnglishBook(), false},
        {T::COLUMN_COUNT_MODE_PERIODICALS, IosDevice(), Book(2, 9, "en"), false},
        {T::JUSTIFICATION_MODE, EinkDevice(), EnglishBook(), false},
        {T::CROP_MARGINS, EinkDevice(), EnglishBook(), false},
        {T::FIT_TO_SCREEN, EinkDevice(), EnglishBook(), false},
        {T::PREVIEW_DOUBLE_PAGE_SPREAD, EinkDevice(), EnglishBook(), false},
        {T::FONT_BOLDNESS, EinkDevice(), EnglishBook(), false},
        {T::AUTO_PLAY_MEDIA, IosDevice(), EnglishBook(), false},
        // These two ignore the preset's conditions.
        {T::PAGE_COLOR_MODE, IosDevice(), EnglishBook(), true},
        {T::PAGE_TURN_ANIMATION, IosDevice(), EnglishBook(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AaSettingTypeToString(c.type));
        const auto ruleBook = RuleBook(EverySetting(), c.device, c.book, View(1264, 1680, 3));
        PresetValues values;
        values.orientation = PageOrientationModeType::LANDSCAPE;
        values.media = c.type == T::AUTO_PLAY_MEDIA ? ToggleStatus::ON : ToggleStatus::OFF;
        EXPECT_TRUE(ruleBook->AaSettingEnabled(c.type, Preset(values)));
        EXPECT_EQ(c.enabled, ruleBook->AaSettingEnabled(c.type, nullptr));
    }
}

TEST(SettingAvailabilityTest, JustificationNeedsALongEnoughLineOnIos)
{
    struct Case {
        const char* name;
        float scale;
        int32_t width;
        PageMargin margins;
        float fontSize;
        bool enabled;
    };
    const Case cases[] = {
        // r = (640 - 256) / (32 * 11.93) = 1.0059
        {"narrow phone", 2.0f, 320, Sides(44, 44), 16.0f, false},
        // r = (1536 - 360) / (32 * 11.93) = 3.080
        {"tablet", 2.0f, 768, Sides(70, 70), 16.0f, true},
        // r = (200 - 60) / (8 * 11.93) = 1.4669, just long enough; at
        // size 9, 1.3039 is not.
        {"threshold above", 1.0f, 200, Sides(10, 10), 8.0f, true},
        {"threshold below", 1.0f, 200, Sides(10, 10), 9.0f, false},
        // 0 / 0: no number, so not too short.
        {"no scale, no size", 0.0f, 320, Sides(44, 44), 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetValues values;
        values.fontSize = c.fontSize;
        values.margins = c.margins;
        const auto preset = Preset(values);
        InstalledManager manager(preset);
        const auto book = RuleBook(EverySetting(), DeviceContext{4, 264, c.scale}, EnglishBook(), View(c.width, 900, 1));
        EXPECT_EQ(c.enabled, book->AaSettingEnabled(AaSettingType::JUSTIFICATION_MODE, preset));
    }
}

TEST(SettingAvailabilityTest, RendererFlagsTakeEffectWithoutResolvingAgain)
{
    const auto preset = Preset();
    InstalledManager manager(preset);
    const auto book = RuleBook(EverySetting(), IosDevice(), Book(2, 9, "en"), View(1024, 768, 3));
    PresetValues landscape;
    landscape.orientation = PageOrientationModeType::LANDSCAPE;
    const auto periodical = Preset(landscape);
    ASSERT_TRUE(book->AaSettingEnabled(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS, periodical));
    ASSERT_TRUE(book->ColumnCountAllowed());

    LibraryLog log;
    book->SetColumnCountAllowed(false);
    EXPECT_FALSE(book->ColumnCountAllowed());
    EXPECT_FALSE(book->AaSettingEnabled(AaSettingType::COLUMN_COUNT_MODE_PERIODICALS, periodical));
    EXPECT_FALSE(book->AaSettingEnabled(AaSettingType::COLUMN_COUNT_MODE_BOOKS, preset));
    EXPECT_EQ(0, ResolvedCount(log.Take()));
    // A context change keeps the flag.
    ASSERT_TRUE(book->SetBookContext(Book(1, 11, "en")));
    EXPECT_FALSE(book->AaSettingEnabled(AaSettingType::COLUMN_COUNT_MODE_BOOKS, preset));
    book->SetColumnCountAllowed(true);
    EXPECT_TRUE(book->AaSettingEnabled(AaSettingType::COLUMN_COUNT_MODE_BOOKS, preset));

    EXPECT_TRUE(book->AaSettingEnabled(AaSettingType::JUSTIFICATION_MODE, preset));
    book->SetJustificationAllowed(false);
    EXPECT_FALSE(book->AaSettingEnabled(AaSettingType::JUSTIFICATION_MODE, preset));
}

class BoldnessTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ResetProcessCaches(); }
    void TearDown() override { testing::ResetProcessCaches(); }
    TestRoot root_;
};

TEST_F(BoldnessTest, FormatLanguageAndFontDecideBoldness)
{
    const long long publisher = RuleBook("{}")->PublisherFontId();
    ASSERT_NE(-1, publisher);
    struct Case {
        const char* name;
        DeviceContext device;
        BookContext book;
        long long font;
        bool allowed;
    };
    const Case cases[] = {
        {"ZV, another font", EinkDevice(), EnglishBook(), 7, true},
        {"ZV, publisher font", EinkDevice(), EnglishBook(), publisher, false},
        {"TARN7", EinkDevice(), Book(3, 11, "en"), 7, false},
        {"VORNA", EinkDevice(), Book(5, 11, "en"), 7, false},
        {"Hindi", EinkDevice(), Book(1, 11, "hi"), 7, false},
        {"Arabic", EinkDevice(), Book(1, 11, "ar-EG"), 7, false},
        {"iOS, publisher font, TARN7", IosDevice(), Book(3, 11, "hi"), publisher, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetValues values;
        values.font = c.font;
        const auto preset = Preset(values);
        InstalledManager manager(preset);
        const auto book = RuleBook(EverySetting(), c.device, c.book);
        EXPECT_TRUE(book->AaSettingVisible(AaSettingType::FONT_BOLDNESS));
        EXPECT_EQ(c.allowed, book->AaSettingEnabled(AaSettingType::FONT_BOLDNESS, preset));
        EXPECT_EQ(c.allowed, book->FontBoldnessAllowed(c.font));
    }
    // Not visible: never allowed.
    const auto hidden = RuleBook(OneSetting("FONT_BOLDNESS", R"({"OPTIONS": [0]})"));
    EXPECT_FALSE(hidden->FontBoldnessAllowed(7));
}

} // namespace
} // namespace presets
} // namespace psdk
