// The menu program with its fakes (fake-reader on the reader's port,
// fake-metricsd on the metrics daemon's), in a device root of its own:
// - its resident size after start-up, after a start-up with the book-open
//   context cached (the presets library opens on leaving INIT), and after a
//   book open with the menu shown and hidden again, beside the memory
//   watchdog's limit of 28672 KB (goal: each at most 26624 KB, 2 MiB of
//   headroom), with the ten largest holders by mapping after the book open;
// - round trips from one keep-alive HTTP client of "GetOpenBookParams" for
//   an open book and of a malformed request (the envelope's 500 error
//   reply, sent with HTTP 200), beside a plain
//   libsoup server on another loopback port answering the same bytes,
//   interleaved in one run (goal: malformed within 1.5 times,
//   "GetOpenBookParams" within 3 times the plain server's median).
#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <cctype>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devicepath/DevicePath.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long kLimitKb = 28672;
constexpr long kGoalKb = 26624;
constexpr int kWarmup = 50;
constexpr int kRounds = 400;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitForText(const std::string& path, const std::string& text, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (readFile(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

long statusKb(pid_t pid, const char* field) {
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field));
        }
    }
    return -1;
}

// Resident KB per mapping (file path, or "[heap]", "[stack]", "[anon]"),
// largest first.
std::vector<std::pair<long, std::string>> holders(pid_t pid) {
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/smaps"));
    std::map<std::string, long> kb;
    std::string line, name;
    while (std::getline(lines, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            kb[name] += std::atol(line.c_str() + 4);
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find(' ') != std::string::npos && line.find(':') > line.find(' ')) {
            // "start-end perms offset dev inode [path]": a new mapping.
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode;
            fields >> range >> perms >> offset >> dev >> inode;
            std::getline(fields >> std::ws, name);
            if (name.empty()) {
                name = "[anon]";
            }
        }
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& entry : kb) {
        sorted.emplace_back(entry.second, entry.first);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return sorted;
}

std::vector<pid_t> g_children;

// Ends every program the benchmark started, also when it gives up early, so
// that no fake keeps its fixed port.
void stopChildren() {
    for (const pid_t pid : g_children) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    g_children.clear();
}

pid_t start(const std::vector<std::string>& args, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    g_children.push_back(pid);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    g_children.erase(std::remove(g_children.begin(), g_children.end(), pid), g_children.end());
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A keep-alive HTTP/1.1 client sending the reader's requests.
class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect");
            std::exit(1);
        }
    }
    ~Client() { close(fd_); }

    // Status of the reply; its body in `body`.
    int send(const std::string& event, const std::string& payload, std::string& body) {
        const std::string request = "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\neventName: " + event +
                                    "\r\nsenderPort: 12606\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    std::to_string(payload.size()) + "\r\n\r\n" + payload;
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return 0;
        }
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return 0;
            }
        }
        const std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        std::size_t length = 0;
        const std::size_t at = head.find("Content-Length: ");
        if (at != std::string::npos) {
            length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        }
        while (buffer_.size() < length) {
            if (!fill()) {
                return 0;
            }
        }
        body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    }

private:
    bool fill() {
        char chunk[8192];
        const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
};

// The plain server: answers every request with the bytes given for its
// request (the malformed one is the body "x"), on its own thread and main
// context.
struct PlainServer {
    std::string openReply;
    std::string badReply;
    int port = 0;
    GMainLoop* loop = nullptr;
    std::thread thread;

