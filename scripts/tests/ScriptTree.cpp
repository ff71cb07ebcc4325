#include "ScriptTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The stand-ins append their name and words to one file, so a test sees
// whether a script got as far as installing or building.
const char* const kRecord = "echo \"$(basename \"$0\") $*\" >>\"$(dirname \"$0\")/../calls\"\n";

}  // namespace

ScriptTree::ScriptTree(const std::vector<std::string>& scripts)
{
    root_ = fs::canonical(folder_.path()).string();
    fs::create_directories(root_ + "/scripts");
    std::vector<std::string> copies = scripts;
    copies.push_back("stop.sh"); // every script sources it first
    copies.push_back("runner.c"); // which runs its jobs
    for (const std::string& name : copies) {
        std::error_code error;
        fs::copy_file(std::string(PAGORA_SCRIPTS_DIR) + "/" + name, root_ + "/scripts/" + name, error);
        EXPECT_FALSE(error) << "cannot copy scripts/" << name << ": " << error.message();
    }
    if (std::find(scripts.begin(), scripts.end(), "deps") == scripts.end()) {
        writeProgram("scripts/deps", std::string("#!/bin/sh\n") + kRecord + "exit 1\n");
    }
    for (const char* tool : {"cmake", "dpkg-query", "apt-get", "sudo", "chromium"}) {
        writeProgram(std::string("tools/") + tool, std::string("#!/bin/sh\n") + kRecord + "exit 0\n");
    }
}

void ScriptTree::write(const std::string& relative, const std::string& text) const
{
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

void ScriptTree::writeProgram(const std::string& relative, const std::string& text) const
{
    write(relative, text);
    std::error_code error;
    fs::permissions(fs::path(root_) / relative, fs::perms::owner_all, fs::perm_options::add, error);
    EXPECT_FALSE(error) << "cannot make " << relative << " a program: " << error.message();
}

namespace {

// The command line that runs `program` with `args` from `folder` with the
// tree's tools first in PATH and `environment` added.
std::vector<std::string> InTree(const std::string& root, const std::string& folder,
                                const std::vector<std::string>& environment, const std::vector<std::string>& wrapper,
                                const std::string& program, const std::vector<std::string>& args)
{
    // As a person at a shell runs it: not inside the test run's own scripts/test.
    std::vector<std::string> all{
        "-c", "cd \"$0\" && PATH=\"$1/tools:$PATH\" && shift && exec env -u PAGORA_NETNS PAGORA_JOBS=1 \"$@\"",
        folder, root};
    all.insert(all.end(), environment.begin(), environment.end());
    all.insert(all.end(), wrapper.begin(), wrapper.end());
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

ProgramRun ScriptTree::run(const std::string& script, const std::vector<std::string>& args,
                           const std::string& cwd, int timeoutMs) const
{
    return runProgram(root_ + "/scripts/" + script, args, cwd, timeoutMs);
}

ProgramRun ScriptTree::runProgram(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, int timeoutMs) const
{
    const std::string folder = root_ + "/" + cwd;
    fs::create_directories(folder);
    return RunProgram("/bin/bash", InTree(root_, folder, environment_, wrapper_, program, args), outputs_.path(), timeoutMs);
}

pid_t ScriptTree::start(const std::string& script, const std::vector<std::string>& args, int terminal,
                        bool errorsToFile) const
{
    std::vector<std::string> all{"/bin/bash"};
    const std::vector<std::string> rest = InTree(root_, root_, environment_, wrapper_, root_ + "/scripts/" + script, args);
    all.insert(all.end(), rest.begin(), rest.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    const std::string out = outputs_.path() + "/out.txt";
    const std::string err = outputs_.path() + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (terminal >= 0) {
        posix_spawn_file_actions_adddup2(&actions, terminal, STDOUT_FILENO);
        if (errorsToFile) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else {
            posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
        }
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start scripts/" << script << ": " << spawned;
        return -1;
    }
    return pid;
}

int ScriptTree::calls(const std::string& tool) const
{
    std::ifstream in(root_ + "/calls");
    int calls = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == tool || line.rfind(tool + " ", 0) == 0) {
            ++calls;
        }
    }
    return calls;
}

bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return false;
    }
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

void EndWhatIsLeft(const std::vector<pid_t>& left, const std::string& services)
{
    for (const pid_t pid : left) {
        if (pid > 0 && Alive(pid)) {
            kill(pid, SIGKILL);
        }
    }
    if (!services.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(services, ignored);
    }
}

pid_t ReadPid(const std::string& file)
{
    std::ifstream in(file);
    long pid = -1;
    in >> pid;
    return static_cast<pid_t>(pid);
}
