#include "PresetStoreSupport.h"

#include "fonts/ReadingFontListConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Type = AaSettingType;
using Families = std::unordered_map<std::string, std::string>;

long long SystemFont(const std::string& family)
{
    return ReadingFontListConfig::FontIdForFamily(family, FontType::SYSTEM);
}

// "S": {"VARIANT": "A", "VARIANTS": {"A": variant}}, for joining into a text.
std::string Setting(const std::string& setting, const std::string& variant)
{
    return "\"" + setting + "\": {\"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " + variant + "}}";
}

std::string Text(const std::vector<std::string>& settings)
{
    std::string text = "{";
    for (const std::string& setting : settings) {
        text += (text.size() > 1 ? ", " : "") + setting;
    }
    return text + "}";
}

class ReadingPresetValuesTest : public PresetStoreTest {
protected:
    ReadingPresetValuesTest() { testing::ResetProcessCaches(); }
    ~ReadingPresetValuesTest() override { testing::ResetProcessCaches(); }

    // A custom preset record holding `rows`.
    std::shared_ptr<ReadingPresetImpl> Custom(const std::vector<std::pair<std::string, std::string>>& rows,
                                              const BookContext& book = EnglishBook())
    {
        Write(1, "TYPE", "2");
        for (const auto& row : rows) {
            Write(1, row.first, row.second);
        }
        return Themed(1, book);
    }
    std::shared_ptr<ReadingPresetImpl> BuiltIn(int id, BuiltInType type, const BookContext& book = EnglishBook())
    {
        Write(id, "TYPE", "1");
        Write(id, "BUILT_IN_TYPE", std::to_string(static_cast<int>(type)));
        return Themed(id, book);
    }
    // As the manager makes presets while preset themes are on.
    std::shared_ptr<ReadingPresetImpl> Themed(int id, const BookContext& book)
    {
        return std::make_shared<ReadingPresetImpl>(id, store_, ruleBook_, publisher_, book, nullptr, true);
    }
};

TEST_F(ReadingPresetValuesTest, UnsetValuesFallBackToTheDefaultMember)
{
    UseRuleBook(Text({Setting("BRIGHTNESS", R"({"DEFAULT": 6, "LARGE": 9})"),
                      Setting("CONTRAST", R"({"LARGE": 2})")}));
    // Neither preset holds a brightness: both read the DEFAULT member.
    EXPECT_EQ(6, Custom({})->Brightness());
    EXPECT_EQ(6, BuiltIn(-3000, BuiltInType::LARGE)->Brightness());
    EXPECT_EQ(-1, Custom({})->ContrastIndex());
    // The fallback is not cached: a value stored later is read.
    const auto preset = Custom({});
    ASSERT_EQ(6, preset->Brightness());
    EXPECT_EQ(-1, Cached(*preset, Type::BRIGHTNESS, -1));

    ruleBook_.reset();
    EXPECT_EQ(-1, Custom({})->Brightness());
    EXPECT_EQ(-1.0f, Custom({})->ReadingRulerOpacity());
}

