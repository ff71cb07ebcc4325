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
    struct Options {
        // Its error output joins its standard output (lines of the two may
        // interleave only at line ends when each is written whole).
        bool withStderr = false;
        // When set (and withStderr is not), its error output goes to this
        // file: for a chatty program whose log nobody reads as it runs,
        // which a full pipe would stop.
        std::string stderrFile;
        // NAME=VALUE entries that replace or add to the test's environment
        // (and to the common entries below).
        std::vector<std::string> environment;
    };

    // NAME=VALUE entries that every child started from now on gets, in
    // place of the test's own values, until they are replaced; {} ends them.
    static void SetCommonEnvironment(std::vector<std::string> environment);

    // Starts argv[0] (a path) with the test's environment; started() tells
    // whether that worked.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    // Closes its input, sends SIGTERM when it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Its process id while it has not been reaped; -1 after.
    pid_t pid() const { return pid_; }
    // Sends it `signal` while it has not been reaped.
    void Signal(int signal);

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
