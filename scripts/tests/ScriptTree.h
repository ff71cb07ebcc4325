// A folder laid out like the repository, holding copies of some of its
// scripts, in which a test runs them. Its scripts/deps is a stand-in that
// records each call and then fails, so a script that gets as far as
// installing stops there and nothing is installed or built for real; its
// tools/ folder comes first in the scripts' PATH and holds a cmake, a
// dpkg-query, an apt-get, a sudo and a chromium that only record their calls.
// Not thread-safe: one test drives an instance.
#ifndef PAGORA_SCRIPTS_TESTS_SCRIPTTREE_H
#define PAGORA_SCRIPTS_TESTS_SCRIPTTREE_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "fakehttp/ProgramRun.h"

class ScriptTree {
public:
    // Copies each of `scripts` (names under scripts/, such as "run") and
    // stop.sh and runner.c from the repository; a failed copy fails the test. "deps"
    // among them is copied too, in place of the stand-in.
    explicit ScriptTree(const std::vector<std::string>& scripts);

    // The tree's folder, without symbolic links in its path.
    const std::string& root() const { return root_; }

    // Writes `text` to `relative` under the tree, making its folders; a
    // failed write fails the test.
    void write(const std::string& relative, const std::string& text) const;

    // write(), and the file may be run by its owner.
    void writeProgram(const std::string& relative, const std::string& text) const;

    // Adds `nameValue` ("NAME=VALUE") to the environment of what run(),
    // runProgram() and start() run from now on.
    void addEnvironment(const std::string& nameValue) { environment_.push_back(nameValue); }

    // Runs what run(), runProgram() and start() run from now on through
    // `command`, a program and its first words, to which the program to run
    // and its words are added, as to env or setpriv; directly when empty.
    void wrapIn(const std::vector<std::string>& command) { wrapper_ = command; }

    // Runs scripts/<script> with `args` from the folder `cwd` (relative to the
    // tree, made when missing), with PAGORA_JOBS=1; bounded by `timeoutMs`.
    ProgramRun run(const std::string& script, const std::vector<std::string>& args,
                   const std::string& cwd = ".", int timeoutMs = 60000) const;

    // Runs `program` (an absolute path) as run() runs a script.
    ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = ".", int timeoutMs = 60000) const;

    // Starts scripts/<script> with `args` from the tree's folder as run() does,
    // without waiting, in a process group of its own whose id is the pid
    // returned (as a shell at a terminal starts a job). Its output goes to
    // out.txt and err.txt under outputs(), or both to the descriptor
    // `terminal` when one is given (its standard error still to err.txt
    // with `errorsToFile`). -1, having failed the test, when it could not
    // start.
    pid_t start(const std::string& script, const std::vector<std::string>& args, int terminal = -1,
                bool errorsToFile = false) const;
    const std::string& outputs() const { return outputs_.path(); }

    // How many times the stand-in `tool` ("deps", "cmake", "dpkg-query",
    // "apt-get", "sudo", "chromium") was called.
    int calls(const std::string& tool) const;

private:
    TempFolder folder_;
    TempFolder outputs_;
    std::string root_;
    std::vector<std::string> environment_;
    std::vector<std::string> wrapper_;
};

// True while `pid` runs; a process that has ended but is not reaped (nobody
// reaps a daemon's zombie in some containers) counts as ended.
bool Alive(pid_t pid);

// The number at the start of `file`, or -1.
pid_t ReadPid(const std::string& file);

// The number of times `part` occurs in `text`.
int Occurrences(const std::string& text, const std::string& part);

// A row's tear-down: kills each of `left` that still runs and removes the
// folder `services` (when not empty), whatever the row asserted.
void EndWhatIsLeft(const std::vector<pid_t>& left, const std::string& services);

#endif
