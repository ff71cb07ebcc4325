#include "FakeDaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

extern char** environ;

FakeDaemon::FakeDaemon(int status) {
    char tmpl[] = "/tmp/fake-metricsd-test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        return;
    }
    dir_ = tmpl;
    recordPath_ = dir_ + "/requests.txt";

    int out[2];
    if (pipe(out) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const std::string statusText = std::to_string(status);
    const char* argv[] = {FAKE_METRICSD, "--record", recordPath_.c_str(), "--port", "0", "--status", statusText.c_str(), nullptr};
    const int rc = posix_spawn(&pid_, FAKE_METRICSD, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // The daemon prints "port N" once it listens.
    FILE* in = fdopen(out[0], "r");
    unsigned port = 0;
    if (in != nullptr && std::fscanf(in, "port %u", &port) == 1) {
        port_ = static_cast<std::uint16_t>(port);
    }
    if (in != nullptr) {
        std::fclose(in);
    } else {
        close(out[0]);
    }
}

bool FakeDaemon::stop(int timeoutMs) {
    if (pid_ <= 0) {
        return true;
    }
    kill(pid_, SIGTERM);
    bool ended = false;
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended = true;
            break;
        }
        usleep(5000);
    }
    if (!ended) {
        // A daemon that missed its stop must not hang the test run.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended;
}

FakeDaemon::~FakeDaemon() {
    stop();
    if (!dir_.empty()) {
        unlink(recordPath_.c_str());
        rmdir(dir_.c_str());
    }
}

std::vector<std::string> FakeDaemon::requestLines() const {
    std::vector<std::string> lines;
    std::ifstream in(recordPath_);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::uint16_t unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}
