#pragma once

// A device bus of a test's own: scripts/bus with its socket in a fresh
// folder, to stall, stop and start again under a program, as the device's
// bus daemon is restarted on the same address. Shared by the bus watch's
// tests and the tests of the programs it serves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace privatebus {

class PrivateBus {
public:
    // `script` is scripts/bus; the folder is made under the tests' temporary
    // folder and removed with the object, the daemon stopped.
    explicit PrivateBus(std::string script) : script_(std::move(script)) {
        std::string pattern = ::testing::TempDir() + "private-bus-XXXXXX";
        // Reachable by the unprivileged user the programs drop to.
        if (mkdtemp(&pattern[0]) != nullptr && chmod(pattern.c_str(), 0755) == 0) {
            folder_ = pattern + "/bus";
        }
    }
    ~PrivateBus() {
        resume();
        stop();
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(folder_).parent_path(), ignored);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon; its address (the same socket each time), or "" when
    // it did not start.
    std::string start() {
        if (folder_.empty() || run("start") != 0) {
            return "";
        }
        std::ifstream file(folder_ + "/bus.address");
        std::string address;
        std::getline(file, address);
        daemon_ = readPid();
        return address;
    }

    // Ends the daemon: every connection to it closes.
    void stop() {
        if (!folder_.empty()) {
            run("stop");
        }
        daemon_ = -1;
    }

    // The test's own folder that holds the bus's, for other files of the
    // test's; "" when it could not be made.
    std::string home() const { return folder_.empty() ? "" : std::filesystem::path(folder_).parent_path().string(); }

    // Stops and resumes the daemon's process: a bus that is only slow.
    bool stall() { return daemon_ > 0 && kill(daemon_, SIGSTOP) == 0; }
    bool resume() { return daemon_ > 0 && kill(daemon_, SIGCONT) == 0; }

private:
    int run(const char* command) {
        const pid_t child = fork();
        if (child == 0) {
            // The script's line is read from the address file instead.
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
            }
            execl(script_.c_str(), script_.c_str(), command, folder_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t readPid() const {
        std::ifstream file(folder_ + "/bus.pid");
        long pid = -1;
        file >> pid;
        return pid > 0 ? static_cast<pid_t>(pid) : -1;
    }

    std::string script_;
    std::string folder_;
    pid_t daemon_ = -1;
};

}  // namespace privatebus
