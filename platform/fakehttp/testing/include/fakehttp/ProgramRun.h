#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fakehttp/FakeProgram.h"

extern char** environ;

// One run of a command-line program to its end, as a run step starts it.
struct ProgramRun {
    int status = -1; // exit status; -1 when it did not start or end normally
    std::string out;
    std::string err;
};

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = ::testing::TempDir() + "program-run.XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr) {
            path_ = pattern;
        } else {
            ADD_FAILURE() << "no temporary folder";
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs `program` with `args`; its output goes through files under `folder`.
// A run that outlasts `timeoutMs` is killed and fails the test: a command
// line that should be refused at once can ask for a short bound, so that a
// program that serves it instead fails the test without holding it up.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, int timeoutMs = 60000)
{
    ProgramRun run;
    const std::string outPath = folder + "/out.txt";
    const std::string errPath = folder + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << spawned;
        return run;
    }
    // The tools only compute and print: a minute is far beyond any run, and a
    // tool that hangs is killed and fails its test with the output it left.
    const int status = fakehttp::WaitForEnd(pid, timeoutMs);
    if (status == -1) {
        ADD_FAILURE() << program << " did not end within " << timeoutMs << " ms";
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    return run;
}

// One command line and how the program must end on it: its status and both
// outputs, whole.
struct ExpectedRun {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Runs `program` on each case (output files under `folder`, each run bounded
// by `timeoutMs`) and checks how it ended; `after`, when given, checks what
// else a case must have left.
inline void ExpectRuns(const std::string& program, const std::vector<ExpectedRun>& cases, const std::string& folder,
                       int timeoutMs, const std::function<void(const ExpectedRun&)>& after = nullptr)
{
    for (const ExpectedRun& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += "'" + arg + "' ";
        }
        SCOPED_TRACE(program + " " + shown);
        const ProgramRun run = RunProgram(program, c.args, folder, timeoutMs);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        if (after) {
            after(c);
        }
    }
}
