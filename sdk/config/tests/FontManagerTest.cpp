#include "fonts/FontManagerImpl.h"
#include "fonts/ReadingFontListConfigEink.h"

#include "FontTestSupport.h"
#include "TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using Config = ReadingFontListConfig;

class MockFontObserver : public FontManagerObserver {
public:
    MOCK_METHOD(void, OnFontsUpdated, (), (override));
};

class FontManagerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ResetProcessCaches(); }
    void TearDown() override { testing::ResetProcessCaches(); }

    void WriteUserFonts(const std::string& text) { WriteFile(root_.path() + kUserFontListPath, text); }

    TestRoot root_;
};

bool HasFamily(const FontListMap& lists, const std::string& language, const std::string& family)
{
    const std::vector<std::string> families = Families(lists, language);
    return std::find(families.begin(), families.end(), family) != families.end();
}

TEST_F(FontManagerTest, DeviceTypeChoosesTheProvider)
{
    struct Case {
        int device_type;
        const char* latin_family; // found only in that provider's built-in list
        bool publisher;
    };
    const Case cases[] = {
        {0, "PMN Caecilia LT", true},      // iOS
        {7, "PMN Caecilia LT", true},      // iOS
        {1, "Droid Serif", false},         // Android, first list
        {2, "Helvetica Neue Light", false}, // Android, second list
        {3, "caecilia regular", true},     // e-paper
    };
    const char* all_markers[] = {"PMN Caecilia LT", "Droid Serif", "Helvetica Neue Light", "caecilia regular"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_type);
        FontManagerImpl manager(c.device_type);
        const FontListMap lists = manager.ReadingFontLists(false);
        for (const char* marker : all_markers) {
            EXPECT_EQ(std::string(marker) == c.latin_family, HasFamily(lists, "latin", marker)) << marker;
        }
        EXPECT_EQ(c.publisher, manager.PublisherFontInfo().font_type == FontType::PUBLISHER);
        EXPECT_EQ(c.device_type == 3, manager.SolenBoldFontInfo().font_type == FontType::SYSTEM);
    }
}

TEST_F(FontManagerTest, RefreshReloadsUserFontsThenTellsEveryRegistration)
{
    WriteUserFonts(R"({"families": [{"languages": ["latin"], "hash": "1", "family_name": "old"}]})");
    FontManagerImpl manager(3);
    EXPECT_TRUE(HasFamily(manager.UserFontLists(false), "latin", "old"));
    WriteUserFonts(R"({"families": [{"languages": ["latin"], "hash": "2", "family_name": "new"}]})");

    auto observer = std::make_shared<::testing::StrictMock<MockFontObserver>>();
    manager.AddObserver(observer);
    manager.AddObserver(observer);
    manager.AddObserver(nullptr);
    // Observers see the new fonts already.
    EXPECT_CALL(*observer, OnFontsUpdated()).Times(2).WillRepeatedly([&manager] {
        EXPECT_TRUE(HasFamily(manager.UserFontLists(false), "latin", "new"));
    });
    manager.RefreshUserFonts();
    ::testing::Mock::VerifyAndClearExpectations(observer.get());

    // One removal drops one registration.
    manager.RemoveObserver(observer);
    manager.RemoveObserver(nullptr);
    EXPECT_CALL(*observer, OnFontsUpdated()).Times(1);
    manager.RefreshUserFonts();
    ::testing::Mock::VerifyAndClearExpectations(observer.get());

    manager.RemoveObserver(observer);
    manager.RemoveObserver(observer); // not registered: nothing
    manager.RefreshUserFonts();
}

TEST_F(FontManagerTest, RefreshWithoutUserFontsStillTellsObservers)
{
    FontManagerImpl manager(1);
    auto observer = std::make_shared<::testing::StrictMock<MockFontObserver>>();
    manager.AddObserver(observer);
    EXPECT_CALL(*observer, OnFontsUpdated()).Times(1);
    manager.RefreshUserFonts();
    EXPECT_TRUE(manager.UserFontLists(true).empty());
}

// Removes itself from the manager during its notification; the manager
// holds the only reference to it.
class SelfRemovingObserver : public FontManagerObserver, public std::enable_shared_from_this<SelfRemovingObserver> {
public:
    SelfRemovingObserver(FontManager* manager, int* calls) : manager_(manager), calls_(calls) {}
    void OnFontsUpdated() override
    {
        manager_->RemoveObserver(shared_from_this());
        ++*calls_; // still alive after its own removal
    }

private:
    FontManager* manager_;
    int* calls_;
};

