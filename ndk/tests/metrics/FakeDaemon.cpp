#include "FakeDaemon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

FakeDaemon::FakeDaemon(int status) {
    std::string tmpl = ::testing::TempDir() + "fake-metricsd-test.XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) {
        return;
    }
    dir_ = tmpl;
    recordPath_ = dir_ + "/requests.txt";

    program_ = std::make_unique<fakehttp::FakeProgram>(std::vector<std::string>{
        FAKE_METRICSD, "--record", recordPath_, "--port", "0", "--status", std::to_string(status)});
}

bool FakeDaemon::stop(int timeoutMs) { return program_ == nullptr || program_->stop(timeoutMs); }

FakeDaemon::~FakeDaemon() {
    stop();
    if (!dir_.empty()) {
        unlink(recordPath_.c_str());
        rmdir(dir_.c_str());
    }
}

std::vector<std::string> FakeDaemon::requestLines() const { return fakehttp::ReadLines(recordPath_); }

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