    static void handle(SoupServer*, SoupMessage* message, const char*, GHashTable*, SoupClientContext*,
                       gpointer data) {
        auto* self = static_cast<PlainServer*>(data);
        SoupMessageBody* request = message->request_body;
        const bool open = !(request->length == 1 && request->data[0] == 'x');
        const std::string& reply = open ? self->openReply : self->badReply;
        soup_message_set_status(message, 200);
        soup_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, reply.data(), reply.size());
    }

    void run() {
        std::promise<int> bound;
        auto ready = bound.get_future();
        thread = std::thread([this, &bound] {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            SoupServer* server = soup_server_new(SOUP_SERVER_SERVER_HEADER, "plain", nullptr);
            soup_server_add_handler(server, "/api", handle, this, nullptr);
            GError* error = nullptr;
            if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
                std::fprintf(stderr, "plain server: %s\n", error->message);
                std::exit(1);
            }
            GSList* uris = soup_server_get_uris(server);
            bound.set_value(soup_uri_get_port(static_cast<SoupURI*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
            loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
            g_object_unref(server);
            g_main_loop_unref(loop);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        port = ready.get();
    }

    void quit() {
        while (loop == nullptr) {
            std::this_thread::sleep_for(1ms);
        }
        g_main_loop_quit(loop);
        thread.join();
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeOne(Client& client, const std::string& event, const std::string& payload, int expected) {
    std::string body;
    const auto begin = Clock::now();
    const int status = client.send(event, payload, body);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
    if (status != expected) {
        std::fprintf(stderr, "%s answered %d, expected %d: %s\n", event.c_str(), status, expected, body.c_str());
        std::exit(1);
    }
    return us;
}

}  // namespace

int main() {
    const std::string root = devicepath::root();
    if (root.empty()) {
        std::printf("glyphora bench: needs a build with DEVICE_ROOT set\n");
        return 0;
    }
    for (const char* folder : {"/tmp", "/var/run", "/var/local", "/var/local/wpp"}) {
        fs::create_directories(devicepath::path(folder));
        chmod(devicepath::path(folder).c_str(), 01777);
    }
    for (const auto& entry : fs::directory_iterator(devicepath::path("/var/local/wpp"))) {
        fs::remove_all(entry.path());
    }
    const std::string library = devicepath::path("/usr/lib/libtamselutils.so");
    fs::create_directories(fs::path(library).parent_path());
    fs::copy_file(TAMSELUTILS_LIBRARY, library + ".new", fs::copy_options::overwrite_existing);
    fs::rename(library + ".new", library);
    const std::string log = devicepath::path("/tmp/Glyphora_log.txt");
    fs::remove(log);
    fs::remove(devicepath::path("/var/run/Glyphora.pid"));

    std::atexit(stopChildren);
    char pattern[] = "/tmp/glyphora-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string work = pattern;
    chmod(work.c_str(), 0755);

    const pid_t reader = start({FAKE_READER, "--port", "12606", "--record", work + "/reader.txt"}, work + "/reader.out");
    const pid_t metrics =
        start({FAKE_METRICSD, "--record", work + "/metrics.txt", "--port", "7668"}, work + "/metrics.out");
    if (!waitForText(work + "/reader.out", "port ", 20s) || !waitForText(work + "/metrics.out", "port ", 20s)) {
        std::fprintf(stderr, "the fakes did not start\n");
        return 1;
    }
    const pid_t menu = start({GLYPHORA_PROGRAM, "--home", GLYPHORA_HOME}, work + "/menu.out");
    if (!waitForText(log, "State transition from INIT to IDLE", 60s)) {
        std::fprintf(stderr, "the menu did not start:\n%s\n", readFile(work + "/menu.out").c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);
    const long idleKb = statusKb(menu, "VmRSS:");

    fs::copy_file(GLYPHORA_BOOK_OPEN_FIXTURE, work + "/context.json");
    chmod((work + "/context.json").c_str(), 0644);
    fs::rename(work + "/context.json", devicepath::path("/var/local/wpp/getBookOpenParams.json"));

    Client menuClient(12608);
    std::string body;
    const std::string request = R"({"jsonrpc":"2.0","id":1})";
    menuClient.send("GetOpenBookParams", request, body);
    const std::string openReply = body;
    menuClient.send("OpenAaDialog", request, body);
    if (!waitForText(log, "menu: onLifecycleStateChanged {\"showUI\":false}", 30s)) {
        std::fprintf(stderr, "the menu was not shown and hidden\n");
        return 1;
    }
    const long shownKb = statusKb(menu, "VmRSS:");
    const long peakKb = statusKb(menu, "VmHWM:");
    const auto shownHolders = holders(menu);
    menuClient.send("GetOpenBookParams", "x", body);
    const std::string badReply = body;

    PlainServer plain;
    plain.openReply = openReply;
    plain.badReply = badReply;
    plain.run();
    Client plainClient(plain.port);

    std::vector<double> menuOpen, menuBad, plainOpen, plainBad;
    for (int i = 0; i < kWarmup + kRounds; ++i) {
        const double a = timeOne(menuClient, "GetOpenBookParams", request, 200);
        const double b = timeOne(plainClient, "GetOpenBookParams", request, 200);
        const double c = timeOne(menuClient, "GetOpenBookParams", "x", 200);
        const double d = timeOne(plainClient, "GetOpenBookParams", "x", 200);
        if (i >= kWarmup) {
            menuOpen.push_back(a);
            plainOpen.push_back(b);
            menuBad.push_back(c);
            plainBad.push_back(d);
        }
    }
    plain.quit();

    stop(menu);

    // A start with the context file still cached, as on a device where any
    // book was read: leaving INIT opens the presets library, and entering
    // IDLE runs the watchdog.
    fs::remove(log);
    const pid_t cachedMenu = start({GLYPHORA_PROGRAM, "--home", GLYPHORA_HOME}, work + "/menu-cached.out");
    if (!waitForText(log, "State transition from INIT to IDLE", 60s)) {
        std::fprintf(stderr, "the menu did not start with a cached context:\n%s\n",
                     readFile(work + "/menu-cached.out").c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);
    const long cachedKb = statusKb(cachedMenu, "VmRSS:");
    const bool cachedAlive = waitpid(cachedMenu, nullptr, WNOHANG) == 0;
    stop(cachedMenu);

    auto verdict = [](long kb) { return kb > kLimitKb ? "OVER THE LIMIT" : kb > kGoalKb ? "over the goal" : "met"; };
    std::printf("menu resident after start-up:                       %6ld KB (limit %ld KB, goal <= %ld KB) %s\n",
                idleKb, kLimitKb, kGoalKb, verdict(idleKb));
    std::printf("menu resident after start-up with a cached context: %6ld KB (limit %ld KB, goal <= %ld KB) %s%s\n",
                cachedKb, kLimitKb, kGoalKb, verdict(cachedKb), cachedAlive ? "" : " (the menu ended itself)");
    std::printf("menu resident after a book open, shown and hidden:  %6ld KB (peak %ld KB; limit %ld KB, goal <= %ld KB) %s\n",
                shownKb, peakKb, kLimitKb, kGoalKb, verdict(shownKb));
    std::printf("largest holders after the book open (resident KB by mapping):\n");
    for (std::size_t i = 0; i < shownHolders.size() && i < 10; ++i) {
        std::printf("  %6ld  %s\n", shownHolders[i].first, shownHolders[i].second.c_str());
    }
    const double open = median(menuOpen), openRef = median(plainOpen);
    const double bad = median(menuBad), badRef = median(plainBad);
    std::printf("GetOpenBookParams round trip: menu %.1f us, plain libsoup %.1f us, ratio %.2f (goal <= 3) %s\n", open,
                openRef, open / openRef, open / openRef <= 3 ? "met" : "MISSED");
    std::printf("malformed request round trip: menu %.1f us, plain libsoup %.1f us, ratio %.2f (goal <= 1.5) %s\n", bad,
                badRef, bad / badRef, bad / badRef <= 1.5 ? "met" : "MISSED");

    stop(reader);
    stop(metrics);
    fs::remove_all(work);
    return 0;
}