TEST_F(ReadingPresetValuesTest, ToggleAndEnumerationDefaults)
{
    const struct {
        const char* member;
        ToggleStatus toggle;
    } cases[] = {{R"({"DEFAULT": false})", ToggleStatus::OFF},
                 {R"({"DEFAULT": true})", ToggleStatus::ON},
                 {R"({"LARGE": true})", ToggleStatus::INVALID},
                 {R"({"DEFAULT": 1})", ToggleStatus::OFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        UseRuleBook(Text({Setting("ANIMATION", c.member), Setting("GLOSSA", c.member)}));
        EXPECT_EQ(c.toggle, Custom({})->Animations());
        EXPECT_EQ(c.toggle, Custom({})->Glossa());
    }
    // A text naming no member is 0, not -1; a stored value wins.
    UseRuleBook(Text({Setting("LINE_SPACING_MODE", R"({"DEFAULT": "HUGE"})"),
                      Setting("PAGE_COLOR_MODE", R"({"DEFAULT": "sepia"})")}));
    EXPECT_EQ(0, static_cast<int>(Custom({})->LineSpacingMode()));
    EXPECT_EQ(PageColorModeType::SEPIA, Custom({})->PageColorMode());
    EXPECT_EQ(PageColorModeType::NIGHT, Custom({{"PAGE_COLOR_MODE", "2"}})->PageColorMode());
}

TEST_F(ReadingPresetValuesTest, FontSizeIndexIsClampedToTheRampAndTheStoreKeepsIt)
{
    UseRuleBook(OneSetting("FONT_SIZE", R"({"OPTIONS": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5]})"));
    const auto preset = Custom({{"FONT_SIZE", "12"}});
    LibraryLog log;
    EXPECT_EQ(9, preset->FontSizeIndex());
    EXPECT_FLOAT_EQ(10.5f, preset->FontSize());
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "ReadingPresetImpl::FontSizeIndex()")) << printed;
    EXPECT_TRUE(Contains(printed, "Index exceeds array bounds. Falling back to size-1")) << printed;
    EXPECT_EQ("12", Read(1, "FONT_SIZE"));
    EXPECT_EQ(9, Custom({{"FONT_SIZE", "-4"}})->FontSizeIndex());

    UseRuleBook(OneSetting("FONT_SIZE", R"({"DEFAULT": 2})"));
    const auto empty = Custom({});
    LibraryLog emptyLog;
    EXPECT_EQ(-1, empty->FontSizeIndex());
    EXPECT_EQ(-1.0f, empty->FontSize());
    EXPECT_TRUE(Contains(emptyLog.Take(), "No valid Font Size value !"));

    // Without a rule book the index is answered as stored.
    ruleBook_.reset();
    EXPECT_EQ(12, Custom({{"FONT_SIZE", "12"}})->FontSizeIndex());
}

TEST_F(ReadingPresetValuesTest, ContrastTruncatesTheRampValueAndFailsWithMinusThree)
{
    UseRuleBook(OneSetting("CONTRAST", R"({"OPTIONS": [1.0, 2.7]})"));
    EXPECT_EQ(2, Custom({{"CONTRAST", "1"}})->Contrast());
    const auto outside = Custom({{"CONTRAST", "2"}});
    LibraryLog log;
    EXPECT_EQ(-3, outside->Contrast());
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "ReadingPresetImpl::Contrast()")) << printed;
    EXPECT_TRUE(Contains(printed, "No valid Contrast value !")) << printed;
    ruleBook_.reset();
    EXPECT_EQ(-3, Custom({{"CONTRAST", "1"}})->Contrast());
}

TEST_F(ReadingPresetValuesTest, BookFlagsNarrowWhatIsShownNotWhatIsStored)
{
    UseRuleBook("{}");
    const std::vector<std::pair<std::string, std::string>> rows{
        {"READING_PROGRESS_MODE", "2"}, {"COLUMN_COUNT_MODE_BOOKS", "2"}, {"COLUMN_COUNT_MODE_PERIODICALS", "2"}};
    const struct {
        BookContext book;
        ReadingProgressModeType progress;
        ColumnCountModeType columns;
    } cases[] = {
        {EnglishBook(), ReadingProgressModeType::LOCATION, ColumnCountModeType::DOUBLE},
        {EnglishBook(0x08), ReadingProgressModeType::PAGE_NUMBER, ColumnCountModeType::DOUBLE},
        {EnglishBook(0x20), ReadingProgressModeType::LOCATION, ColumnCountModeType::SINGLE},
        {Book(4, 11, "zh-Hans"), ReadingProgressModeType::LOCATION, ColumnCountModeType::SINGLE},
        {Book(4, 11, "ja"), ReadingProgressModeType::LOCATION, ColumnCountModeType::DOUBLE},
    };
    for (const auto& c : cases) {
        const auto preset = Custom(rows, c.book);
        EXPECT_EQ(c.progress, preset->ReadingProgressMode()) << c.book.book_language << c.book.book_flags;
        EXPECT_EQ(c.columns, preset->ColumnCountModeBooks()) << c.book.book_language << c.book.book_flags;
        EXPECT_EQ(ColumnCountModeType::DOUBLE, preset->ColumnCountModePeriodicals());
    }
    EXPECT_EQ(ReadingProgressModeType::TIME_LEFT, Custom({{"READING_PROGRESS_MODE", "4"}})->ReadingProgressMode());
    EXPECT_EQ(ReadingProgressModeType::TIME_LEFT_IN_CHAPTER,
              Custom({{"READING_PROGRESS_MODE", "4"}}, EnglishBook(0x10))->ReadingProgressMode());
    EXPECT_EQ("4", Read(1, "READING_PROGRESS_MODE"));
    EXPECT_EQ(ReadingProgressModeType::NONE, Custom({{"READING_PROGRESS_MODE", "5"}})->ReadingProgressMode());
}

