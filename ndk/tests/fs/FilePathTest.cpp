#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>

#include "TempFolder.h"
#include "pndk/fs/FileHandle.h"
#include "pndk/fs/FileIterator.h"
#include "pndk/fs/FilePath.h"
#include "pndk/fs/FileSystem.h"

using pndk::fs::FileHandle;
using pndk::fs::FileIterator;
using pndk::fs::FilePath;
using pndk::fs::FileSystem;

namespace {

struct PartsCase {
    const char* path;
    const char* full;
    const char* name;
    const char* base;
    const char* extension;
    const char* directory;
    bool absolute;
};

const PartsCase kPartsCases[] = {
    {"", "", "", "", "", "", false},
    {"/", "/", "/", "/", "", "/", true},
    {"//", "/", "", "", "", "/", true},
    {"a", "a", "a", "a", "", "", false},
    {"a/", "a", "a", "a", "", "", false},
    {"/a", "/a", "a", "a", "", "/", true},
    {"/a/b/", "/a/b", "b", "b", "", "/a/", true},
    {"a//b", "a/b", "b", "b", "", "a/", false},
    {"./a", "./a", "a", "a", "", "./", false},
    {"..", "..", "..", "..", "", "", false},
    {"X:", "X:/", "X:/", "X:/", "", "X:/", true},
    {"X:/x/y.txt", "X:/x/y.txt", "y.txt", "y", ".txt", "X:/x/", true},
    {"/home/u/.profile", "/home/u/.profile", ".profile", ".profile", "", "/home/u/", true},
    {"/x/archive.tar.gz", "/x/archive.tar.gz", "archive.tar.gz", "archive", ".tar.gz", "/x/", true},
    {"/x/file.", "/x/file.", "file.", "file", ".", "/x/", true},
    {"/x/..a", "/x/..a", "..a", ".", ".a", "/x/", true},
    // A backslash is an ordinary character.
    {"c:\\x", "c:\\x", "c:\\x", "c:\\x", "", "", false},
};

void ExpectParts(const FilePath& path, const PartsCase& c)
{
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    EXPECT_EQ(path.FullPath(), c.full);
    EXPECT_EQ(path.FileName(), c.name);
    EXPECT_EQ(path.FileBaseName(), c.base);
    EXPECT_EQ(path.Extension(), c.extension);
    EXPECT_EQ(path.DirectoryPath(), c.directory);
    EXPECT_EQ(path.IsAbsolute(), c.absolute);
    EXPECT_EQ(path.IsRelative(), !c.absolute);
}

} // namespace

TEST(FilePath, SplitsIntoParts)
{
    for (const PartsCase& c : kPartsCases)
        ExpectParts(FilePath(c.path), c);
}

TEST(FilePath, PartsFollowANewText)
{
    // Parts cached for one text never describe the next.
    for (const PartsCase& c : kPartsCases) {
        FilePath set("/stale/old.name");
        set.FileName();
        set.SetPath(c.path);
        ExpectParts(set, c);

        FilePath assigned("/stale/old.name");
        assigned.Extension();
        assigned = FilePath(c.path);
        ExpectParts(assigned, c);
    }
}

TEST(FilePath, DriveLetterOnlyForDriveRoots)
{
    EXPECT_EQ(FilePath("X:/x/y.txt").DriveLetter(), "X");
    EXPECT_EQ(FilePath("/x/y.txt").DriveLetter(), "");
    EXPECT_EQ(FilePath("a/X:").DriveLetter(), "");
}

TEST(FilePath, EndingSeparator)
{
    EXPECT_TRUE(FilePath("/a/").EndingSeparator());
    EXPECT_FALSE(FilePath("/a").EndingSeparator());
    EXPECT_FALSE(FilePath("").EndingSeparator());
    EXPECT_TRUE(FilePath("").IsEmpty());
}

