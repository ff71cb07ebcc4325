#include "fonts/ReadingFontListConfigEink.h"

#include "FontTestSupport.h"
#include "RuleBookTestSupport.h"
#include "TestRoot.h"

#include "psdk/presets/FontManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Config = ReadingFontListConfig;
using Names = std::vector<std::string>;

// Installed fonts for every language, for English, for Swedish and for
// French; the French one is also listed under "latin".
const char kUserFonts[] = R"({"families": [
  {"languages": ["all"], "hash": "101", "display_name": "Apple Garamond", "family_name": "apple garamond"},
  {"languages": ["en"], "hash": "102", "display_name": "zebra sans", "family_name": "zebra sans"},
  {"languages": ["sv"], "hash": "103", "display_name": "Östra Sans", "family_name": "ostra sans"},
  {"languages": ["fr", "latin"], "hash": "104", "display_name": "Français", "family_name": "francais"}
]})";

long long SystemId(const std::string& family)
{
    return Config::FontIdForFamily(family, FontType::SYSTEM);
}

Names Displays(const std::vector<FontInfo>& fonts)
{
    Names names;
    for (const FontInfo& font : fonts) {
        names.push_back(font.display_name);
    }
    return names;
}

class RuleBookFontsTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ResetProcessCaches(); }
    void TearDown() override { testing::ResetProcessCaches(); }

    void WriteUserFonts(const std::string& text = kUserFonts) { WriteFile(root_.path() + kUserFontListPath, text); }
    void WriteProperties(const std::string& text) { WriteFile(root_.path() + kFontPropertiesPath, text); }

    static std::unique_ptr<AaSettingsConfigurationImpl> Eink(const BookContext& book, const std::string& text = "{}")
    {
        return RuleBook(text, EinkDevice(), book);
    }

    TestRoot root_;
};

TEST_F(RuleBookFontsTest, EnglishZvOfferIsSortedWithThePublisherFontLast)
{
    WriteUserFonts();
    const Names sorted{"Apple Garamond", "Baskerville", "Caecilia",  "Caecilia Condensed", "Futura",
                       "Helvetica",      "OpenDyslexic", "Palatino", "Readwell",           "zebra sans",
                       "Zentro Solen"};
    EXPECT_EQ(sorted, Displays(Eink(EnglishBook())->getFontOptions()));

    const std::vector<FontInfo> withPublisher = Eink(EnglishBook(0x01))->getFontOptions();
    Names expected = sorted;
    expected.push_back("Publisher Font");
    EXPECT_EQ(expected, Displays(withPublisher));
    EXPECT_EQ(FontType::PUBLISHER, withPublisher.back().font_type);
    EXPECT_EQ(FontType::SIDELOADED, withPublisher.front().font_type);
    EXPECT_EQ(101, withPublisher.front().font_id);
}

TEST_F(RuleBookFontsTest, OfferFollowsTheBookLanguagesCollation)
{
    WriteUserFonts();
    // Swedish sorts Ö after Z; the user group is the book's tag as written.
    const Names swedish = Displays(Eink(Book(1, 11, "sv"))->getFontOptions());
    ASSERT_EQ(11u, swedish.size());
    EXPECT_EQ("Zentro Solen", swedish[9]);
    EXPECT_EQ("Östra Sans", swedish[10]);
    // German keeps Ö with O.
    const Names german = Displays(Eink(Book(1, 11, "de"))->getFontOptions());
    EXPECT_EQ((Names{"Apple Garamond", "Baskerville", "Caecilia", "Caecilia Condensed", "Futura", "Helvetica",
                     "OpenDyslexic", "Palatino", "Readwell", "Zentro Solen"}),
              german);
    const Names swedishQl8 = Displays(Eink(Book(2, 11, "sv"))->getFontOptions());
    EXPECT_EQ("Östra Sans", swedishQl8.back());
}

