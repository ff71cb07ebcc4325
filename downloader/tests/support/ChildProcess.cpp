#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

extern char** environ;

namespace fetchwelltest {

namespace {

std::vector<std::string>& CommonEnvironment() {
    static std::vector<std::string> common;
    return common;
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The entries of `base` that `over` does not name, then those of `over`.
std::vector<std::string> Overlay(const std::vector<std::string>& base, const std::vector<std::string>& over) {
    std::vector<std::string> result;
    for (const std::string& entry : base) {
        bool replaced = false;
        for (const std::string& given : over) {
            replaced = replaced || NameOf(given) == NameOf(entry);
        }
        if (!replaced) {
            result.push_back(entry);
        }
    }
    result.insert(result.end(), over.begin(), over.end());
    return result;
}

}  // namespace

void ChildProcess::SetCommonEnvironment(std::vector<std::string> environment) {
    CommonEnvironment() = std::move(environment);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    int in[2];
    int out[2];
    if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (options.withStderr) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    } else if (!options.stderrFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The child's own entries over the common ones over the test's.
    std::vector<std::string> test;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        test.emplace_back(*entry);
    }
    const std::vector<std::string> environment =
        Overlay(test, Overlay(CommonEnvironment(), options.environment));
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (stdin_ >= 0) {
        close(stdin_);
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        Wait(std::chrono::seconds(10));
        if (pid_ > 0) {
            // A program that ignores its stop must fail its test, not hang the run.
            ADD_FAILURE() << "child " << pid_ << " still ran 10 s after SIGTERM; killed";
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (stdout_ >= 0) {
        close(stdout_);
    }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string::size_type newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stdout_ < 0) {
            return "<timeout>";
        }
        pollfd p{stdout_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t n = read(stdout_, chunk, sizeof chunk);
        if (n <= 0) {
            return "<eof>";
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        // Polling the exit: a child's end has no descriptor to wait on here.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace fetchwelltest