TEST(FilePath, Resolved)
{
    const struct {
        const char* path;
        const char* resolved;
    } cases[] = {
        {"", "."},
        {".", "."},
        {"./", "."},
        {"/", "/"},
        {"/..", "/.."},
        {"/a/../..", "/.."},
        {"a/..", "."},
        {"../a", "../a"},
        {"a/./b/", "a/b"},
        {"a//b", "a//b"},
        {"a//..", "a"},
        {"/a/b/../c", "/a/c"},
        {"a/b/../../..", ".."},
        {"x/../../y", "../y"},
        {"/a/b/c/../../d/./e", "/a/d/e"},
        {"X:/x/..", "X:/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePath(c.path).Resolved(), c.resolved) << "path \"" << c.path << "\"";
}

TEST(FilePath, Resolve)
{
    const struct {
        const char* base;
        const char* other;
        const char* joined;
    } cases[] = {
        {"/data", "/etc/y", "/etc/y"},
        {"/data", "x.json", "/data/x.json"},
        {"/data/", "x.json", "/data/x.json"},
        {"/data", "../y", "/data/../y"},
        {"", "x", "/x"},
        {"a", "X:/y", "X:/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.other);
        EXPECT_EQ(FilePath(c.base).Resolve(std::string(c.other)).Path(), c.joined);
        EXPECT_EQ(FilePath(c.base).Resolve(FilePath(c.other)).Path(), c.joined);
    }
}

TEST(FilePath, ParentDirectory)
{
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"a", "."}, {".", ".."}, {"/", "/.."}, {"", "/.."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileHandle(c.path).ParentDirectory().Path().Path(), c.parent) << "path \"" << c.path << "\"";
}

TEST(FileIterator, EmptyFolderIsAtItsEndAtOnce)
{
    TempFolder folder;
    FileIterator it(folder.path());
    EXPECT_TRUE(it == FileIterator());
    EXPECT_TRUE(FileHandle(folder.path()).Begin() == FileHandle::End());
    EXPECT_EQ((*it).Path(), folder.path() + "/");
}

TEST(FileIterator, UnreadableFolderIsAtItsEnd)
{
    TempFolder folder;
    WriteText(folder / "file", "x");
    EXPECT_TRUE(FileIterator(folder / "missing") == FileIterator());
    EXPECT_TRUE(FileIterator(folder / "file") == FileIterator());
    EXPECT_EQ((*FileIterator()).Path(), "");
}

TEST(FileIterator, DeliversEachEntryOnce)
{
    TempFolder folder;
    WriteText(folder / "x", "1");
    ASSERT_EQ(::mkdir((folder / "y").c_str(), 0755), 0);

    std::multiset<std::string> seen;
    FileIterator it(folder.path());
    const FileIterator end;
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(it != end);
        seen.insert((*it).Path());
        ++it;
    }
    EXPECT_TRUE(it == end);
    EXPECT_EQ(seen, (std::multiset<std::string>{folder / "x", folder / "y"}));
    ++it;
    EXPECT_TRUE(it == end);
}

TEST(FileIterator, CopyStartsOverInTheSameFolder)
{
    TempFolder folder;
    for (const char* name : {"a", "b", "c"})
        WriteText(folder / name, name);
    FileIterator third(folder.path());
    ++third;
    ++third;
    ASSERT_TRUE(third != FileIterator());
    const std::string first = (*FileIterator(folder.path())).FileName();

    FileIterator copy(third);
    EXPECT_EQ((*copy).FileName(), first);
    EXPECT_EQ((*copy).Path(), folder.path() + "//" + first);
    EXPECT_TRUE(copy != third);

    FileIterator assigned;
    assigned = third;
    EXPECT_EQ((*assigned).FileName(), first);
    assigned = FileIterator();
    EXPECT_TRUE(assigned == FileIterator());

    FileIterator at_end(folder.path());
    for (int step = 0; step < 3; ++step)
        ++at_end;
    EXPECT_TRUE(FileIterator(at_end) == FileIterator());
}

TEST(FileSystem, Directories)
{
    EXPECT_EQ(FileSystem::GetRootDirectory().Path(), "/");

    const char* saved = std::getenv("HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("HOME", "/some/home", 1);
    EXPECT_EQ(FileSystem::GetHomeDirectory().Path(), "/some/home");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(FileSystem::GetHomeDirectory().Path(), "");
    if (saved)
        ::setenv("HOME", previous.c_str(), 1);
    else
        ::unsetenv("HOME");

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(FileSystem::GetExecutableDirectory().Path(), cwd);
}

TEST(FileSystem, Exists)
{
    TempFolder folder;
    WriteText(folder / "f", "");
    EXPECT_TRUE(FileSystem::Exists(folder / "f"));
    EXPECT_TRUE(FileSystem::Exists(FilePath(folder.path())));
    EXPECT_FALSE(FileSystem::Exists(folder / "g"));
    EXPECT_TRUE(FileSystem::Open(folder / "f").IsFile());
}
