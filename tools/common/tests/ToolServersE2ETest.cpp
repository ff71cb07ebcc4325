// The tools' HTTP servers after connections used up their descriptors: each
// runs as its user starts it, with few open files.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// GET `target` within `limit`; the status code, 0 when nothing complete
// came.
int get(int port, const std::string& target, std::chrono::milliseconds limit) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  timeval timeout{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::string response;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return response.compare(0, 9, "HTTP/1.1 ") == 0 || response.compare(0, 9, "HTTP/1.0 ") == 0
             ? std::atoi(response.c_str() + 9)
             : 0;
}

int getRoot(int port, std::chrono::milliseconds limit) { return get(port, "/", limit); }

// GET / on a kept-alive connection; the status once the whole reply is in,
// 0 when it does not come within 5 s.
int getKeptAlive(int fd) {
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 0;
  std::string data;
  size_t headerEnd = std::string::npos;
  size_t length = 0;
  const auto end = Clock::now() + 5s;
  while (headerEnd == std::string::npos || data.size() < headerEnd + 4 + length) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return 0;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    data.append(buffer, static_cast<size_t>(n));
    if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
      const size_t at = data.find("Content-Length: ");
      if (at != std::string::npos && at < headerEnd) length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
    }
  }
  return std::atoi(data.c_str() + 9);
}