TEST_F(ReadingPresetValuesTest, OptionValuesFollowTheModeAndFailWithTheirOwnValues)
{
    UseRuleBook(Text({Setting("LINE_SPACING_MODE", R"({"OPTIONS": ["NARROW"], "VALUES": {"NARROW": 1.25}})"),
                      Setting("COLUMN_COUNT_MODE_BOOKS", R"({"OPTIONS": ["SINGLE"], "VALUES": {"SINGLE": 1}})")}));
    const auto preset = Custom({{"LINE_SPACING_MODE", "1"}, {"COLUMN_COUNT_MODE_BOOKS", "1"}});
    EXPECT_FLOAT_EQ(1.25f, preset->LineSpacingValue());
    EXPECT_EQ(1, preset->ColumnCountValueBooks());

    const auto other = Custom({{"LINE_SPACING_MODE", "3"}, {"COLUMN_COUNT_MODE_PERIODICALS", "2"}});
    LibraryLog log;
    EXPECT_EQ(-1.0f, other->LineSpacingValue());
    EXPECT_EQ(-1, other->ColumnCountValuePeriodicals());
    const PageColorSet colors = other->PageColorValue();
    EXPECT_EQ(255, colors.text.r);
    EXPECT_EQ(255, colors.periodical_highlight.b);
    EXPECT_EQ(0.0f, colors.background.a);
    const RgbaColor ruler = other->ReadingRulerColorValue();
    EXPECT_EQ(-1, ruler.r);
    EXPECT_EQ(-1.0f, ruler.a);
    const std::string printed = log.Take();
    for (const char* line : {"ReadingPresetImpl::LineSpacingValue()", "LineSpacingModeOptions was empty !",
                             "ReadingPresetImpl::ColumnCountValuePeriodicals()",
                             "ColumnCountModePeriodicals was empty !", "ReadingPresetImpl::PageColorValue()",
                             "PageColorModeOptions was empty !", "ReadingPresetImpl::ReadingRulerColorValue()",
                             "ReadingRulerColorOptions was empty !"}) {
        EXPECT_TRUE(Contains(printed, line)) << line << "\n" << printed;
    }
}

TEST_F(ReadingPresetValuesTest, OneMarginServesEveryModeForPagesButNotForPdf)
{
    const std::string margins = R"({"OPTIONS": ["NARROW"], "VALUES": {"NARROW": {"top": 7}}})";
    UseRuleBook(Text({Setting("PAGE_MARGIN_MODE", margins), Setting("PAGE_MARGIN_MODE_PDF", margins)}));
    const auto preset = Custom({{"PAGE_MARGIN_MODE", "3"}, {"PAGE_MARGIN_MODE_PDF", "3"}});
    EXPECT_EQ(7.0f, preset->PageMarginValue().top);
    LibraryLog log;
    EXPECT_EQ(0.0f, preset->PageMarginPdfValue().top);
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "ReadingPresetImpl::PageMarginPdfValue()")) << printed;
    EXPECT_TRUE(Contains(printed, "PageMarginModePdfOptions was empty !")) << printed;
    // The mode's own entry, for PDF pages too.
    EXPECT_EQ(7.0f, Custom({{"PAGE_MARGIN_MODE_PDF", "1"}})->PageMarginPdfValue().top);

    UseRuleBook(OneSetting(
        "PAGE_MARGIN_MODE",
        R"({"OPTIONS": ["NARROW", "WIDE"], "VALUES": {"NARROW": {"top": 7}, "WIDE": {"top": 9}}})"));
    const auto two = Custom({{"PAGE_MARGIN_MODE", "2"}});
    LibraryLog twoLog;
    EXPECT_EQ(0.0f, two->PageMarginValue().top);
    EXPECT_TRUE(Contains(twoLog.Take(), "PageMarginModeOptions was empty !"));
}

