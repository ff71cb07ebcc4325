#include "LimitsSupport.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PagoraIpc/SoupIpcConnection.h"

using namespace PagoraIpc;
using namespace std::chrono_literals;

namespace limitstest {

std::unique_ptr<IpcMessage> echo(IpcMessage* in) {
    std::string text = in->data() ? std::string(reinterpret_cast<const char*>(in->data()), in->length()) : "";
    return std::make_unique<StringMessage>("echo: " + text);
}

std::string eventRequest(const std::string& body) {
    return "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\neventName: echo\r\nsenderPort: " + std::to_string(kSender) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool writeAll(int fd, const std::string& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

namespace {

// One reply: its status (0 when none came whole within 10 s) and its body.
std::pair<unsigned, std::string> readOne(int fd) {
    std::string data;
    const auto end = std::chrono::steady_clock::now() + 10s;
    size_t headerEnd = std::string::npos;
    size_t length = 0;
    while (headerEnd == std::string::npos || data.size() < headerEnd + 4 + length) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {0, ""};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[1024];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return {0, ""};
        data.append(chunk, static_cast<size_t>(n));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            auto at = data.find("Content-Length: ");
            if (at != std::string::npos && at < headerEnd) length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
        }
    }
    const unsigned status = data.compare(0, 9, "HTTP/1.1 ") == 0 ? static_cast<unsigned>(std::atoi(data.c_str() + 9)) : 0;
    return {status, data.substr(headerEnd + 4, length)};
}

}  // namespace

unsigned readStatus(int fd) { return readOne(fd).first; }

std::string readReply(int fd) {
    auto reply = readOne(fd);
    return reply.first == 200 ? reply.second : "status " + std::to_string(reply.first);
}

unsigned markerStatus(int port) {
    std::string body = "marker";
    return wirrowtest::rawRequest(port, "/api", {{"eventName", "echo"}, {"senderPort", std::to_string(kSender)}}, &body).status;
}

std::unique_ptr<SoupIpcServer> echoServer(int& port, const SoupIpcServer::Timeouts& timeouts) {
    auto server = wirrowtest::startServer(port, true, timeouts);
    server->createConnection(kSender)->listenToEvent("echo", echo);
    return server;
}

SoupIpcServer::Timeouts limits(std::chrono::milliseconds request, std::chrono::milliseconds idle) {
    SoupIpcServer::Timeouts timeouts;
    timeouts.request = request;
    timeouts.idle = idle;
    return timeouts;
}

int serveWithOpenFileLimit(int openFiles, std::unique_ptr<wirrowtest::ChildProcess>* child,
                           bool takeEmptyConnects) {
    return wirrowtest::onFreePort([&](int candidate) {
        *child = std::make_unique<wirrowtest::ChildProcess>(
            WIRROW_SERVE_PATH,
            std::vector<std::string>{"--port", std::to_string(candidate), "--take-empty-connects",
                                     takeEmptyConnects ? "1" : "0"},
            openFiles);
        return (*child)->waitForLine("LISTENING", 30s) == "LISTENING";
    });
}

long serverSendQueue(int serverPort, int clientPort) {
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", serverPort);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", clientPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues;
        fields >> slot >> from >> to >> state >> queues;
        if (from == local && to == remote) return std::strtol(queues.substr(0, queues.find(':')).c_str(), nullptr, 16);
    }
    return -1;
}

}  // namespace limitstest