// One tool as a child process under a limit of open files, its output in a
// file.
class Tool {
 public:
  // `environment` holds "NAME=value" entries put in place of this
  // process's own.
  Tool(const std::vector<std::string>& args, int openFiles, const std::string& output,
       const std::vector<std::string>& environment)
      : output_(output) {
    pid_ = fork();
    if (pid_ == 0) {
      const rlimit limit{static_cast<rlim_t>(openFiles), static_cast<rlim_t>(openFiles)};
      setrlimit(RLIMIT_NOFILE, &limit);
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Tool() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }
  std::string output() const { return readFile(output_); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string output_;
};

struct ToolCase {
  const char* name;
  std::vector<std::string> args;  // "-p PORT" is added
};

const ToolCase kTools[] = {
    {"glassdeck", {GLASSDECK_PROGRAM}},
    {"lumetrace", {LUMETRACE_PROGRAM, "-q"}},
};

// The tool serving on a port of its own, trying another when the one picked
// is taken; *port is 0 when it did not serve.
std::unique_ptr<Tool> startServing(const ToolCase& c, int openFiles, const std::string& output, int* port,
                                   const std::vector<std::string>& environment = {}) {
  std::unique_ptr<Tool> tool;
  *port = 0;
  for (int attempt = 0; attempt < 5 && *port == 0; ++attempt) {
    const int candidate = 20000 + (getpid() * 7 + attempt * 1031) % 20000;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", std::to_string(candidate)});
    tool = std::make_unique<Tool>(args, openFiles, output, environment);
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && tool->running()) {
      if (getRoot(candidate, 5s) == 200) {
        *port = candidate;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  return tool;
}

// The sockets a process holds: its listening ones and its connections.
int socketsOf(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  int n = 0;
  while (const dirent* entry = readdir(dir)) {
    char target[64] = "";
    const ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)).compare(0, 7, "socket:") == 0) ++n;
  }
  closedir(dir);
  return n;
}

long residentKb(pid_t pid) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// A connection that is at least queued for the tool to accept, left open
// without a byte; -1 when it was not even queued within 5 s.
int idleConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (errno != EINPROGRESS || poll(&p, 1, 5000) != 1 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

TEST(ToolServersE2ETest, AnswerAgainAfterConnectionsUsedUpTheirDescriptors) {
  // Fewer descriptors than the connections below, and fewer than the
  // connections the tools hold at most.
  const int kOpenFiles = 40;
  struct Fill {
    const char* name;
    bool request;  // each completes one request and stays open
  };
  const Fill fills[] = {{"idle connects", false}, {"kept-alive connections", true}};
  std::string pattern = ::testing::TempDir() + "tool-servers-e2e.XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  const std::string dir = pattern;
  for (const ToolCase& c : kTools) {
    for (const Fill& fill : fills) {
      SCOPED_TRACE(std::string(c.name) + ", " + fill.name);
      int port = 0;
      const std::unique_ptr<Tool> tool = startServing(c, kOpenFiles, dir + "/" + c.name + ".out", &port);
      ASSERT_NE(port, 0) << "the tool did not serve:\n" << tool->output();

      // More connections than the tool has descriptors for; a connect that
      // is not even queued any more ends the burst.
      std::vector<int> held;
      const sockaddr_in address = loopback(port);
      for (int i = 0; i < 70; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
          pollfd p{fd, POLLOUT, 0};
          if (poll(&p, 1, 3000) != 1) break;
        }
        if (fill.request) {
          ASSERT_EQ(getKeptAlive(fd), 200) << "connection " << i << "\n" << tool->output();
        }
      }
      // The kept-alive ones stay open: the new request takes the place of
      // the one idle longest.
      if (!fill.request) {
        for (int fd : held) close(fd);
        held.clear();
      }

      const auto start = Clock::now();
      EXPECT_EQ(getRoot(port, 2s), 200) << tool->output();
      EXPECT_LT(Clock::now() - start, 2s);
      EXPECT_TRUE(tool->running()) << tool->output();
      for (int fd : held) close(fd);
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ToolServersE2ETest, AFloodOfIdleConnectsLeavesTheToolAnsweringAndSmall) {
  // Descriptors for every connect below: only the tool's own cap holds
  // connections back.
  const int kOpenFiles = 4096;
  const int kConnects = 300;
  std::string pattern = ::testing::TempDir() + "tool-servers-e2e.XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  const std::string dir = pattern;
  // What the memory checker of a sanitizer build holds back of freed memory
  // would hide what the tool keeps.
  const char* options = getenv("ASAN_OPTIONS");
  const std::vector<std::string> environment = {"ASAN_OPTIONS=" + std::string(options ? options : "") +
                                                ":quarantine_size_mb=0"};
  for (const ToolCase& c : kTools) {
    SCOPED_TRACE(c.name);
    int port = 0;
    const std::unique_ptr<Tool> tool = startServing(c, kOpenFiles, dir + "/" + c.name + ".out", &port, environment);
    ASSERT_NE(port, 0) << "the tool did not serve:\n" << tool->output();
    ASSERT_EQ(getRoot(port, 5s), 200) << tool->output();
    const int sockets = socketsOf(tool->pid());
    const long resident = residentKb(tool->pid());

    std::vector<int> flood;
    for (int i = 0; i < kConnects; ++i) {
      const int fd = idleConnect(port);
      if (fd < 0) break;
      flood.push_back(fd);
    }
    EXPECT_GT(flood.size(), static_cast<size_t>(kConnects / 3)) << "the flood could not be made:\n" << tool->output();
    // Connects that send nothing reach the tool after a while; once one has
    // made way for another, the tool holds as many as it ever will.
    const std::string squeezed = "Closing connection at " + std::to_string(port) + ": newest that sent nothing";
    const auto floodEnd = std::chrono::steady_clock::now() + 20s;
    while (tool->output().find(squeezed) == std::string::npos && std::chrono::steady_clock::now() < floodEnd) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(tool->output().find(squeezed), std::string::npos) << "the flood never filled the tool:\n" << tool->output();
    EXPECT_EQ(getRoot(port, 5s), 200) << tool->output();
    // The cap, and a request that may still be closing.
    EXPECT_LE(socketsOf(tool->pid()) - sockets, 32 + 2) << "connections the tool holds";
#if defined(__SANITIZE_ADDRESS__)
    // The memory checker's red zones and shadow about double what the
    // connections cost. Measured in that build: about 2.1 MB with the cap,
    // 7.7 MB with every one of the 300 connects kept.
    const long allowedKb = 4096;
#else
    const long allowedKb = 2048;
#endif
    EXPECT_LE(residentKb(tool->pid()) - resident, allowedKb);
    EXPECT_TRUE(tool->running()) << tool->output();
    for (int fd : flood) close(fd);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ToolServersE2ETest, WithFewDescriptorsHeldConnectionsLeaveGlassdeckItsOwn) {
  // Fewer descriptors than the tool's own and the connections it holds at
  // most: without a reserve the connections alone would use them up.
  const int kOpenFiles = 32;
  std::string pattern = ::testing::TempDir() + "tool-servers-e2e.XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  const std::string dir = pattern;
  // The power button runs its command through the shell, which takes a pipe
  // and the bus client's files.
  const std::string programs = std::string(GLASSDECK_PROGRAM).substr(0, std::string(GLASSDECK_PROGRAM).rfind('/'));
  const char* path = getenv("PATH");
  int port = 0;
  const std::unique_ptr<Tool> tool = startServing(kTools[0], kOpenFiles, dir + "/glassdeck.out", &port,
                                                  {"PATH=" + programs + ":" + (path ? path : "/usr/bin:/bin")});
  ASSERT_NE(port, 0) << "the tool did not serve:\n" << tool->output();

  // Connections that each completed one request and stay open, more than
  // the tool has descriptors for.
  std::vector<int> held;
  for (int i = 0; i < 2 * kOpenFiles; ++i) {
    const int fd = idleConnect(port);
    ASSERT_GE(fd, 0) << "connection " << i << " was not taken\n" << tool->output();
    held.push_back(fd);
    ASSERT_EQ(getKeptAlive(fd), 200) << "connection " << i << "\n" << tool->output();
  }
  EXPECT_EQ(get(port, "/screen?button=power", 20s), 200) << tool->output();
  EXPECT_TRUE(tool->running()) << tool->output();
  for (int fd : held) close(fd);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