const char kFonts[] = R"({"DEFAULT": "futura", "COMPACT": "palatino", "STANDARD": "readwell"})";

TEST_F(ReadingPresetValuesTest, FontIdFallsBackAndResolves)
{
    UseRuleBook(OneSetting("FONT_ID", kFonts));
    EXPECT_EQ(SystemFont("futura"), Custom({})->FontId());
    EXPECT_EQ(SystemFont("palatino"), Custom({{"FONT_ID_en", std::to_string(SystemFont("palatino"))}})->FontId());
    // A font the book does not offer resolves to an offered one.
    const long long resolved = Custom({{"FONT_ID_en", "987654321"}})->FontId();
    EXPECT_NE(987654321, resolved);
    EXPECT_EQ(ruleBook_->ResolveFontId(987654321), resolved);
    EXPECT_EQ("987654321", Read(1, "FONT_ID_en"));

    UseRuleBook(OneSetting("FONT_ID", R"({"STANDARD": "readwell"})"));
    EXPECT_EQ(SystemFont("readwell"), Custom({})->FontId());
    const auto preset = Custom({});
    EXPECT_EQ(FontType::SYSTEM, preset->FontType());
    EXPECT_EQ("readwell", preset->FontFamilyName());

    ruleBook_.reset();
    EXPECT_EQ(987654321, Custom({{"FONT_ID_en", "987654321"}})->FontId());
    EXPECT_EQ(FontType::INVALID, Custom({})->FontType());
    EXPECT_EQ("", Custom({})->FontFamilyName());
}

TEST_F(ReadingPresetValuesTest, PublisherFontIsAnsweredUntouched)
{
    UseRuleBook(OneSetting("FONT_ID", kFonts), EnglishBook(0x01));
    const long long bold = SystemFont("zentro solen bold");
    const auto preset =
        Custom({{"USE_PUBLISHER_FONT", "1"}, {"FONT_ID_en", std::to_string(bold)}}, EnglishBook(0x01));
    EXPECT_EQ(ruleBook_->PublisherFontId(), preset->FontId());
    EXPECT_EQ(FontType::PUBLISHER, preset->FontType());
    // No fall-back ran: the stored bold face stays.
    EXPECT_EQ(std::to_string(bold), Read(1, "FONT_ID_en"));
}

TEST_F(ReadingPresetValuesTest, SolenBoldFallsBackOnceExceptOnTarn7)
{
    UseRuleBook(OneSetting("FONT_ID", kFonts));
    const long long bold = SystemFont("zentro solen bold");
    const long long regular = SystemFont("zentro solen");
    const auto preset = Custom({{"FONT_ID_en", std::to_string(bold)}, {"FONT_BOLDNESS", "1"}});
    LibraryLog log;
    EXPECT_EQ(regular, preset->FontId());
    EXPECT_EQ(regular, preset->FontId());
    const std::string printed = log.Take();
    const std::string line = "Falling back from Zentro Solen Bold";
    ASSERT_TRUE(Contains(printed, "ReadingPresetImpl::CheckSolenBoldFallback()")) << printed;
    EXPECT_EQ(printed.find(line), printed.rfind(line)) << printed;
    EXPECT_EQ(std::to_string(regular), Read(1, "FONT_ID_en"));
    EXPECT_EQ("3", Read(1, "FONT_BOLDNESS"));
    EXPECT_EQ(3, Cached(*preset, Type::FONT_BOLDNESS, -1));
    EXPECT_TRUE(log_->calls.empty());

    const BookContext tarn7 = Book(3, 11, "en");
    UseRuleBook(OneSetting("FONT_ID", kFonts), tarn7);
    const auto onTarn7 = Custom({{"FONT_ID_en", std::to_string(bold)}, {"FONT_BOLDNESS", "1"}}, tarn7);
    EXPECT_EQ(bold, onTarn7->FontId());
    EXPECT_EQ(std::to_string(bold), Read(1, "FONT_ID_en"));
    EXPECT_EQ("1", Read(1, "FONT_BOLDNESS"));

    // A new book that is not TARN7 moves the preset off the bold face.
    onTarn7->SetBookContext(EnglishBook());
    EXPECT_EQ(std::to_string(regular), Read(1, "FONT_ID_en"));
    EXPECT_EQ(3, Cached(*onTarn7, Type::FONT_BOLDNESS, -1));
}

