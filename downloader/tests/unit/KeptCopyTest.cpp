#include "pncdm/KeptCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "TestSupport.h"

namespace {

// The error every hard link of this process fails with, 0 for none: a file
// system without hard links (a FAT card) or a file with no more of them,
// without mounting one.
std::atomic<int> linkError{0};

}  // namespace

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (const int error = linkError.load()) {
        errno = error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

namespace {

namespace fs = std::filesystem;
using fetchwelltest::Content;
using fetchwelltest::TempDir;

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

ino_t Inode(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct Row {
    const char* name;
    int linkError;  // what a hard link fails with
    bool kept;      // the earlier file can be put back
    bool moved;     // kept by a rename: no second name, no copy
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class KeptCopyTest : public ::testing::TestWithParam<Row> {
protected:
    void TearDown() override { linkError = 0; }
};

// However the earlier file is kept, it is the same file (never a copy, which
// would need its room again), an ERROR's put-back gives the book its
// earlier bytes, and a replacement that fails gives the path its file back;
// where nothing can be kept, nothing is made and the caller must not replace
// the file. A second keep of the same path by the same download keeps
// nothing: what is there then is the download's own.
TEST_P(KeptCopyTest, TheEarlierFileComesBackWholeOrIsNeverLetGo) {
    const Row& row = GetParam();
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced, then put back" : "not replaced, undone");
        TempDir dir;
        const std::string book = dir.write("Harbour Lights_K1.zvx", "earlier book");
        const ino_t earlier = Inode(book);
        linkError = row.linkError;
        const std::string tail = pncdm::KeptCopy::NewTail();

        pncdm::KeptCopy copy;
        const pncdm::KeptCopy::Outcome outcome = pncdm::KeptCopy::Make(book, tail, copy);
        if (!row.kept) {
            linkError = 0;
            ASSERT_EQ(outcome, pncdm::KeptCopy::Outcome::Failed);
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Harbour Lights_K1.zvx"})
                << "a failed keep made a file";
            EXPECT_EQ(Content(book), "earlier book");
            return;
        }
        ASSERT_EQ(outcome, pncdm::KeptCopy::Outcome::Kept);
        EXPECT_EQ(copy.kept, dir.file(".Harbour Lights_K1.zvx.kept-" + tail));
        EXPECT_EQ(copy.moved, row.moved);
        EXPECT_EQ(Inode(copy.kept), earlier) << "not the earlier file itself";
        EXPECT_EQ(Names(dir.path()).size(), row.moved ? 1u : 2u);
        EXPECT_EQ(fs::exists(book), !row.moved);

        if (!replaced) {
            linkError = 0;
            ASSERT_TRUE(copy.Undo());
        } else {
            // The placement renames the new file over the book, then places
            // another one there; then the download ends ERROR.
            ASSERT_EQ(std::rename(dir.write("K1-main.temp_content", "new book").c_str(), book.c_str()), 0);
            pncdm::KeptCopy again;
            EXPECT_EQ(pncdm::KeptCopy::Make(book, tail, again), pncdm::KeptCopy::Outcome::Already);
            ASSERT_EQ(std::rename(dir.write("K1-main.temp_content", "newer book").c_str(), book.c_str()), 0);
            linkError = 0;
            ASSERT_TRUE(copy.PutBack());
        }
        EXPECT_EQ(Content(book), "earlier book");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Harbour Lights_K1.zvx"});
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptCopyTest,
                         ::testing::Values(Row{"Linked", 0, true, false},
                                           Row{"NoHardLinks", EPERM, true, true},
                                           Row{"LinksNotSupported", EOPNOTSUPP, true, true},
                                           Row{"NoMoreLinksForTheFile", EMLINK, true, true},
                                           Row{"NoRoomForAName", ENOSPC, false, false},
                                           Row{"ReadOnly", EROFS, false, false}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
