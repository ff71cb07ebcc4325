// The presets file failing reads as the library starts, at each read of the
// start: once and three times the reader's presets are there, her own
// preset active; on every read the start fails with the reason. Never does
// the library start on the built-in presets alone, and the file is never
// moved or changed. The failures come from SQLite's file layer.

#include "ManagerTestSupport.h"

#include "FailingReadVfs.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace psdk {
namespace presets {
namespace {

constexpr int kNever = 1 << 30;

std::string Content(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class ReadErrorAtStartTest : public ManagerTest {
protected:
    ReadErrorAtStartTest() { psdk::testing::SetPassingFaultPause([] {}); }
    ~ReadErrorAtStartTest() override { psdk::testing::SetPassingFaultPause(nullptr); }

    // The active preset's name, or what the start threw.
    std::string StartAndTell()
    {
        std::string told;
        try {
            auto manager = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(
                ReadingPresetsManager::CreateInstance(Contexts(true)));
            for (const ReadingPresetInfo& info : manager->PresetInfoList()) {
                if (info.active) {
                    told = "active: " + info.name;
                }
            }
        } catch (const std::exception& error) {
            told = std::string("failed: ") + error.what();
        }
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
        return told;
    }
};

TEST_F(ReadErrorAtStartTest, TheReadersPresetsOrAStartThatFailsWithTheReason)
{
    {
        auto manager = std::dynamic_pointer_cast<ReadingPresetsManagerImpl>(
            ReadingPresetsManager::CreateInstance(Contexts(true)));
        ASSERT_TRUE(manager->ActivePreset()->SetFontSizeIndex(3));
        ASSERT_TRUE(manager->SavePreset("Evening"));
        ReadingPresetsManager::DeleteInstance();
        ContextManager::DeleteInstance();
    }
    const std::string before = Content(GuestStore());
    int reads = 0;
    {
        FailingReadVfs vfs("psdk-presets.db", FailingReadVfs::Failure::IoError, 1, kNever);
        ASSERT_EQ(StartAndTell(), "active: Evening");
        reads = vfs.Reads();
    }
    ASSERT_GT(reads, 2);
    struct Case {
        const char* name;
        int count;
        const char* told;
    };
    const Case cases[] = {{"an I/O error once", 1, "active: Evening"},
                          {"an I/O error three times", 3, "active: Evening"},
                          {"an I/O error on every read", FailingReadVfs::kEvery, "failed: "}};
    for (const Case& c : cases) {
        for (int first = 0; first < reads; ++first) {
            SCOPED_TRACE(std::string(c.name) + ", from read " + std::to_string(first) + " of " +
                         std::to_string(reads));
            LibraryLog log;
            std::string told;
            {
                FailingReadVfs vfs("psdk-presets.db", FailingReadVfs::Failure::IoError, 1, first, c.count);
                told = StartAndTell();
            }
            EXPECT_EQ(told.substr(0, std::string(c.told).size()), c.told) << told;
            if (c.count == FailingReadVfs::kEvery) {
                EXPECT_TRUE(Contains(told, "disk I/O error")) << "the start failed without its reason: " << told;
            }
            EXPECT_TRUE(Content(GuestStore()) == before) << "the presets file was moved or changed";
        }
    }
}

} // namespace
} // namespace presets
} // namespace psdk
