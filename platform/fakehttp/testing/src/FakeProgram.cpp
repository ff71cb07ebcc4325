#include "fakehttp/FakeProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

extern char** environ;

namespace fakehttp {

FakeProgram::FakeProgram(std::vector<std::string> args) {
    if (args.empty()) {
        return;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // "port N" comes once it listens; the end of the pipe, when it gave up.
    FILE* in = fdopen(out[0], "r");
    if (in == nullptr) {
        close(out[0]);
        return;
    }
    unsigned port = 0;
    if (std::fscanf(in, "port %u", &port) == 1) {
        port_ = static_cast<std::uint16_t>(port);
    }
    std::fclose(in);
}

FakeProgram::~FakeProgram() { stop(); }

bool FakeProgram::stop(int timeoutMs) {
    if (pid_ <= 0) {
        return true;
    }
    kill(pid_, SIGTERM);
    const int status = WaitForEnd(pid_, timeoutMs);
    const bool ended = status != -1;
    pid_ = -1;
    port_ = 0;
    cleanExit_ = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ended;
}

int WaitForEnd(pid_t pid, int timeoutMs) {
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace fakehttp
