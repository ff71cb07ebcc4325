#include "core/FileSystemUtils.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace psdk {
namespace core {
namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// HOME pointed at a folder for one test, restored afterwards.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home)
    {
        if (const char* old = std::getenv("HOME")) {
            had_ = true;
            old_ = old;
        }
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (had_) {
            ::setenv("HOME", old_.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

TEST(FileSystemUtilsTest, MoveFileCountsAMissingSourceWithAnExistingTargetAsMoved)
{
    enum Kind { kMissing, kFile, kFolder };
    struct Case {
        const char* what;
        Kind source;
        Kind target;
        bool moved;
        std::string moved_to; // where the source's bytes end up, relative to the root
    };
    const Case cases[] = {
        {"file onto nothing", kFile, kMissing, true, "to"},
        {"file onto a file", kFile, kFile, true, "to"},
        {"file into a folder", kFile, kFolder, true, "to/from"},
        {"nothing onto a file", kMissing, kFile, true, ""},
        {"nothing onto nothing", kMissing, kMissing, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRoot root;
        const std::string from = root.path() + "/from";
        const std::string to = root.path() + "/to";
        if (c.source == kFile) {
            WriteFile(from, "source");
        }
        if (c.target == kFile) {
            WriteFile(to, "target");
        } else if (c.target == kFolder) {
            fs::create_directory(to);
        }
        LibraryLog log;
        EXPECT_EQ(FileSystemUtils().MoveFile(from, to), c.moved);
        const std::string printed = log.Take();
        const std::string line = (c.moved ? "File moved from path @ " : "File not moved from path @ ") + from +
                                 " to path @ " + to;
        EXPECT_TRUE(Contains(printed, line)) << printed;
        EXPECT_TRUE(Contains(printed, "ReadingPresetsUpdateHandler")) << printed;
        if (!c.moved_to.empty()) {
            EXPECT_FALSE(fs::exists(from));
            std::ifstream moved(root.path() + "/" + c.moved_to);
            std::string text;
            moved >> text;
            EXPECT_EQ(text, "source");
        }
    }
}

TEST(FileSystemUtilsTest, CreateDirectoryIsTrueWhenThePathExistsAfterwards)
{
    TestRoot root;
    WriteFile(root.path() + "/plain", "x");
    fs::create_directory(root.path() + "/there");
    struct Case {
        std::string path;
        bool result;
    };
    const Case cases[] = {
        {root.path() + "/new", true},
        {root.path() + "/there", true},
        {root.path() + "/plain", true},
        {root.path() + "/missing/child", false},
    };
    for (const Case& c : cases) {
        LibraryLog log;
        EXPECT_EQ(FileSystemUtils().CreateDirectory(c.path), c.result) << c.path;
        const std::string printed = log.Take();
        const std::string line =
            (c.result ? "Directory created or existed @ " : "Directory not created and does not exist @ ") + c.path;
        EXPECT_TRUE(Contains(printed, line)) << printed;
        EXPECT_EQ(fs::exists(c.path), c.result) << c.path;
    }
    FileSystemUtils utils;
    EXPECT_TRUE(utils.IsDirectory(root.path() + "/new"));
    EXPECT_FALSE(utils.IsFile(root.path() + "/new"));
    EXPECT_TRUE(utils.IsFile(root.path() + "/plain"));
    EXPECT_FALSE(utils.IsDirectory(root.path() + "/plain"));
    EXPECT_FALSE(utils.IsFile(root.path() + "/missing"));
}

TEST(FileSystemUtilsTest, CachePathIsCreatedUnderTheDeviceRoot)
{
    TestRoot root;
    const std::string expected = root.path() + "/var/local/wpp/";
    EXPECT_EQ(FileSystemUtils().CachePathEink(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // Existing now: returned again without complaint.
    EXPECT_EQ(GetCachePath(), expected);
}

TEST(FileSystemUtilsTest, CachePathFailsWithoutVarLocal)
{
    TestRoot root(false);
    try {
        GetCachePath();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "CachePath for Eink doesn't exist and could not be created!");
    }
    EXPECT_FALSE(fs::exists(root.path() + "/var"));
}

TEST(FileSystemUtilsTest, StoragePathForVersionFollowsHome)
{
    TestRoot root;
    ScopedHome home(root.path());
    FileSystemUtils utils;
    EXPECT_EQ(utils.StoragePathForVersion(VersionNumber()), root.path() + "/Documents/");
    EXPECT_FALSE(fs::exists(root.path() + "/Documents"));

    EXPECT_EQ(utils.StoragePathForVersion(VersionNumber(2019, 10, 30, 1)), root.path() + "/Library/PSDK/");
    EXPECT_TRUE(fs::is_directory(root.path() + "/Library/PSDK"));
}

TEST(FileSystemUtilsTest, IosCachePathFailsWhenHomeCannotHoldIt)
{
    TestRoot root;
    WriteFile(root.path() + "/Library", "a file where the folder should be");
    ScopedHome home(root.path());
    try {
        FileSystemUtils().CachePathIos();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "CachePath for iOS doesn't exist and could not be created!");
    }
}

} // namespace
} // namespace core
} // namespace psdk
