#include "catalogd/FakeCatalogd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

extern char** environ;

namespace catalogd {

FakeCatalogd::FakeCatalogd(const Options& options) : recordFile_(options.recordFile) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args = {FAKE_CATALOGD, "--entries", options.entriesFile, "--token-file",
                                     options.tokenFile, "--port", std::to_string(options.port)};
    if (!options.recordFile.empty()) {
        args.insert(args.end(), {"--record", options.recordFile});
    }
    if (options.stall) {
        args.push_back("--stall");
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, FAKE_CATALOGD, &actions, nullptr, argv.data(), environ);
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

FakeCatalogd::~FakeCatalogd() { stop(); }

bool FakeCatalogd::stop(int timeoutMs) {
    if (pid_ <= 0) {
        return true;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended = true;
            break;
        }
        usleep(5000);
    }
    if (!ended) {
        // A program that missed its stop must not hang the test run.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    port_ = 0;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> FakeCatalogd::recordLines() const {
    std::vector<std::string> lines;
    if (recordFile_.empty()) {
        return lines;
    }
    std::ifstream in(recordFile_);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace catalogd
