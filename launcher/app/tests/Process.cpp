#include "Process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvanetest {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The end of a program's error output that its reports show.
constexpr std::size_t kErrorsKept = 8000;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, bool captureOutput) {
    for (const std::string& arg : argv) {
        command_ += (command_.empty() ? "" : " ") + arg;
    }
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if ((captureOutput && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0 ||
        pipe2(stopFds_, O_CLOEXEC) != 0) {
        for (int* fd : {&out[0], &out[1], &err[0], &err[1], &stopFds_[0], &stopFds_[1]}) {
            closeFd(*fd);
        }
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
            dup2(out[1], STDOUT_FILENO);
        }
        dup2(err[1], STDERR_FILENO);
        execv(args[0], args.data());
        _exit(127);
    }
    closeFd(out[1]);
    closeFd(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (pid_ < 0) {
        return;
    }
    tee_ = std::thread(&Process::teeErrors, this, stopFds_[0]);
}

Process::~Process() {
    terminate();
    if (tee_.joinable()) {
        (void)!write(stopFds_[1], "", 1);
        tee_.join();
    }
    for (int* fd : {&outFd_, &errFd_, &stopFds_[0], &stopFds_[1]}) {
        closeFd(*fd);
    }
}

// Until the program and whatever it started have closed their error
// output, or the object goes.
void Process::teeErrors(int stopFd) {
    for (;;) {
        pollfd fds[2] = {{errFd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || fds[0].revents == 0) {
            break;
        }
        char chunk[4096];
        const ssize_t n = read(errFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        (void)!write(STDERR_FILENO, chunk, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(errorsMutex_);
        errors_.append(chunk, static_cast<size_t>(n));
        if (errors_.size() > 2 * kErrorsKept) {
            errors_.erase(0, errors_.size() - kErrorsKept);
        }
    }
    std::lock_guard<std::mutex> lock(errorsMutex_);
    errorsDone_ = true;
    errorsEnded_.notify_all();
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
            closeFd(outFd_);
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

::testing::AssertionResult Process::waitForLine(const std::string& expected, std::chrono::milliseconds timeout,
                                                std::vector<std::string>* skipped,
                                                const std::vector<Process*>& sources) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> passed;
    const auto failure = [&]() {
        ::testing::AssertionResult result = ::testing::AssertionFailure();
        result << "no line \"" << expected << "\" from " << command_;
        if (!passed.empty()) {
            result << " (its last line: \"" << passed.back() << "\")";
        }
        return result;
    };
    const auto found = [&](const std::string& line) {
        if (line == expected) {
            return true;
        }
        passed.push_back(line);
        if (skipped != nullptr) {
            skipped->push_back(line);
        }
        return false;
    };
    std::string line;
    for (;;) {
        for (Process* source : sources) {
            if (source->ended()) {
                // A line it caused before its end is already here.
                while (readLine(line, milliseconds(0))) {
                    if (found(line)) {
                        return ::testing::AssertionSuccess();
                    }
                }
                return failure() << ": " << source->endReport();
            }
        }
        // Short turns while another program's end is watched.
        const milliseconds turn = std::min<milliseconds>(milliseconds(remainingMs(deadline)),
                                                         sources.empty() ? timeout : milliseconds(50));
        if (readLine(line, turn)) {
            if (found(line)) {
                return ::testing::AssertionSuccess();
            }
            continue;
        }
        if (outFd_ < 0) {
            // The output ends as the program does: its status follows.
            waitForExit(std::chrono::seconds(2));
            return failure() << ": " << endReport();
        }
        if (Clock::now() >= deadline) {
            return failure() << " within " << timeout.count() << " ms";
        }
    }
}

bool Process::ended() {
    if (pid_ <= 0 || reaped_) {
        return true;
    }
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) {
        return false;
    }
    reaped_ = true;
    status_ = done == pid_ ? status : -1;
    return true;
}

std::string Process::endReport() {
    std::string report = command_;
    if (pid_ <= 0) {
        return report + " did not start";
    }
    report += reaped_ ? " has ended, " + describeStatus(status_) : " still runs";
    std::string errors;
    {
        // Its last words are still on their way when it has only just ended.
        std::unique_lock<std::mutex> lock(errorsMutex_);
        if (reaped_) {
            errorsEnded_.wait_for(lock, std::chrono::seconds(2), [this] { return errorsDone_; });
        }
        errors = errors_.substr(errors_.size() > kErrorsKept ? errors_.size() - kErrorsKept : 0);
    }
    report += "; its error output:\n" + (errors.empty() ? std::string("(none)\n") : errors);
    std::string line;
    while (readLine(line, milliseconds(0))) {
        report += "its output: " + line + "\n";
    }
    if (!buffer_.empty()) {
        report += "its output: " + buffer_ + "\n";
    }
    return report;
}

int Process::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (ended()) {
            return status_;
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

void Process::terminate() {
    if (ended()) {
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

::testing::AssertionResult waitForText(const std::string& path, const std::string& text,
                                       std::chrono::milliseconds timeout, Process* writer) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Asked before the file is read: what it wrote before its end is there.
        const bool writerEnded = writer != nullptr && writer->ended();
        if (readFile(path).find(text) != std::string::npos) {
            return ::testing::AssertionSuccess();
        }
        if (writerEnded) {
            return ::testing::AssertionFailure() << "\"" << text << "\" never came in " << path << ": "
                                                 << writer->endReport();
        }
        if (Clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "\"" << text << "\" not in " << path << " within "
                                                 << timeout.count() << " ms";
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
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
