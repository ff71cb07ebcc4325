#include "UpdateTestSupport.h"

#include "update/ReadingPresetsUpdateHandler.h"

#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using core::VersionNumber;

const VersionNumber kUnrecorded;
const VersionNumber kCurrent(2019, 10, 30, 1);

// A presets store as an iOS version before the version record left it: one
// preset under record 1 and no manager record.
const std::vector<std::tuple<int, std::string, std::string>> kOldPreset{
    {1, "FONT_SIZE", "5"},
    {1, "TYPE", "3"},
    {1, "NAME", "Mine"},
};

class RelocateDatabasesTest : public UpdateTest {
protected:
    std::string OldPresets() const { return OldFolder() + "psdk-presets.db"; }
    std::string NewPresets() const { return NewFolder() + "psdk-presets.db"; }
    std::string OldContexts() const { return OldFolder() + "psdk-contexts.db"; }
    std::string NewContexts() const { return NewFolder() + "psdk-contexts.db"; }

    ReadingPresetsUpdateHandler handler_;
};

TEST_F(RelocateDatabasesTest, MovesBothStoresAndMakesTheOldPresetTheActiveCustomOne)
{
    WriteFile(OldContexts(), "contexts");
    SeedStore(OldPresets(), "PSDKPresets", kOldPreset);

    EXPECT_TRUE(handler_.HandleUpdate(4, kUnrecorded, kCurrent));

    EXPECT_FALSE(Exists(OldContexts()));
    EXPECT_FALSE(Exists(OldPresets()));
    EXPECT_EQ("contexts", FileBytes(NewContexts()));
    EXPECT_EQ((std::vector<Row>{{0, "ACTIVE", "1"},
                                {0, "CUSTOM", "1"},
                                {1, "BUILT_IN_TYPE", "0"},
                                {1, "FONT_SIZE", "5"},
                                {1, "NAME", "Custom"},
                                {1, "TYPE", "2"}}),
              StoreRows(NewPresets()));
}

TEST_F(RelocateDatabasesTest, AStoreWithAManagerRecordIsOnlyMoved)
{
    WriteFile(OldContexts(), "contexts");
    std::vector<std::tuple<int, std::string, std::string>> values = kOldPreset;
    values.emplace_back(0, "ACTIVE", "-1000");
    SeedStore(OldPresets(), "PSDKPresets", values);
    const std::vector<Row> before = StoreRows(OldPresets());

    EXPECT_TRUE(handler_.RelocateDatabases(4, kUnrecorded, kCurrent));

    EXPECT_FALSE(Exists(OldPresets()));
    EXPECT_EQ(before, StoreRows(NewPresets()));
}

TEST_F(RelocateDatabasesTest, WithoutAContextsStoreThePresetsStoreStillMoves)
{
    SeedStore(OldPresets(), "PSDKPresets", kOldPreset);

    EXPECT_FALSE(handler_.RelocateDatabases(4, kUnrecorded, kCurrent));

    EXPECT_FALSE(Exists(OldPresets()));
    EXPECT_EQ("Custom", StoreValue(NewPresets(), 1, "NAME"));
    EXPECT_FALSE(Exists(NewContexts()));
}

TEST_F(RelocateDatabasesTest, NothingIsReplacedWhereTheNewFolderHasTheStoresAlready)
{
    WriteFile(OldContexts(), "old contexts");
    SeedStore(OldPresets(), "PSDKPresets", kOldPreset);
    std::filesystem::create_directories(NewFolder());
    WriteFile(NewContexts(), "new contexts");
    SeedStore(NewPresets(), "PSDKPresets", {{0, "ACTIVE", "-2000"}});
    const std::string oldPresetsBytes = FileBytes(OldPresets());
    const std::string newPresetsBytes = FileBytes(NewPresets());

    LibraryLog log;
    EXPECT_FALSE(handler_.RelocateDatabases(4, kUnrecorded, kCurrent));
    const std::string lines = log.Take();

    EXPECT_EQ("old contexts", FileBytes(OldContexts()));
    EXPECT_EQ("new contexts", FileBytes(NewContexts()));
    EXPECT_EQ(oldPresetsBytes, FileBytes(OldPresets()));
    EXPECT_EQ(newPresetsBytes, FileBytes(NewPresets()));
    for (const std::string name : {"psdk-contexts.db", "psdk-presets.db"}) {
        EXPECT_TRUE(Contains(lines, "File not moved from path @ " + OldFolder() + name + " to path @ " + NewFolder() +
                                        name + ": the target exists already"))
            << lines;
    }
}

TEST_F(RelocateDatabasesTest, OnlyTheFirstIosRunAfterAnUnrecordedVersionMoves)
{
    struct Case {
        int device_type;
        VersionNumber previous;
    };
    const Case cases[] = {{3, kUnrecorded}, {1, kUnrecorded}, {4, VersionNumber(2019, 9, 0, 0)}};
    WriteFile(OldContexts(), "contexts");
    SeedStore(OldPresets(), "PSDKPresets", kOldPreset);
    const std::string presetsBytes = FileBytes(OldPresets());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device_type) + " after " + c.previous.ToString());
        EXPECT_FALSE(handler_.HandleUpdate(c.device_type, c.previous, kCurrent));
        EXPECT_FALSE(handler_.RelocateDatabases(c.device_type, c.previous, kCurrent));
        EXPECT_EQ("contexts", FileBytes(OldContexts()));
        EXPECT_EQ(presetsBytes, FileBytes(OldPresets()));
        EXPECT_FALSE(Exists(NewFolder()));
    }
}

} // namespace
} // namespace presets
} // namespace psdk
