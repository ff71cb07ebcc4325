// A folder laid out like the repository, holding copies of some of its
// scripts, in which a test runs them. Its scripts/deps is a stand-in that
// records each call and then fails, so a script that gets as far as
// installing stops there and nothing is installed or built for real.
// Not thread-safe: one test drives an instance.
#ifndef PAGORA_SCRIPTS_TESTS_SCRIPTTREE_H
#define PAGORA_SCRIPTS_TESTS_SCRIPTTREE_H

#include <string>
#include <vector>

#include "fakehttp/ProgramRun.h"

class ScriptTree {
public:
    // Copies each of `scripts` (names under scripts/, such as "run") from the
    // repository; a failed copy fails the test.
    explicit ScriptTree(const std::vector<std::string>& scripts);

    // The tree's folder, without symbolic links in its path.
    const std::string& root() const { return root_; }

    // Writes `text` to `relative` under the tree, making its folders; a
    // failed write fails the test.
    void write(const std::string& relative, const std::string& text) const;

    // Runs scripts/<script> with `args` from the folder `cwd` (relative to the
    // tree, made when missing), with PAGORA_JOBS=1; bounded by `timeoutMs`.
    ProgramRun run(const std::string& script, const std::vector<std::string>& args,
                   const std::string& cwd = ".", int timeoutMs = 60000) const;

    // Runs `program` (an absolute path) as run() runs a script.
    ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = ".", int timeoutMs = 60000) const;

    // How many times the stand-in scripts/deps was called.
    int depsCalls() const;

private:
    TempFolder folder_;
    TempFolder outputs_;
    std::string root_;
};

#endif