TEST_F(RuleBookFontsTest, Tarn7OffersTheBoldFaceBesideItsFamilyAndNoInstalledFonts)
{
    WriteUserFonts();
    const std::vector<FontInfo> tarn7 = Eink(Book(3, 11, "en"))->getFontOptions();
    EXPECT_EQ((Names{"baskerville", "caecilia regular", "condensed", "futura", "helvetica neue lt", "opendyslexic",
                     "palatino", "readwell", "zentro solen", "zentro solen bold"}),
              Families(tarn7));
    EXPECT_EQ(SystemId("zentro solen bold"), tarn7.back().font_id);

    const std::vector<FontInfo> zv = Eink(EnglishBook())->getFontOptions();
    for (const FontInfo& font : zv) {
        EXPECT_NE("zentro solen bold", font.family_name);
    }
    // Without the regular face there is nothing to stand beside.
    EXPECT_TRUE(Eink(Book(3, 11, "ja"))->FontOptionIdForFamily("zentro solen bold", FontType::SYSTEM) == -1);
}

TEST_F(RuleBookFontsTest, LanguagesWithoutFontsFallBackOrOfferNothing)
{
    struct Case {
        const char* language;
        size_t fonts;
        const char* logged;
    };
    const Case cases[] = {
        {"hi", 0, "ReadingFontsForCurrentLanguage() No font found for language hi. Returning empty list"},
        // Not a font group: Latin, as for every other language, with nothing
        // to report.
        {"sw", 9, ""},
        {"zh-Hant", 9, "ReadingFontsForCurrentLanguage() No font found for language zh-Hant. Falling back to Latin"},
        {"ja", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        LibraryLog log;
        EXPECT_EQ(c.fonts, Eink(Book(4, 11, c.language))->getFontOptions().size());
        const std::string printed = log.Take();
        EXPECT_TRUE(Contains(printed, c.logged)) << printed;
        EXPECT_EQ(std::string(c.logged).empty(), !Contains(printed, "No font found")) << printed;
    }
    // Once downloaded, Hindi fonts are offered.
    WriteProperties("languages=hi\nfonts.hi=devanagari\n");
    EXPECT_EQ((Names{"devanagari"}), Families(Eink(Book(1, 11, "hi"))->getFontOptions()));
}

TEST_F(RuleBookFontsTest, ResolveFontIdFallsBackAlongItsChain)
{
    const long long publisher = Eink(EnglishBook())->PublisherFontId();
    // Downloaded fonts take their ids from their display names.
    const long long alpha = Config::FontIdForFamily("Alpha", FontType::DOWNLOADED);
    const long long beta = Config::FontIdForFamily("Beta", FontType::DOWNLOADED);
    const std::string names = "font.a.display=Alpha\nfont.b.display=Beta\n";
    struct Case {
        const char* name;
        std::string properties; // "" for none
        BookContext book;
        long long stored;
        long long resolved;
        const char* logged; // "" for no line
    };
    const Case cases[] = {
        {"offered", "", EnglishBook(), SystemId("futura"), SystemId("futura"), ""},
        {"default system font", "", EnglishBook(), 12345, SystemId("readwell"), "fallback to first default system font"},
        {"default downloaded font", "languages=hi\nfonts.hi=a,b\ndefault.hi=b\n" + names, Book(1, 11, "hi"), 12345,
         beta, "fallback to first default downloaded font"},
        {"publisher font", "languages=hi\nfonts.hi=a,b\n" + names, Book(1, 11, "hi", 0x01), 12345, publisher,
         "fallback to publisher font"},
        {"first font", "languages=hi\nfonts.hi=b,a\n" + names, Book(1, 11, "hi"), 12345, alpha,
         "fallback to first available font"},
        {"empty offer", "", Book(1, 11, "hi"), 12345, -1, "fallback to first available font"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ResetProcessCaches();
        if (!c.properties.empty()) {
            WriteProperties(c.properties);
        } else {
            std::remove((root_.path() + kFontPropertiesPath).c_str());
        }
        const auto book = Eink(c.book);
        LibraryLog log;
        EXPECT_EQ(c.resolved, book->ResolveFontId(c.stored));
        const std::string printed = log.Take();
        if (*c.logged == '\0') {
            EXPECT_FALSE(Contains(printed, "Current font not in font list")) << printed;
        } else {
            EXPECT_TRUE(Contains(printed, std::string("Current font not in font list, ") + c.logged)) << printed;
        }
    }
}

TEST_F(RuleBookFontsTest, PublisherFontIsUsedOnlyWhereOffered)
{
    const auto offered = Eink(EnglishBook(0x01));
    {
        LibraryLog log;
        EXPECT_EQ(offered->PublisherFontId(), offered->AvailablePublisherFontId());
        EXPECT_TRUE(Contains(log.Take(), "Using Publisher font available for the book"));
    }
    const auto notOffered = Eink(EnglishBook());
    LibraryLog log;
    EXPECT_EQ(-1, notOffered->AvailablePublisherFontId());
    EXPECT_TRUE(Contains(log.Take(), "Publisher font not available for the book, Fallback to last used"));
}

TEST_F(RuleBookFontsTest, BoldFaceMapsBackToItsRegularFaceOutsideTarn7)
{
    const long long bold = SystemId("zentro solen bold");
    EXPECT_EQ(SystemId("zentro solen"), Eink(EnglishBook())->SolenBoldFallbackFontId(bold, 1));
    EXPECT_EQ(-1, Eink(Book(3, 11, "en"))->SolenBoldFallbackFontId(bold, 3));
    EXPECT_EQ(-1, Eink(EnglishBook())->SolenBoldFallbackFontId(SystemId("futura"), 1));
    // A Japanese ZV book does not offer the regular face.
    EXPECT_EQ(-1, Eink(Book(1, 11, "ja"))->SolenBoldFallbackFontId(bold, 1));
}

TEST_F(RuleBookFontsTest, FontIdForFamilyMatchesFamilyAndTypeExactly)
{
    const auto book = Eink(EnglishBook());
    EXPECT_EQ(SystemId("futura"), book->FontOptionIdForFamily("futura", FontType::SYSTEM));
    EXPECT_EQ(-1, book->FontOptionIdForFamily("Futura", FontType::SYSTEM));
    EXPECT_EQ(-1, book->FontOptionIdForFamily("futura", FontType::READER));
}

// FONT_ID's defaults differ between ZV and QL8 books.
const char kFontDefaults[] = R"({"FONT_ID": {
  "RELEVANT_CONTEXT": ["book_format_type"],
  "VARIANT": {"ZV": "A", "QL8": "B"},
  "VARIANTS": {
    "A": {"DEFAULT": "readwell", "COMPACT": "readwell", "LARGE": null, "LOW_VISION": "zentro solen"},
    "B": {"DEFAULT": "palatino", "COMPACT": "palatino", "LOW_VISION": "futura"}
  }}})";

