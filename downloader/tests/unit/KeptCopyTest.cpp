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
    bool sameFile;  // kept as a second name, not a copy
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class KeptCopyTest : public ::testing::TestWithParam<Row> {
protected:
    void TearDown() override { linkError = 0; }
};

// However the earlier file is kept, an ERROR's put-back gives the book its
// earlier bytes; where nothing can be kept, nothing is made and the caller
// must not replace the file.
TEST_P(KeptCopyTest, TheEarlierFileComesBackWholeOrIsNeverLetGo) {
    const Row& row = GetParam();
    TempDir dir;
    const std::string book = dir.write("Harbour Lights_K1.zvx", "earlier book");
    const ino_t earlier = Inode(book);
    linkError = row.linkError;

    pncdm::KeptCopy copy;
    const bool made = pncdm::KeptCopy::Make(book, copy);
    linkError = 0;

    ASSERT_EQ(made, row.kept);
    if (!row.kept) {
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Harbour Lights_K1.zvx"}) << "a failed keep made a file";
        EXPECT_EQ(Content(book), "earlier book");
        return;
    }
    EXPECT_EQ(Inode(copy.kept) == earlier, row.sameFile);
    EXPECT_EQ(Content(copy.kept), "earlier book");
    EXPECT_EQ(Names(dir.path()).size(), 2u) << "only the book and its kept name";

    // The placement renames the new file over the book, then the download
    // ends ERROR.
    const std::string fresh = dir.write("K1-main.temp_content", "new book");
    ASSERT_EQ(std::rename(fresh.c_str(), book.c_str()), 0);
    ASSERT_TRUE(copy.PutBack());
    EXPECT_EQ(Content(book), "earlier book");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Harbour Lights_K1.zvx"});
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptCopyTest,
                         ::testing::Values(Row{"Linked", 0, true, true},
                                           Row{"NoHardLinks", EPERM, true, false},
                                           Row{"LinksNotSupported", EOPNOTSUPP, true, false},
                                           Row{"NoMoreLinksForTheFile", EMLINK, true, false},
                                           Row{"NoRoomForAName", ENOSPC, false, false},
                                           Row{"ReadOnly", EROFS, false, false}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
