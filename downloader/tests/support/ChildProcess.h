// A program started by a test, with pipes to its standard input and output.
// Used from one test thread.
#ifndef FETCHWELL_TESTS_CHILDPROCESS_H
#define FETCHWELL_TESTS_CHILDPROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace fetchwelltest {

class ChildProcess {
public:
    // Starts argv[0] (a path) with the test's environment; started() tells
    // whether that worked.
    explicit ChildProcess(const std::vector<std::string>& argv);
    // Closes its input, sends SIGTERM when it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Its next output line without the newline; "<timeout>" when none came
    // in time, "<eof>" when its output ended.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Its exit status once it ended by itself; -1 when it still ran after
    // `timeout`.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_CHILDPROCESS_H
