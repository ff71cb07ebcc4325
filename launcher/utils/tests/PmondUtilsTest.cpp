#include "wppLauncherUtils/PmondUtils.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devicepath/DevicePath.h"

namespace {

using wppLauncherUtils::pmondUtils::PmondManager;
namespace fs = std::filesystem;

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The guard loads its library from a fixed device path, so these tests run
// only in a build whose device paths live in a private folder; they put the
// library they need there and restore whatever was there before.
class PmondManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(devicepath::root()).empty()) {
            GTEST_SKIP() << "needs a build with DEVICE_ROOT set";
        }
        const std::string pid = std::to_string(getpid());
        libPath_ = devicepath::path("/usr/lib/libtamselutils.so");
        fs::create_directories(fs::path(libPath_).parent_path());
        fs::create_directories(devicepath::path("/var/run"));
        saved_ = libPath_ + ".saved-" + pid;
        hadOriginal_ = rename(libPath_.c_str(), saved_.c_str()) == 0;
        name_ = "stavely-guard-" + pid;
        pidPath_ = devicepath::path("/var/run/" + name_ + ".pid");
        log_ = ::testing::TempDir() + "stavely-fake-" + pid + ".log";
        unlink(log_.c_str());
        setenv("STAVELY_FAKE_LOG", log_.c_str(), 1);
    }

    void TearDown() override {
        if (libPath_.empty()) {
            return;
        }
        unlink(libPath_.c_str());
        if (hadOriginal_) {
            rename(saved_.c_str(), libPath_.c_str());
        }
        unlink(log_.c_str());
        unlink(pidPath_.c_str());
        unsetenv("STAVELY_FAKE_LOG");
        unsetenv("STAVELY_FAKE_CHECK");
    }

    // A rename, never an overwrite in place: a process that has the old
    // library mapped keeps a valid copy.
    void install(const std::string& source) {
        const std::string staging = libPath_ + ".staging-" + std::to_string(getpid());
        fs::copy_file(source, staging, fs::copy_options::overwrite_existing);
        ASSERT_EQ(rename(staging.c_str(), libPath_.c_str()), 0);
    }

    std::string runProbe() {
        const std::string command = std::string(STAVELY_GUARD_PROBE) + " " + name_;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return "popen failed";
        }
        char buffer[64] = {0};
        std::string out = fgets(buffer, sizeof buffer, pipe) != nullptr ? buffer : "";
        pclose(pipe);
        return out;
    }

    std::string libPath_;
    std::string saved_;
    bool hadOriginal_ = false;
    std::string name_;
    std::string pidPath_;
    std::string log_;
};

TEST_F(PmondManagerTest, CheckResultIsHandedToTheClean) {
    install(FAKE_TAMSELUTILS);
    for (int value : {7, 0, -1}) {
        SCOPED_TRACE(value);
        unlink(log_.c_str());
        setenv("STAVELY_FAKE_CHECK", std::to_string(value).c_str(), 1);
        const std::string check = "check " + pidPath_ + " " + std::to_string(value);
        {
            PmondManager guard(name_);
            EXPECT_EQ(guard.pidPath, pidPath_);
            EXPECT_EQ(guard.checkResult, value);
            EXPECT_EQ(readLines(log_), std::vector<std::string>{check});
        }
        EXPECT_EQ(readLines(log_), (std::vector<std::string>{check, "clean " + pidPath_ + " " + std::to_string(value)}));
    }
}

TEST_F(PmondManagerTest, MissingCleanSymbolIsSkipped) {
    install(FAKE_TAMSELUTILS_NO_CLEAN);
    setenv("STAVELY_FAKE_CHECK", "5", 1);
    {
        PmondManager guard(name_);
        EXPECT_NE(guard.libraryHandle, nullptr);
        EXPECT_EQ(guard.checkResult, 5);
    }
    EXPECT_EQ(readLines(log_), std::vector<std::string>{"check " + pidPath_ + " 5"});
}

TEST_F(PmondManagerTest, UnusableLibraryIsToleratedSilently) {
    struct Case {
        const char* label;
        const char* content;  // null: no file at all
    };
    for (const Case& c : {Case{"missing", nullptr}, Case{"not a library", "not an ELF file\n"}}) {
        SCOPED_TRACE(c.label);
        unlink(libPath_.c_str());
        if (c.content != nullptr) {
            std::ofstream(libPath_) << c.content;
        }
        PmondManager guard(name_);
        EXPECT_EQ(guard.libraryHandle, nullptr);
        EXPECT_EQ(guard.checkResult, 0);
        EXPECT_EQ(guard.checkFunction, nullptr);
        guard.cleanSingleton(&guard.pidPath[0], 0);
        EXPECT_EQ(guard.cleanFunction, nullptr);
    }
    EXPECT_TRUE(readLines(log_).empty());
}

TEST_F(PmondManagerTest, SecondProcessIsRefusedByTheStandIn) {
#ifndef TAMSELUTILS_LIBRARY
    GTEST_SKIP() << "the tamselutils stand-in is not part of this build";
#else
    install(TAMSELUTILS_LIBRARY);
    {
        PmondManager guard(name_);
        EXPECT_GE(guard.checkResult, 0);
        EXPECT_TRUE(fs::exists(pidPath_));
        EXPECT_EQ(runProbe(), "-1\n");
        // The refused instance leaves the holder's pid file alone.
        EXPECT_EQ(readLines(pidPath_), std::vector<std::string>{std::to_string(getpid())});
    }
    EXPECT_FALSE(fs::exists(pidPath_));
    const std::string next = runProbe();
    EXPECT_NE(next, "-1\n");
    EXPECT_FALSE(next.empty());
#endif
}

}  // namespace
