#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RootOnly.h"
#include "TempFolder.h"
#include "pndk/fs/FileHandle.h"

using pndk::fs::FileHandle;

namespace {

bool IsLink(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool Present(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `action` where file permissions apply: in a child process under an
// unprivileged user id when the tests run as root. Returns its answer.
bool RunUnprivileged(const std::function<bool()>& action)
{
    if (::geteuid() != 0)
        return action();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(action() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not drop privileges";
    return WEXITSTATUS(status) == 1;
}

} // namespace

TEST(FileHandle, MissingEntry)
{
    TempFolder folder;
    FileHandle handle(folder / "d");
    EXPECT_FALSE(handle.Exists());
    EXPECT_FALSE(handle.IsFile());
    EXPECT_FALSE(handle.IsDirectory());
    EXPECT_FALSE(handle.IsSymbolicLink());
    EXPECT_EQ(handle.Size(), 0u);
    EXPECT_EQ(handle.AccessTime(), 0);
    EXPECT_EQ(handle.ModificationTime(), 0);
    EXPECT_EQ(handle.UserId(), 0u);
    EXPECT_EQ(handle.GroupId(), 0u);
    EXPECT_EQ(handle.Permissions(), 0u);
    EXPECT_TRUE(handle.ListDirectory().empty());

    EXPECT_TRUE(handle.CreateDirectory());
    EXPECT_TRUE(handle.IsDirectory());
    EXPECT_FALSE(handle.CreateDirectory());
    EXPECT_EQ(handle.Size(), 0u);
    EXPECT_FALSE(FileHandle(folder / "no/such").CreateDirectory());
}

TEST(FileHandle, StatusIsCachedOnceSeen)
{
    TempFolder folder;
    const std::string path = folder / "f";
    FileHandle watcher(path);
    EXPECT_FALSE(watcher.Exists());

    WriteText(path, "abc");
    EXPECT_TRUE(watcher.Exists()) << "a missing entry is looked up again";
    EXPECT_EQ(watcher.Size(), 3u);

    WriteText(path, "abcdef");
    EXPECT_EQ(watcher.Size(), 3u) << "a seen entry keeps its status";
    FileHandle(path).Remove();
    EXPECT_TRUE(watcher.Exists());
    EXPECT_TRUE(FileHandle(watcher).Exists() == false) << "a copy starts with no status";

    watcher.UpdateFileStatus();
    EXPECT_FALSE(watcher.Exists());
}

TEST(FileHandle, StatusQueries)
{
    TempFolder folder;
    WriteText(folder / "f", "12345");
    FileHandle file(folder / "f");
    EXPECT_TRUE(file.IsFile());
    EXPECT_EQ(file.Size(), 5u);
    EXPECT_EQ(file.UserId(), ::geteuid());
    EXPECT_GT(file.ModificationTime(), 0);
    EXPECT_GT(file.AccessTime(), 0);
    EXPECT_EQ(file.FileName(), "f");

    file.SetPermissions(04755);
    EXPECT_EQ(file.Permissions(), 0755u);
    struct stat status {};
    ASSERT_EQ(::stat((folder / "f").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    FileHandle directory(folder.path());
    EXPECT_TRUE(directory.IsDirectory());
    EXPECT_EQ(directory.Size(), 0u);
}

// Each setter changes its own id and keeps the other one.
TEST(FileHandle, SetUserIdAndSetGroupId)
{
    PAGORA_SKIP_UNLESS_ROOT("changing a file's owner needs root");
    TempFolder folder;
    const std::string path = folder / "f";
    WriteText(path, "x");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_NE(before.st_uid, 9000u);
    ASSERT_NE(before.st_gid, 150u);

    FileHandle file(path);
    file.SetGroupId(150);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, 150u);
    EXPECT_EQ(status.st_uid, before.st_uid);
    EXPECT_EQ(file.GroupId(), 150u);

    file.SetUserId(9000);
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 9000u);
    EXPECT_EQ(status.st_gid, 150u);
    EXPECT_EQ(file.UserId(), 9000u);
    EXPECT_EQ(file.GroupId(), 150u);
}

TEST(FileHandle, RemoveDirectory)
{
    TempFolder folder;
    WriteText(folder / "file", "x");
    ASSERT_EQ(::mkdir((folder / "empty").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder / "full").c_str(), 0755), 0);
    WriteText(folder / "full/x", "x");

    const struct {
        const char* name;
        bool result;
        bool gone;
    } cases[] = {
        {"missing", true, true},
        {"file", true, true},
        {"empty", true, true},
        {"full", false, false},
    };
    for (const auto& c : cases) {
        FileHandle handle(folder / c.name);
        EXPECT_EQ(handle.RemoveDirectory(), c.result) << c.name;
        EXPECT_EQ(!Present(folder / c.name), c.gone) << c.name;
    }
}

TEST(FileHandle, Remove)
{
    TempFolder folder;
    WriteText(folder / "file", "x");
    ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);
    WriteText(folder / "dir/inside", "x");
    ASSERT_EQ(::symlink((folder / "dir").c_str(), (folder / "dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "file").c_str(), (folder / "filelink").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);

    const struct {
        const char* name;
        bool exists;
        bool link;
        bool result;
        bool gone;
    } cases[] = {
        {"filelink", true, true, true, true},
        {"dirlink", true, true, true, true},
        {"dangling", false, false, false, false},
        {"dir", true, false, false, false},
        {"file", true, false, true, true},
        {"missing", false, false, false, true},
    };
    for (const auto& c : cases) {
        FileHandle handle(folder / c.name);
        EXPECT_EQ(handle.Exists(), c.exists) << c.name;
        EXPECT_EQ(handle.IsSymbolicLink(), c.link) << c.name;
        EXPECT_EQ(handle.Remove(), c.result) << c.name;
        EXPECT_EQ(!Present(folder / c.name), c.gone) << c.name;
    }
    EXPECT_EQ(ReadText(folder / "dir/inside"), "x") << "a link's target stays";
}

TEST(FileHandle, RemoveNeverTakesADirectoryBehindAStaleStatus)
{
    TempFolder folder;
    WriteText(folder / "entry", "x");
    FileHandle handle(folder / "entry");
    ASSERT_TRUE(handle.IsFile());
    ASSERT_EQ(::unlink((folder / "entry").c_str()), 0);
    ASSERT_EQ(::mkdir((folder / "entry").c_str(), 0755), 0);

    EXPECT_FALSE(handle.Remove());
    EXPECT_TRUE(Present(folder / "entry")) << "the empty directory that took the file's place stays";
}

TEST(FileHandle, Copy)
{
    TempFolder folder;
    WriteText(folder / "src", "content");
    WriteText(folder / "empty", "");
    ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder / "dir2").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((folder / "dir").c_str(), (folder / "dirlink").c_str()), 0);

    const struct {
        const char* source;
        const char* target;
        const char* before;  // destination content before, null when absent
        bool result;
        const char* destination;
        const char* after;
    } cases[] = {
        {"src", "new", nullptr, true, "new", "content"},
        {"src", "old", "previous longer text", true, "old", "content"},
        {"src", "dir", nullptr, true, "dir/src", "content"},
        {"src", "dirlink", nullptr, true, "dir/src", "content"},
        {"src", "src", "content", false, "src", "content"},
        {"src", ".", "content", false, "src", "content"},
        {"empty", "copied-empty", "stale", true, "copied-empty", ""},
        {"dir", "dircopy", nullptr, false, "dircopy", nullptr},
        {"missing", "never", nullptr, false, "never", nullptr},
        {"src", "no/such/folder", nullptr, false, "no/such/folder", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        ::unlink((folder / "dir/src").c_str());
        if (c.before && std::string(c.destination) != c.source)
            WriteText(folder / c.destination, c.before);
        FileHandle source(c.target == std::string(".") ? folder / "src" : folder / c.source);
        FileHandle target(c.target == std::string(".") ? folder.path() : folder / c.target);
        EXPECT_EQ(source.Copy(target), c.result);
        EXPECT_EQ(ReadText(folder / c.destination), c.after ? c.after : "<missing>");
    }
}

TEST(FileHandle, CopyOfUnreadableSourceLeavesDestination)
{
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    WriteText(folder / "secret", "secret");
    ASSERT_EQ(::chmod((folder / "secret").c_str(), 0), 0);
    WriteText(folder / "dest", "keep");
    ASSERT_EQ(::chmod((folder / "dest").c_str(), 0666), 0);

    const std::string source = folder / "secret";
    const std::string destination = folder / "dest";
    EXPECT_FALSE(RunUnprivileged([&] {
        FileHandle from(source);
        FileHandle to(destination);
        return from.IsFile() && from.Copy(to);
    }));
    EXPECT_EQ(ReadText(destination), "keep");
}

TEST(FileHandle, CopyOntoADevice)
{
    TempFolder folder;
    WriteText(folder / "src", "content");
    FileHandle source(folder / "src");
    FileHandle sink("/dev/null");
    if (!sink.Exists())
        GTEST_SKIP() << "no /dev/null here";
    EXPECT_TRUE(source.Copy(sink));
    EXPECT_EQ(ReadText(folder / "src"), "content");
}

TEST(FileHandle, MutatorsDropTheStatus)
{
    TempFolder folder;
    WriteText(folder / "file", "x");
    ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);

    FileHandle file(folder / "file");
    ASSERT_TRUE(file.IsFile());
    EXPECT_TRUE(file.Remove());
    EXPECT_FALSE(file.Exists());

    FileHandle dir(folder / "dir");
    ASSERT_TRUE(dir.IsDirectory());
    EXPECT_TRUE(dir.RemoveDirectory());
    EXPECT_FALSE(dir.Exists());
    EXPECT_TRUE(dir.CreateDirectory());
    EXPECT_TRUE(dir.IsDirectory());
}

TEST(FileHandle, CopyReportsAFailedTransfer)
{
    // Its first page is not mapped: it opens but the first read fails.
    FileHandle source("/proc/self/mem");
    if (!source.IsFile())
        GTEST_SKIP() << "no readable process memory file here";
    TempFolder folder;
    FileHandle target(folder / "mem");
    EXPECT_FALSE(source.Copy(target));
}

TEST(FileHandle, MoveAndRename)
{
    TempFolder folder;
    WriteText(folder / "a.txt", "a");
    ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);

    FileHandle moved(folder / "a.txt");
    FileHandle into(folder / "dir");
    EXPECT_TRUE(moved.Move(into));
    EXPECT_FALSE(moved.Exists());
    EXPECT_EQ(moved.Path().Path(), folder / "a.txt");
    EXPECT_EQ(ReadText(folder / "dir/a.txt"), "a");
    EXPECT_FALSE(moved.Move(into));

    FileHandle renamed(folder / "dir/a.txt");
    EXPECT_TRUE(renamed.Rename("b.txt"));
    EXPECT_EQ(renamed.Path().Path(), folder / "dir//b.txt");
    EXPECT_TRUE(renamed.Exists());
    EXPECT_EQ(ReadText(folder / "dir/b.txt"), "a");

    FileHandle target(folder / "c.txt");
    EXPECT_TRUE(renamed.Move(target));
    EXPECT_EQ(ReadText(folder / "c.txt"), "a");
    EXPECT_FALSE(FileHandle(folder / "missing").Rename("x"));
}

TEST(FileHandle, RenameKeepsABareNameInPlace)
{
    TempFolder folder;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    WriteText("bare", "x");
    FileHandle handle("bare");
    const bool renamed = handle.Rename("other");
    const std::string path = handle.Path().Path();
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_TRUE(renamed);
    EXPECT_EQ(path, "other");
    EXPECT_EQ(ReadText(folder / "other"), "x");
}

TEST(FileHandle, Links)
{
    TempFolder folder;
    WriteText(folder / "f", "f");
    ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);