TEST_F(FontManagerTest, ObserverMayUnregisterItselfDuringTheNotification)
{
    FontManagerImpl manager(3);
    int self_removing_calls = 0;
    manager.AddObserver(std::make_shared<SelfRemovingObserver>(&manager, &self_removing_calls));
    auto after = std::make_shared<::testing::StrictMock<MockFontObserver>>();
    manager.AddObserver(after);

    EXPECT_CALL(*after, OnFontsUpdated()).Times(2);
    manager.RefreshUserFonts();
    EXPECT_EQ(1, self_removing_calls);
    manager.RefreshUserFonts();
    EXPECT_EQ(1, self_removing_calls);
}

TEST_F(FontManagerTest, FontIdForNameLooksInTheLanguageThenUnderAll)
{
    WriteUserFonts(R"({"families": [
      {"languages": ["all"], "hash": "101", "family_name": "everywhere"},
      {"languages": ["latin"], "hash": "102", "family_name": "latin user font"},
      {"languages": ["fr"], "hash": "103", "family_name": "french"},
      {"languages": ["all"], "hash": "104", "family_name": "tbmincho"}
    ]})");
    const int64_t publisher = Config::FontIdForFamily("embedded_font", FontType::PUBLISHER);
    struct Case {
        int device_type;
        const char* name;
        const char* language;
        int64_t id;
    };
    const Case cases[] = {
        {3, "embedded_font", "ja", publisher}, // the publisher font, whatever the language
        {3, "embedded_font", "nowhere", publisher},
        {0, "embedded_font", "zh", publisher},
        {1, "embedded_font", "latin", -1},       // Android has no publisher font
        {1, "", "latin", 1534438736},           // but a family "" in its lists
        {3, "tbmincho", "ja", Config::FontIdForFamily("tbmincho", FontType::SYSTEM)},
        {3, "tbmincho", "latin", 104},          // not in "latin": found under "all"
        {3, "Tbmincho", "ja", -1},              // exact case only
        {3, "明朝", "ja", -1},                   // display names are not compared
        {3, "everywhere", "fr", 101},           // "fr" has no such font: "all"
        {3, "everywhere", "xx", 101},           // no list "xx": "all"
        {3, "french", "fr", 103},               // a user language without reading fonts
        {3, "latin user font", "latin", -1},    // reading "latin" hides the user "latin"
        {3, "nothing", "ja", -1},
        {2, "Helvetica Neue Light", "latin", Config::FontIdForFamily("Helvetica Neue Light", FontType::READER)},
        {2, "STHeiti", "zh", Config::FontIdForFamily("STHeiti", FontType::DOWNLOADED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.device_type << " " << c.name << " " << c.language);
        FontManagerImpl manager(c.device_type);
        EXPECT_EQ(c.id, manager.GetFontIdForName(c.name, c.language));
    }

    FontManagerImpl manager(3);
    LibraryLog log;
    EXPECT_EQ(101, manager.GetFontIdForName("everywhere", "fr"));
    EXPECT_EQ(Config::FontIdForFamily("tbmincho", FontType::SYSTEM), manager.GetFontIdForName("tbmincho", "ja"));
    const std::string printed = log.Take();
    EXPECT_TRUE(Contains(printed, "Found font id under all, font name: everywhere, language: fr, font id: 101"))
        << printed;
    EXPECT_TRUE(Contains(printed, "Found font id for language, font name: tbmincho, language: ja, font id: " +
                                      std::to_string(Config::FontIdForFamily("tbmincho", FontType::SYSTEM))));
}

TEST_F(FontManagerTest, BadUserFontListDoesNotStopTheManager)
{
    WriteUserFonts(R"({"families": [{"languages": ["latin"], "hash": "no number", "family_name": "bad"},
                                    {"languages": ["all"], "hash": "9", "family_name": "fine"}]})");
    FontManagerImpl manager(3);
    EXPECT_NO_THROW(manager.RefreshUserFonts());
    EXPECT_EQ(9, manager.GetFontIdForName("fine", "latin"));
    EXPECT_EQ(-1, manager.GetFontIdForName("bad", "latin"));
}

} // namespace
} // namespace presets
} // namespace psdk