TEST_F(ReadingPresetValuesTest, FontsByLanguageOfABuiltInPreset)
{
    UseRuleBook(OneSetting("FONT_ID", kFonts));
    const auto english = BuiltIn(-2000, BuiltInType::COMPACT);
    EXPECT_EQ((Families{{"latin", english->FontFamilyName()}}), english->FontIdsByLanguage());

    const BookContext japanese = Book(1, 11, "ja");
    UseRuleBook(OneSetting("FONT_ID", kFonts), japanese);
    const Families families = BuiltIn(-2000, BuiltInType::COMPACT, japanese)->FontIdsByLanguage();
    ASSERT_EQ(2u, families.size());
    EXPECT_EQ(1u, families.count("ja"));
    EXPECT_EQ("palatino", families.at("latin"));

    ruleBook_.reset();
    EXPECT_EQ((Families{{"ja", ""}}), BuiltIn(-2000, BuiltInType::COMPACT, japanese)->FontIdsByLanguage());
}

TEST_F(ReadingPresetValuesTest, FontsByLanguageOfACustomPreset)
{
    UseRuleBook("{}");
    const auto preset = Custom({{"FONT_ID_latin", std::to_string(SystemFont("futura"))},
                                {"FONT_ID_ja", "987654321"},
                                {"FONT_ID_ko", ""}});
    EXPECT_EQ((Families{{"latin", "futura"}, {"ja", ""}}), preset->FontIdsByLanguage());
    ruleBook_.reset();
    EXPECT_TRUE(preset->FontIdsByLanguage().empty());
    UseRuleBook("{}");
    Close();
    EXPECT_TRUE(preset->FontIdsByLanguage().empty());
}

TEST_F(ReadingPresetValuesTest, FontsUpdatedAnnouncesOnlyAVanishedFont)
{
    UseRuleBook(Text({"\"FONT_ID\": {\"DEPENDENTS\": [\"FONT_BOLDNESS\"], \"VARIANT\": \"A\", \"VARIANTS\": {\"A\": " +
                      std::string(kFonts) + "}}"}));
    ruleBook_->ParseConfiguration();
    Custom({{"FONT_ID_en", std::to_string(SystemFont("palatino"))}})->OnFontsUpdated();
    EXPECT_TRUE(log_->calls.empty());

    const auto vanished = Custom({{"FONT_ID_en", "987654321"}});
    vanished->OnFontsUpdated();
    EXPECT_EQ((std::vector<std::vector<int>>{{4, 8}}), log_->calls);
    EXPECT_EQ("987654321", Read(1, "FONT_ID_en"));

    publisher_.reset();
    vanished->OnFontsUpdated();
    EXPECT_EQ(1u, log_->calls.size());
}

TEST_F(ReadingPresetValuesTest, StoreGoneFallsBackToTheRuleBook)
{
    UseRuleBook(OneSetting("BRIGHTNESS", R"({"DEFAULT": 6})"));
    const auto preset = Custom({{"BRIGHTNESS", "9"}});
    Close();
    EXPECT_EQ(6, preset->Brightness());
}

TEST_F(ReadingPresetValuesTest, WithoutPresetThemesTheDefaultIsLoadedAndHeld)
{
    UseRuleBook(OneSetting("BRIGHTNESS", R"({"DEFAULT": 6})"));
    // A fallback-type record loads nothing of its own.
    Write(1, "TYPE", "4");
    const auto preset =
        std::make_shared<ReadingPresetImpl>(1, store_, ruleBook_, publisher_, EnglishBook(), nullptr, false);
    EXPECT_EQ(6, preset->SettingValue<int>(Type::BRIGHTNESS));
    EXPECT_EQ(6, Cached(*preset, Type::BRIGHTNESS, -1));

    const auto themed =
        std::make_shared<ReadingPresetImpl>(1, store_, ruleBook_, publisher_, EnglishBook(), nullptr, true);
    EXPECT_EQ(-1, themed->SettingValue<int>(Type::BRIGHTNESS));
    EXPECT_EQ(6, themed->Brightness());
}

} // namespace
} // namespace presets
} // namespace psdk
