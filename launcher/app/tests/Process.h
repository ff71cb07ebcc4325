#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvanetest {

// A child program for end-to-end tests. Its standard output can be read line
// by line with a time limit; it is ended (SIGTERM, then SIGKILL) and reaped
// when the object goes, so no test leaves a process behind.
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
    // in skipped.
    bool waitForLine(const std::string& expected, std::chrono::milliseconds timeout,
                     std::vector<std::string>* skipped = nullptr);
    // The exit status as waitpid reports it, or -1 at the time limit.
    int waitForExit(std::chrono::milliseconds timeout);
    void terminate();

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string buffer_;
    bool reaped_ = false;
};

// Runs a program to its end and returns its exit code (-1 when it did not
// exit normally within the time limit).
int runToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The whole text of a file; "" when it cannot be read.
std::string readFile(const std::string& path);

// Whether the file comes to hold `text` (a program's log, say), read again
// every 50 ms up to the time limit.
bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout);

// Makes the folder, open to every user like /tmp: the programs drop to an
// unprivileged user before they open their files.
void makeSharedFolder(const std::string& path);

// Puts a copy of `source` at `target` (its folder made) in one step, so that
// a process loading `target` never sees half a file. False when the copy
// cannot be put in place.
bool placeFile(const std::string& source, const std::string& target);

}  // namespace corvanetest
