// The menu program's lifecycle as its supervisor and the reader meet it: a
// stop at any moment, and what each return to IDLE gives back.
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ProgramFixture.h"

namespace {

using namespace glyphoratest;
using Clock = std::chrono::steady_clock;

std::string describeStatus(int status) {
    if (status == -1) {
        return "still running";
    }
    if (WIFSIGNALED(status)) {
        return "ended by signal " + std::to_string(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

bool endedCleanly(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string stopLine(int sig) {
    return "SIGTERM or SIGINT received, signalNum:" + std::to_string(sig) + "  gracefully terminate";
}

// Resident KB of the process's mappings of the ICU data library.
long icuDataResidentKb(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    long kb = 0;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind("Rss:", 0) == 0) {
            kb += inside ? std::stol(line.substr(4)) : 0;
        } else if (line.find('-') < line.find(' ') && line.find(" r") != std::string::npos) {
            // "start-end perms offset dev inode [path]": the next mapping.
            inside = line.find("/libicudata.so") != std::string::npos;
        }
    }
    return kb;
}

}  // namespace

// Every book-open request restarts the lifecycle's 2 s book-open pause, and
// the reader asks every half second here: a stop that waited behind the
// pause would wait for as long as the reader asks, which is until the wait
// for the end is over (20 s). A sanitizer build's end on a busy machine
// takes a second or more of its own, so the bound lies between the two.
TEST_F(ProgramTest, AStopEndsTheMenuWhileTheReaderKeepsAskingForItsBook) {
    startFakes();
    writeContext();
    ASSERT_NO_FATAL_FAILURE(startMenuToIdle());

    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            if (ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})").status == 200) {
                ++answered;
            }
            std::this_thread::sleep_for(500ms);
        }
    });
    // A pause runs, and has been restarted.
    const bool asking = waitFor([&] { return answered.load() >= 2; }, kStepTime);
    const Clock::time_point signalled = Clock::now();
    if (asking) {
        kill(menu_->pid(), SIGTERM);
    }
    const int status = asking ? menu_->waitForExit(kStepTime) : -1;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    stop.store(true);
    reader.join();

    ASSERT_TRUE(asking) << "the menu did not answer the reader\n" << readFile(log_);
    ASSERT_TRUE(endedCleanly(status)) << describeStatus(status) << "\n" << readFile(log_);
    EXPECT_LT(took, 5s) << took.count() << " ms";
    const std::string log = readFile(log_);
    EXPECT_NE(log.find(stopLine(SIGTERM)), std::string::npos) << log;
    // The book open queued before the stop still ran, in its turn.
    EXPECT_NE(log.find("Receive Event OPEN_BOOK_REQUEST, State transition from IDLE to AA_MENU_BACKGROUND"),
              std::string::npos)
        << log;
}

// A supervisor may stop the menu at any moment of its start-up. The rows
// sweep it: fixed delays after the first time stamp, which the program
// writes once the signals are held, cover the early steps (the privilege
// drop, the log, GTK); each later time stamp starts a step of its own.
TEST_F(ProgramTest, AStopAtAnyMomentOfStartUpEndsTheMenuCleanly) {
    startFakes();
    const struct {
        const char* after;  // a start-up time stamp, or (with INIT) a log line
        std::chrono::milliseconds delay;
        int sig;
    } rows[] = {
        {"Main: Start", 0ms, SIGTERM},
        {"Main: Start", 0ms, SIGINT},
        {"Main: Start", 3ms, SIGTERM},
        {"Main: Start", 10ms, SIGINT},
        {"Main: Start", 30ms, SIGTERM},
        {"Main: Start", 100ms, SIGINT},
        {"Main: Start", 300ms, SIGTERM},
        {"Native: Start", 0ms, SIGINT},
        {"Native: End", 0ms, SIGTERM},
        {"JS: Start", 0ms, SIGINT},
        {"JS: End", 0ms, SIGTERM},
        {"reacNativeApp: Start", 0ms, SIGINT},
        {"reacNativeApp: End", 0ms, SIGTERM},
        {"State transition from INIT to IDLE", 0ms, SIGINT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.after) + " + " + std::to_string(row.delay.count()) + " ms, signal " +
                     std::to_string(row.sig));
        unlink(log_.c_str());
        startMenu();
        bool reached = false;
        if (std::string(row.after).rfind("State transition", 0) == 0) {
            reached = waitForLog(row.after, kStartTime);
        } else {
            std::string line;
            while (!reached && menu_->readLine(line, kStartTime)) {
                reached = line.find(row.after) != std::string::npos;
            }
        }
        ASSERT_TRUE(reached) << readFile(log_);
        std::this_thread::sleep_for(row.delay);
        kill(menu_->pid(), row.sig);
        const int status = menu_->waitForExit(kStepTime);
        // Every row is tried, so that a failure shows the whole stretch of
        // start-up that is not covered.
        EXPECT_TRUE(endedCleanly(status)) << describeStatus(status);
        if (endedCleanly(status)) {
            EXPECT_NE(readFile(log_).find(stopLine(row.sig)), std::string::npos) << readFile(log_);
        }
    }
}

// Each entry into IDLE gives back what the book held before the memory
// watchdog weighs the menu; the pages of ICU's data that a book's font list
// touched are the part of it that shows from outside.
TEST_F(ProgramTest, EachReturnToIdleGivesBackTheBooksIcuPages) {
    writeContext();
    startFakes();
    ASSERT_NO_FATAL_FAILURE(startMenuToIdle());
    const long afterStart = icuDataResidentKb(menu_->pid());

    // A book in another language.
    writeContext({{"\"book_language\": \"en\"", "\"book_language\": \"ja\""}, {"reader-one", "reader-two"}});
    ASSERT_EQ(ask("GetOpenBookParams", R"({"jsonrpc":"2.0","id":1})").status, 200);
    ASSERT_EQ(ask("OpenAaDialog", R"({"jsonrpc":"2.0","id":2})").status, 200);
    ASSERT_TRUE(waitForLog("menu: onLifecycleStateChanged {\"showUI\":false}", kStepTime)) << readFile(log_);
    const long withBook = icuDataResidentKb(menu_->pid());
    ASSERT_EQ(ask("CloseBookNotify", R"({"jsonrpc":"2.0","id":3})").status, 200);
    ASSERT_TRUE(waitForLog("State transition from AA_MENU_BACKGROUND to IDLE", kStepTime)) << readFile(log_);
    const long back = icuDataResidentKb(menu_->pid());

    const std::string sizes = "ICU data resident: after start " + std::to_string(afterStart) + " KB, with the book " +
                              std::to_string(withBook) + " KB, back in IDLE " + std::to_string(back) + " KB";
    ASSERT_GT(withBook, 100) << "the book touched no ICU data, so the test shows nothing; " << sizes;
    EXPECT_LT(back, withBook / 4) << sizes;
    // The start with the cached context touched them too, before IDLE.
    EXPECT_LT(afterStart, withBook / 4) << sizes;
}
