// The copy that places a file where a rename cannot (another file system,
// a card without hard links), with each of its calls made to fail in turn.
#include "FileCopy.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "TestSupport.h"

namespace {

// The calls of a copy that a test can make fail. The source's reads and
// the new file's writes, mode, flush and close are told apart by the path
// of their descriptor, so the test's own files and pipes pass untouched.
enum Call { kRead, kWrite, kFchmod, kFsync, kClose, kCalls };

const char* const kCallNames[kCalls] = {"read", "write", "fchmod", "fsync", "close"};

struct Injection {
    Call call = kCalls;  // kCalls: none
    int nth = 0;         // the call (from 1) that goes wrong
    int error = 0;       // its errno; 0: it returns 0 (a write) or takes half (kShort)
    bool half = false;   // a write that takes half of what it was given
};

std::atomic<bool> watching{false};
std::string watchedSource;
Injection injection;
std::atomic<int> calls[kCalls];

bool IsWatched(Call call, int fd) {
    if (!watching.load()) {
        return false;
    }
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    const std::string path(target, static_cast<std::size_t>(n));
    return call == kRead ? path == watchedSource : path.find(".moving-") != std::string::npos;
}

// -1 with errno set when this call is the one to fail; 1 when it goes
// ahead; 0 when it is not a call of the copy.
int Decide(Call call, int fd) {
    if (!IsWatched(call, fd)) {
        return 0;
    }
    const int number = ++calls[call];
    if (injection.call == call && injection.nth == number && injection.error != 0) {
        errno = injection.error;
        return -1;
    }
    return 1;
}

bool Hit(Call call) { return injection.call == call && injection.nth == calls[call].load(); }

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    if (Decide(kRead, fd) < 0) {
        return -1;
    }
    return syscall(SYS_read, fd, buffer, size);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
    const int decision = Decide(kWrite, fd);
    if (decision < 0) {
        return -1;
    }
    if (decision > 0 && Hit(kWrite)) {
        if (!injection.half) {
            return 0;
        }
        size = size / 2;
    }
    return syscall(SYS_write, fd, buffer, size);
}

extern "C" int fchmod(int fd, mode_t mode) {
    if (Decide(kFchmod, fd) < 0) {
        return -1;
    }
    return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

extern "C" int fsync(int fd) {
    if (Decide(kFsync, fd) < 0) {
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int close(int fd) {
    if (Decide(kClose, fd) < 0) {
        // Linux lets the descriptor go whatever close reports.
        const int error = errno;
        syscall(SYS_close, fd);
        errno = error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_close, fd));
}

namespace {

namespace fs = std::filesystem;
using fetchwelltest::Content;
using fetchwelltest::LogCapture;
using fetchwelltest::TempDir;

const char kTag[] = "ContentReplacer";
constexpr int kError = 10;

std::string BookBytes() {
    std::string bytes(3 * 64 * 1024 + 100, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i * 7 % 26);
    }
    return bytes;
}

// How often a copy of BookBytes() makes each call: four reads of data and
// the one that finds the end, four writes, and one of each of the rest.
int Points(Call call) { return call == kRead ? 5 : call == kWrite ? 4 : 1; }

std::size_t Leftovers(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().find(".moving-") != std::string::npos;
    }
    return count;
}

class FileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = dir_.write("K1-main.temp_content", BookBytes());
        ASSERT_EQ(chmod(source_.c_str(), 0640), 0);
        destination_ = dir_.write("Harbour Lights_K1.zvx", "earlier book");
    }
    void TearDown() override {
        watching = false;
        injection = Injection();
    }

    // One copy under `with`; whatever errno held before it is a refused
    // link's, as where the copy stands in for one.
    bool Copy(const Injection& with, int& error) {
        injection = with;
        for (auto& count : calls) {
            count = 0;
        }
        watchedSource = source_;
        watching = true;
        errno = EXDEV;
        const bool copied = pncdm::CopyIntoPlace(source_, destination_);
        error = errno;
        watching = false;
        return copied;
    }

    TempDir dir_;
    std::string source_;
    std::string destination_;
};

