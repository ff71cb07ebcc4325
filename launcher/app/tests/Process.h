#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanetest {

// A child program for end-to-end tests. Its standard output can be read line
// by line with a time limit; its error output passes through to the test's
// and is kept for the reports of the waits below. It is ended (SIGTERM, then
// SIGKILL) and reaped when the object goes, so no test leaves a process
// behind. Used from one test thread.
class Process {
public:
    Process(const std::vector<std::string>& argv, bool captureOutput);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of output, without its newline; false at the time limit
    // or the end of the output.
    bool readLine(std::string& line, std::chrono::milliseconds timeout);
    // Reads lines until one equals expected; the lines passed over are kept
    // in skipped. Fails at the time limit, and at once when the output ends
    // or one of `sources` (the programs whose work the line reports) has
    // ended; the failure names the program that ended, its status and what
    // it printed.
    ::testing::AssertionResult waitForLine(const std::string& expected, std::chrono::milliseconds timeout,
                                           std::vector<std::string>* skipped = nullptr,
                                           const std::vector<Process*>& sources = {});
    // The exit status as waitpid reports it (also once reaped by an earlier
    // call), or -1 at the time limit.
    int waitForExit(std::chrono::milliseconds timeout);
    // Whether the program has ended; reaps it, keeping its status.
    bool ended();
    // The program's command line, how it ended and what it printed (the end
    // of its error output and the output not yet read); for failure messages
    // once ended() holds.
    std::string endReport();
    void terminate();

private:
    void teeErrors(int stopFd);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int stopFds_[2] = {-1, -1};
    std::string command_;
    std::string buffer_;
    bool reaped_ = false;
    int status_ = -1;
    std::thread tee_;
    std::mutex errorsMutex_;
    std::condition_variable errorsEnded_;
    std::string errors_;
    bool errorsDone_ = false;
};

// Runs a program to its end and returns its exit code (-1 when it did not
// exit normally within the time limit).
int runToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The whole text of a file; "" when it cannot be read.
std::string readFile(const std::string& path);

// Whether the file comes to hold `text` (a program's log, say), read again
// every 50 ms up to the time limit. Given the program that writes the file,
// fails at once when it has ended without writing the text, with its report.
::testing::AssertionResult waitForText(const std::string& path, const std::string& text,
                                       std::chrono::milliseconds timeout, Process* writer = nullptr);

// Makes the folder, open to every user like /tmp: the programs drop to an
// unprivileged user before they open their files.
void makeSharedFolder(const std::string& path);

// Puts a copy of `source` at `target` (its folder made) in one step, so that
// a process loading `target` never sees half a file. False when the copy
// cannot be put in place.
bool placeFile(const std::string& source, const std::string& target);

}  // namespace corvanetest
