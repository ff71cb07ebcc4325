#pragma once

// What the server limits tests share: the echo server, in this process or
// in one of its own, raw requests and their statuses, and what the kernel
// says of a connection.
#include <chrono>
#include <memory>
#include <string>

#include "PagoraIpc/SoupIpcServer.h"
#include "TestSupport.h"

namespace limitstest {

// The server's log tag, and the sender port of the echo events.
inline constexpr const char* kTag = "SoupIpcServer";
inline constexpr int kSender = 6101;

// The "echo" handler: "echo: " and the event's text.
std::unique_ptr<PagoraIpc::IpcMessage> echo(PagoraIpc::IpcMessage* in);

// An "echo" event from kSender carrying `body`, as raw HTTP.
std::string eventRequest(const std::string& body);

// Whether `bytes` went out whole in one write.
bool writeAll(int fd, const std::string& bytes);

// The status of one response read from `fd` (its body read and dropped); 0
// when the connection ends first or nothing complete comes within 10 s.
unsigned readStatus(int fd);
// The body of the next reply, or "status N" when it is not a 200 (0: none
// came whole within 10 s).
std::string readReply(int fd);

// The status of an "echo" event from kSender on a connection of its own.
// Made after other connects, it is answered once the server has taken them.
unsigned markerStatus(int port);

// A server of this process answering "echo" from kSender; its port in `port`.
std::unique_ptr<PagoraIpc::SoupIpcServer> echoServer(int& port, const PagoraIpc::SoupIpcServer::Timeouts& timeouts);

// The server's limits with these two waits.
PagoraIpc::SoupIpcServer::Timeouts limits(std::chrono::milliseconds request, std::chrono::milliseconds idle);

// The echo server in a process of its own with at most `openFiles` open
// files; its port. `takeEmptyConnects`: connects that have sent nothing are
// taken at once rather than left to the kernel for a while.
int serveWithOpenFileLimit(int openFiles, std::unique_ptr<wirrowtest::ChildProcess>* child,
                           bool takeEmptyConnects = false);

// What the server listening on the loopback `serverPort` has written to the
// client at `clientPort` and that client's kernel has not acknowledged
// (unsent or on its way), from the kernel's table; -1 when it lists no such
// connection.
long serverSendQueue(int serverPort, int clientPort);

}  // namespace limitstest