TEST_F(RuleBookFontsTest, DefaultFontFamilyIsKeptForTheProcess)
{
    const auto book = Eink(EnglishBook(), kFontDefaults);
    EXPECT_EQ(SystemId("zentro solen"), book->FontIdDefault(BuiltInType::LOW_VISION));
    EXPECT_EQ(SystemId("readwell"), book->FontIdDefault(BuiltInType::COMPACT));
    // Null and absent members both end with the offer's default font.
    EXPECT_EQ(SystemId("readwell"), book->FontIdDefault(BuiltInType::LARGE));
    EXPECT_EQ(SystemId("readwell"), book->FontIdDefault(BuiltInType::STANDARD));

    ASSERT_TRUE(book->SetBookContext(Book(2, 11, "en")));
    EXPECT_EQ("futura", DefaultFontFamily(*book, BuiltInType::LOW_VISION));
    EXPECT_EQ("", DefaultFontFamily(*book, BuiltInType::LARGE));
    // Read before: kept, in this rule book and in any other.
    EXPECT_EQ(SystemId("zentro solen"), book->FontIdDefault(BuiltInType::LOW_VISION));
    EXPECT_EQ(SystemId("zentro solen"), Eink(Book(2, 11, "en"), kFontDefaults)->FontIdDefault(BuiltInType::LOW_VISION));
    // STANDARD was absent, so nothing was kept: the QL8 variant has none either.
    EXPECT_EQ(SystemId("readwell"), book->FontIdDefault(BuiltInType::STANDARD));
    // Not read before.
    EXPECT_EQ(SystemId("palatino"), book->FontIdDefault(BuiltInType::DEFAULT));

    testing::ResetProcessCaches();
    EXPECT_EQ(SystemId("futura"), book->FontIdDefault(BuiltInType::LOW_VISION));
}

