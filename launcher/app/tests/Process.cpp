#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvanetest {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, bool captureOutput) {
    int fds[2] = {-1, -1};
    if (captureOutput && pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (captureOutput) {
            dup2(fds[1], STDOUT_FILENO);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    if (captureOutput) {
        close(fds[1]);
        outFd_ = fds[0];
    }
}

Process::~Process() {
    terminate();
    if (outFd_ >= 0) {
        close(outFd_);
    }
}

bool Process::readLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return true;
        }
        if (outFd_ < 0) {
            return false;
        }
        pollfd pfd{outFd_, POLLIN, 0};
        if (poll(&pfd, 1, remainingMs(deadline)) <= 0) {
            return false;
        }
        char chunk[512];
        const ssize_t n = read(outFd_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

bool Process::waitForLine(const std::string& expected, std::chrono::milliseconds timeout,
                          std::vector<std::string>* skipped) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    while (readLine(line, std::chrono::milliseconds(remainingMs(deadline)))) {
        if (line == expected) {
            return true;
        }
        if (skipped != nullptr) {
            skipped->push_back(line);
        }
    }
    return false;
}

int Process::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0 && !reaped_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        if (done < 0 || Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void Process::terminate() {
    if (pid_ <= 0 || reaped_) {
        return;
    }
    kill(pid_, SIGTERM);
    if (waitForExit(std::chrono::seconds(10)) == -1 && !reaped_) {
        kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(10));
    }
}

int runToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Process process(argv, false);
    const int status = process.waitForExit(timeout);
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (readFile(path).find(text) == std::string::npos) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void makeSharedFolder(const std::string& path) {
    std::filesystem::create_directories(path);
    chmod(path.c_str(), 01777);
}

bool placeFile(const std::string& source, const std::string& target) {
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    const std::string staging = target + ".staging-" + std::to_string(getpid());
    std::filesystem::copy_file(source, staging, std::filesystem::copy_options::overwrite_existing);
    return std::rename(staging.c_str(), target.c_str()) == 0;
}

}  // namespace corvanetest
