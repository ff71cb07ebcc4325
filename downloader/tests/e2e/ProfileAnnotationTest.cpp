// The annotation file is named after the household's active profile, read
// from the device bus under the fixed names "com.zentro.download" and
// "com.tamsel.household".
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pncdm/ContentReplacer.h"
#include "vesk/vesk.h"

extern char** environ;

namespace {

// A child program whose standard output is read line by line.
class Child {
public:
    explicit Child(std::vector<std::string> argv) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(&arg[0]);
        }
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }

    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // The next line without its newline, or "<timeout>" / "<eof>".
    std::string readLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return "<timeout>";
            }
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                return "<eof>";
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::shared_ptr<ftm::FileTransferRequest> AnnotationRequest(const std::string& path) {
    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetPath(path);
    request->SetClientData({{"title", "Book"}, {"assetid", "N1"}, {"assettype", "PAGORA_USER_ANOT"}});
    return request;
}

std::shared_ptr<ftm::FileTransferStatus> TextStatus() {
    auto status = std::make_shared<ftm::FileTransferStatus>();
    status->SetFileTransferResponseHeaders({{"Content-Type", "text/plain; charset=utf-8"}});
    return status;
}

class ProfileAnnotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr) << "needs the device bus that scripts/test starts";
        base = dir.file("books");
        ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
    }

    fetchwelltest::TempDir dir;
    std::string base;
};

TEST_F(ProfileAnnotationTest, AnnotationsAreNamedAfterTheActiveProfile) {
    Child household({VESK_CLI, "own", "com.tamsel.household"});
    ASSERT_EQ(household.readLine(), "ready");
    {
        VeskHandleStruct* setter = VeskOpen("com.zentro.fetchwelltest.profile");
        ASSERT_NE(setter, nullptr);
        EXPECT_EQ(VeskSetStringProperty(setter, "com.tamsel.household", "activeProfile", "Profile-7"), VESK_OK);
        VeskClose(setter);
        ASSERT_EQ(household.readLine(), "set\tactiveProfile\ts:Profile-7");
    }

    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::string source = dir.write("notes.part", "notes");
    EXPECT_TRUE(replacer.ReplaceAsset(TextStatus(), AnnotationRequest(source)));
    // MD5 of "Profile-7".
    EXPECT_EQ(Content(base + "/Book_K1.sdr/b36fcd96ca9e595f8901b07ee36ef2c5.txt"), "notes");
    EXPECT_EQ(log.count("Asset file replaced succesfully", "ContentReplacer", 2), 1u);
}

TEST_F(ProfileAnnotationTest, WithoutTheHouseholdServiceNothingMoves) {
    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::string source = dir.write("notes.part", "notes");
    EXPECT_FALSE(replacer.ReplaceAsset(TextStatus(), AnnotationRequest(source)));
    EXPECT_EQ(Content(source), "notes");
    EXPECT_EQ(log.count("Exception occured in moving file: Failed to get user profile", "ContentReplacer", 10), 1u);
    // The handle opened; it is the read that failed.
    EXPECT_EQ(log.count("error in getting vesk handler", "ContentReplacerHelper", 10), 0u);
    EXPECT_EQ(log.count("error in reading activeProfile, status 81", "ContentReplacerHelper", 10), 1u);
}

}  // namespace