// Every read, write, fchmod, fsync and close of a copy made to fail in
// turn: the copy fails with that call's own errno and names it, the file
// in place stays as it was and no half copy is left.
TEST_F(FileCopyTest, EachFailedCallIsReportedWithItsOwnCause) {
    int error = 0;
    ASSERT_TRUE(Copy(Injection(), error));
    for (int call = 0; call < kCalls; ++call) {
        ASSERT_EQ(calls[call].load(), Points(static_cast<Call>(call))) << kCallNames[call];
    }
    ASSERT_EQ(dir_.write("Harbour Lights_K1.zvx", "earlier book"), destination_);

    const struct {
        Call call;
        int error;         // what the call fails with; 0: a write that takes nothing
        int reported;      // the errno the copy reports
    } rows[] = {
        {kRead, EIO, EIO},       {kWrite, ENOSPC, ENOSPC}, {kWrite, 0, ENOSPC},
        {kWrite, EFBIG, EFBIG},  {kFchmod, EIO, EIO},      {kFchmod, EROFS, EROFS},
        {kFsync, EIO, EIO},      {kFsync, ENOSPC, ENOSPC}, {kClose, EIO, EIO},
        {kClose, EDQUOT, EDQUOT},
    };
    for (const auto& row : rows) {
        for (int nth = 1; nth <= Points(row.call); ++nth) {
            SCOPED_TRACE(std::string(kCallNames[row.call]) + " #" + std::to_string(nth) + " fails with " +
                         (row.error != 0 ? std::strerror(row.error) : "nothing written"));
            ASSERT_EQ(Content(destination_), "earlier book");
            Injection fault;
            fault.call = row.call;
            fault.nth = nth;
            fault.error = row.error;
            LogCapture log;
            EXPECT_FALSE(Copy(fault, error));
            EXPECT_EQ(error, row.reported) << std::strerror(error);
            EXPECT_EQ(log.count("cannot copy " + source_ + " to " + destination_ + ": " + kCallNames[row.call] +
                                    ": " + std::strerror(row.reported),
                                kTag, kError),
                      1u);
            EXPECT_EQ(Content(destination_), "earlier book");
            EXPECT_TRUE(Content(source_) == BookBytes()) << "the source changed";
            EXPECT_EQ(Leftovers(dir_.path()), 0u);
        }
    }
}

// Calls that go wrong without spoiling the bytes: a file system that keeps
// no modes, a write that takes only part, a call interrupted by a signal.
// The copy is whole in place, and nothing is logged as failed.
TEST_F(FileCopyTest, ACopyWhoseBytesAreWholeAndFlushedSucceeds) {
    const struct {
        const char* name;
        Call call;
        int error;
        bool half;
        mode_t mode;  // of the copy in place
    } rows[] = {
        {"chmod not implemented", kFchmod, ENOSYS, false, 0600},
        {"chmod not permitted", kFchmod, EPERM, false, 0600},
        {"chmod not supported", kFchmod, EOPNOTSUPP, false, 0600},
        {"a read interrupted", kRead, EINTR, false, 0640},
        {"a write interrupted", kWrite, EINTR, false, 0640},
        {"a write that takes half", kWrite, 0, true, 0640},
    };
    for (const auto& row : rows) {
        for (int nth = 1; nth <= Points(row.call); ++nth) {
            SCOPED_TRACE(std::string(row.name) + " at " + kCallNames[row.call] + " #" + std::to_string(nth));
            ASSERT_EQ(dir_.write("Harbour Lights_K1.zvx", "earlier book"), destination_);
            Injection fault;
            fault.call = row.call;
            fault.nth = nth;
            fault.error = row.error;
            fault.half = row.half;
            LogCapture log;
            int error = 0;
            EXPECT_TRUE(Copy(fault, error)) << std::strerror(error);
            EXPECT_TRUE(Content(destination_) == BookBytes()) << "the copy in place is not the source's bytes";
            struct stat info {};
            ASSERT_EQ(stat(destination_.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, row.mode);
            EXPECT_EQ(Leftovers(dir_.path()), 0u);
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

}  // namespace