    FileHandle file(folder / "f");
    FileHandle hard(folder / "hard");
    FileHandle soft(folder / "soft");
    FileHandle dir(folder / "dir");
    EXPECT_TRUE(file.CreateHardLink(hard));
    EXPECT_TRUE(file.CreateSymbolicLink(soft));
    EXPECT_TRUE(file.CreateSymbolicLink(dir));
    EXPECT_TRUE(IsLink(folder / "dir/f"));
    EXPECT_FALSE(IsLink(folder / "hard"));
    EXPECT_EQ(ReadText(folder / "hard"), "f");
    EXPECT_TRUE(FileHandle(folder / "soft").IsSymbolicLink());

    FileHandle missing(folder / "missing");
    FileHandle other(folder / "other");
    EXPECT_FALSE(missing.CreateSymbolicLink(other));
    EXPECT_FALSE(missing.CreateHardLink(other));
    EXPECT_FALSE(Present(folder / "other"));
}

TEST(FileHandle, ListDirectoryAndOpen)
{
    TempFolder folder;
    FileHandle root(folder.path());
    EXPECT_TRUE(root.ListDirectory().empty());
    WriteText(folder / "x", "1");
    WriteText(folder / "y", "2");
    EXPECT_EQ(Sorted(root.ListDirectory()), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(FileHandle(folder / "x").ListDirectory().empty());

    EXPECT_EQ(root.Open("x").Path().Path(), folder / "x");
    EXPECT_EQ(root.Open(pndk::fs::FilePath("/abs")).Path().Path(), "/abs");
    EXPECT_TRUE(root.Open("y").IsFile());
}

TEST(FileHandle, Streams)
{
    TempFolder folder;
    FileHandle file(folder / "s");
    {
        auto out = file.CreateOutputStream(std::ios_base::binary);
        ASSERT_TRUE(out->good());
        *out << "written";
    }
    {
        auto in = file.CreateInputStream(std::ios_base::binary);
        std::string word;
        *in >> word;
        EXPECT_EQ(word, "written");
    }
    EXPECT_TRUE(FileHandle(folder / "no/such").CreateInputStream(std::ios_base::in)->fail());
    EXPECT_TRUE(FileHandle(folder / "no/such").CreateOutputStream(std::ios_base::out)->fail());
}

TEST(FileHandle, RemoveDirectoryRecursiveStaysInItsTree)
{
    TempFolder folder;
    const std::string outside = folder / "outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    WriteText(outside + "/keep", "keep");

    const std::string tree = folder / "tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tree + "/sub").c_str(), 0755), 0);
    WriteText(tree + "/a", "a");
    WriteText(tree + "/sub/b", "b");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep").c_str(), (tree + "/filelink").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (tree + "/dangling").c_str()), 0);

    EXPECT_TRUE(FileHandle(tree).RemoveDirectoryRecursive());
    EXPECT_FALSE(Present(tree));
    EXPECT_EQ(ReadText(outside + "/keep"), "keep");

    // A link named directly goes itself; what it points at stays.
    ASSERT_EQ(::symlink(outside.c_str(), (folder / "toplink").c_str()), 0);
    EXPECT_TRUE(FileHandle(folder / "toplink").RemoveDirectoryRecursive());
    EXPECT_FALSE(Present(folder / "toplink"));
    EXPECT_EQ(ReadText(outside + "/keep"), "keep");

    // A link to a file is no directory: nothing is removed.
    ASSERT_EQ(::symlink((outside + "/keep").c_str(), (folder / "filelink").c_str()), 0);
    EXPECT_FALSE(FileHandle(folder / "filelink").RemoveDirectoryRecursive());
    EXPECT_TRUE(IsLink(folder / "filelink"));
    EXPECT_EQ(ReadText(outside + "/keep"), "keep");

    EXPECT_FALSE(FileHandle(outside + "/keep").RemoveDirectoryRecursive());
    EXPECT_FALSE(FileHandle(folder / "missing").RemoveDirectoryRecursive());
}