TEST_F(RuleBookFontsTest, IosDefaultFontIsTheOffersFirstDefault)
{
    const auto book = RuleBook(OneSetting("FONT_ID", R"({"DEFAULT": "Readwell", "LOW_VISION": "Zentro Solen Bold"})"),
                               IosDevice(), EnglishBook(), View(1024, 768, 3));
    // The iOS fonts are READER fonts, so no SYSTEM family matches.
    const long long readwell = Config::FontIdForFamily("Readwell", FontType::READER);
    EXPECT_EQ(readwell, book->FontIdDefault(BuiltInType::LOW_VISION));
    EXPECT_EQ(readwell, book->FontIdDefault(BuiltInType::DEFAULT));
    EXPECT_EQ(FontType::READER, FontTypeForId(*book, readwell));
}

TEST_F(RuleBookFontsTest, AllFontListsHoldOnlyDownloadedFonts)
{
    EXPECT_TRUE(Eink(EnglishBook())->AllFontLists().empty());
    WriteProperties("languages=hi,ta\nfonts.hi=a,b\n");
    const auto lists = Eink(EnglishBook())->AllFontLists();
    ASSERT_EQ(1u, lists.size());
    EXPECT_EQ((Names{"a", "b"}), Families(lists, "hi"));
}

TEST_F(RuleBookFontsTest, SideloadedFontsAreCountedPerLanguage)
{
    EXPECT_EQ(0, Eink(EnglishBook())->SideloadedFontCount());
    testing::ResetProcessCaches();
    WriteUserFonts();
    EXPECT_EQ(5, Eink(EnglishBook())->SideloadedFontCount());
    // Elsewhere nothing is installed.
    EXPECT_EQ(0, RuleBook("{}", IosDevice())->SideloadedFontCount());
}

TEST_F(RuleBookFontsTest, LookupsByIdSearchTheOfferOrEveryList)
{
    WriteUserFonts();
    const auto book = Eink(EnglishBook());
    EXPECT_EQ(FontType::SYSTEM, FontTypeForId(*book, SystemId("futura")));
    EXPECT_EQ("futura", FontFamilyNameForId(*book, SystemId("futura")));
    EXPECT_EQ(FontType::SIDELOADED, FontTypeForId(*book, 102));
    // Not offered for an English book: only FontInfoForId finds them.
    const long long mincho = SystemId("tbmincho");
    EXPECT_EQ(FontType::INVALID, FontTypeForId(*book, mincho));
    EXPECT_EQ("", FontFamilyNameForId(*book, mincho));
    EXPECT_EQ("tbmincho", FontInfoForId(*book, mincho).family_name);
    EXPECT_EQ("ostra sans", FontInfoForId(*book, 103).family_name);
    EXPECT_EQ("embedded_font", FontInfoForId(*book, book->PublisherFontId()).family_name);
    const FontInfo none = FontInfoForId(*book, 999);
    EXPECT_EQ(-1, none.font_id);
    EXPECT_EQ(FontType::INVALID, none.font_type);
}

class MockFontManager : public FontManager {
public:
    MOCK_METHOD(FontListMap, ReadingFontLists, (bool), (override));
    MOCK_METHOD(FontListMap, UserFontLists, (bool), (override));
    MOCK_METHOD(void, RefreshUserFonts, (), (override));
    MOCK_METHOD(void, AddObserver, (const std::shared_ptr<FontManagerObserver>&), (override));
    MOCK_METHOD(void, RemoveObserver, (const std::shared_ptr<FontManagerObserver>&), (override));
};

TEST_F(RuleBookFontsTest, RefreshUserFontsGoesToTheFontManager)
{
    auto fonts = std::make_shared<MockFontManager>();
    EXPECT_CALL(*fonts, RefreshUserFonts()).Times(1);
    AaSettingsConfigurationImpl book(fonts, EinkDevice(), EnglishBook(), PortraitView(), "{}");
    book.RefreshUserFonts();
}

} // namespace
} // namespace presets
} // namespace psdk
