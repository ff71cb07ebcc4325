#pragma once

#include "testing/Seams.h"

#include "pndk/core/Logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A private device root for one test, with or without the "var/local/"
// folder that the device always has. The library's fixed paths live under
// it until the object goes.
class TestRoot {
public:
    explicit TestRoot(bool withVarLocal = true)
    {
        std::string pattern = testing::TempDir() + "lumisk-root.XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        path_ = pattern;
        if (withVarLocal) {
            std::filesystem::create_directories(path_ + "/var/local");
        }
        psdk::testing::SetDeviceRoot(path_);
    }
    ~TestRoot()
    {
        psdk::testing::ResetDeviceRoot();
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::string& path() const { return path_; }
    std::string CachePath() const { return path_ + "/var/local/wpp/"; }

private:
    std::string path_;
};

// Everything the library logs while the object lives, whatever the
// threshold it set itself; the threshold is restored afterwards. The
// library prints to standard output, and so does GoogleTest: when the test
// has failed by the end of the capture, what was captured is printed, so
// that the failure's own message is seen.
class LibraryLog {
public:
    LibraryLog() : saved_(pndk::core::Logger::GetLogLevel())
    {
        pndk::core::Logger::SetLogLevel(6);
        testing::internal::CaptureStdout();
    }
    ~LibraryLog()
    {
        if (!taken_) {
            ShowOnFailure(testing::internal::GetCapturedStdout());
        }
        pndk::core::Logger::SetLogLevel(saved_);
    }
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;

    // Ends the capture and returns what was printed.
    std::string Take()
    {
        taken_ = true;
        std::string captured = testing::internal::GetCapturedStdout();
        ShowOnFailure(captured);
        return captured;
    }

private:
    static void ShowOnFailure(const std::string& captured)
    {
        if (testing::Test::HasFailure()) {
            std::fwrite(captured.data(), 1, captured.size(), stdout);
            std::fflush(stdout);
        }
    }

    int saved_;
    bool taken_ = false;
};

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
