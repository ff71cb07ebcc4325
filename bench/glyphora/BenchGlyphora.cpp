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
//   libsoup server, a process of its own on another loopback port,
//   answering the same bytes,
//   interleaved in one run, and the CPU time each server spends per request,
//   measured over blocks of requests of one kind (steadier than the wall
//   clock on a loaded machine; goal: malformed within 1.5 times,
//   "GetOpenBookParams" within 2 times the plain server), with the client,
//   both servers and every thread of the menu on one processor, so that
//   neither server is charged for waking a peer on another one;
// - 60 peers that pipeline "GetOpenBookParams" and read no reply for 30 s,
//   beside the reader asking every half second: the menu's resident size
//   before (in IDLE), at its peak and, once they went and the reader closed
//   its book, back in IDLE (goal: peak at most 26624 KB, back within 512 KB
//   of before), and the reader's round trips meanwhile;
// - a long reading session: book cycles, each with a new cached context
//   (rotating formats, content types, languages and profile ids), the
//   reader's requests, the menu shown while its screens change four settings
//   and switch preset, hidden, and the book closed; its resident size in
//   IDLE after 1, 10, 50, 200 and 400 cycles and the slope fitted over the
//   later half (goal: at most 26624 KB after 200 cycles, and flat: the
//   slope carried on to 1000 books stays within that).
#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <cctype>
#include <cmath>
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
// CPU time: this many blocks of each kind, of kBlock requests each.
constexpr int kCpuBlocks = 9;
constexpr int kBlock = 200;
constexpr int kSessionCycles = 400;
// Peers that pipeline requests and take no reply, and for how long.
constexpr int kPipeliningPeers = 60;
constexpr auto kPipeliningTime = std::chrono::seconds(30);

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

// CPU time of every thread of a process, in microseconds.
double processCpuUs(pid_t pid) {
    double ns = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::istringstream fields(readFile((task.path() / "schedstat").string()));
        double onCpu = 0;
        fields >> onCpu;
        ns += onCpu;
    }
    return ns / 1000;
}

// Puts one thread (0: the calling one) on `cpu` alone; false when refused.
bool pinThread(pid_t tid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// Every thread of a process on `cpu`.
bool pinProcess(pid_t pid, int cpu) {
    bool all = true;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        all = pinThread(static_cast<pid_t>(std::atol(task.path().filename().c_str())), cpu) && all;
    }
    return all && !error;
}

// Counts the lines of a growing log file that hold each watched text,
// reading on from where it last stopped.
class LogTail {
public:
    LogTail(std::string path, std::vector<std::string> texts) : path_(std::move(path)) {
        for (std::string& text : texts) {
            counts_[std::move(text)] = 0;
        }
    }

    // Leaves out what the file holds so far.
    void skipToEnd() {
        std::ifstream in(path_, std::ios::binary | std::ios::ate);
        offset_ = in ? static_cast<std::size_t>(in.tellg()) : 0;
        pending_.clear();
    }

    // Waits until the watched `text` has been seen `count` times.
    bool waitFor(const std::string& text, int count, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (counts_.at(text) < count) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
            readOn();
        }
        return true;
    }

private:
    void readOn() {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += fresh.size();
        pending_ += fresh;
        std::size_t start = 0;
        for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = pending_.substr(start, end - start);
            for (auto& entry : counts_) {
                entry.second += line.find(entry.first) != std::string::npos ? 1 : 0;
            }
        }
        pending_.erase(0, start);
    }

    std::string path_;
    std::size_t offset_ = 0;
    std::string pending_;
    std::map<std::string, int> counts_;
};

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
// request (the malformed one is the body "x"). It runs as a process of its
// own, as the menu does: a switch between two threads of one process skips
// the switch of address space that every request to another process pays,
// which on a virtual machine costs the reference about a fifth of its time.
struct PlainReplies {
    std::string open;
    std::string bad;
};

void answerPlainly(SoupServer*, SoupMessage* message, const char*, GHashTable*, SoupClientContext*, gpointer data) {
    const auto* replies = static_cast<const PlainReplies*>(data);
    SoupMessageBody* request = message->request_body;
    const bool open = !(request->length == 1 && request->data[0] == 'x');
    const std::string& reply = open ? replies->open : replies->bad;
    soup_message_set_status(message, 200);
    soup_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, reply.data(), reply.size());
}

// "--plain-server OPEN BAD": serves the two replies read from those files on
// a free loopback port, which it prints, until it is stopped.
int servePlainly(const char* openFile, const char* badFile) {
    PlainReplies replies{readFile(openFile), readFile(badFile)};
    SoupServer* server = soup_server_new(SOUP_SERVER_SERVER_HEADER, "plain", nullptr);
    soup_server_add_handler(server, "/api", answerPlainly, &replies, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::fprintf(stderr, "plain server: %s\n", error->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    std::printf("port %u\n", soup_uri_get_port(static_cast<SoupURI*>(uris->data)));
    std::fflush(stdout);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}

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

// The screens of a long session: on each show they read the settings,
// change four of them and switch to the next visible preset, then hide.
const char* const kSessionBundle = R"(AppRegistry.registerComponent('ReactNativeFrontEnd', function (props) {
    var provider = NativeModules.AaMenuDataProvider;
    var shown = 0;
    function parsed(value) { return typeof value === 'string' ? JSON.parse(value) : value; }
    function attempt(what, step) {
        try { step(); } catch (e) { console.log('session: ' + what + ' failed ' + (e && e.message ? e.message : e)); }
    }
    DeviceEventEmitter.addListener('onLifecycleStateChanged', function (body) {
        if (!body || body.showUI !== true) { return; }
        shown += 1;
        var init = null;
        attempt('getData', function () { init = parsed(provider.getData('init')); });
        if (init && init.config && init.config.settingEnum) {
            var setting = init.config.settingEnum;
            attempt('fontSize', function () { provider.changeSetting(setting.fontSize, 1 + shown % 14); });
            attempt('boldness', function () { provider.changeSetting(setting.boldness, shown % 6); });
            attempt('lineSpacing', function () { provider.changeSetting(setting.lineSpacing, 1 + shown % 3); });
            attempt('pageMargin', function () { provider.changeSetting(setting.pageMargin, 1 + shown % 3); });
        }
        if (init && init.presets && init.presets.list) {
            var visible = init.presets.list.filter(function (p) { return p.visible; });
            attempt('changePreset', function () { provider.changePreset(visible[shown % visible.length].id); });
        }
        provider.switchToBackground();
        console.log('session: hidden');
    });
});
)";

// The book-open document of cycle `n`.
std::string sessionContext(int n) {
    static const char* const formats[] = {"ZV", "QL8", "TARN7", "CORUND", "VORNA", "PDF", "ZVOP"};
    static const char* const contents[] = {"ANIMATED",  "CHILDRENS",  "COMIC",      "DICTIONARY",
                                           "FIXED",     "MAGAZINE",   "MANGA",      "NEWSPAPER",
                                           "PERIODICAL", "PERSONAL_DOCUMENT", "REFLOWABLE"};
    static const char* const languages[] = {"en", "fr", "de", "ja", "zh-Hans", "ar", "mr", "es", "it", "ko", "ru"};
    static const char* const profiles[] = {"reader-one", "reader-two", "reader-three"};
    std::ostringstream text;
    text << R"({"id":3,"method":"GetOpenBookParams","params":{"book_id":"session-book-)" << n
         << R"(","context":{"book_format_type":")" << formats[n % 7] << R"(","book_content_type":")"
         << contents[n % 11] << R"(","book_language":")" << languages[(n / 3) % 11]
         << R"(","has_publisher_font":false,"page_orientation_locked":false,"has_page_number":true,)"
         << R"("has_chapter":true,"reading_order":"h-ltor","display_dpi":300,"profile_ID":")" << profiles[n % 3]
         << R"(","display_width":1264,"display_height":1680,"orientation_type":"portrait"}}})";
    return text.str();
}

struct Session {
    std::vector<long> residentKb;  // in IDLE after each cycle
    long anonKb = 0, fileKb = 0;   // of the last, anonymous and file-backed
    std::vector<std::pair<long, std::string>> holders;
    double slopeKbPerCycle = 0;    // least squares over the later half
    double seconds = 0;
    std::string failure;
};

Session runSession(const std::string& work, const std::string& log, int cycles) {
    Session session;
    // A home of its own: the test home's files with the session's screens.
    const fs::path home = work + "/session-home";
    for (const char* item : {"config", "polyfills/00-global.js", "res/README"}) {
        fs::create_directories((home / "Glyphora" / item).parent_path());
        fs::copy_file(fs::path(GLYPHORA_HOME) / "Glyphora" / item, home / "Glyphora" / item);
    }
    fs::create_directories(home / "Glyphora/js");
    std::ofstream(home / "Glyphora/js/Glyphora.js") << kSessionBundle;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    chmod(home.c_str(), 0755);

    fs::remove(log);
    fs::remove(devicepath::path("/var/local/wpp/getBookOpenParams.json"));
    const pid_t menu = start({GLYPHORA_PROGRAM, "--home", home.string()}, work + "/menu-session.out");
    LogTail tail(log, {"to IDLE", "session: hidden"});
    if (!tail.waitFor("to IDLE", 1, 60s)) {
        session.failure = "the menu did not start";
        stop(menu);
        return session;
    }
    const auto begin = Clock::now();
    const std::string context = devicepath::path("/var/local/wpp/getBookOpenParams.json");
    std::string body;
    for (int n = 1; n <= cycles; ++n) {
        std::ofstream(work + "/context.json") << sessionContext(n);
        chmod((work + "/context.json").c_str(), 0644);
        fs::rename(work + "/context.json", context);
        Client reader(12608);
        const std::string id = R"({"jsonrpc":"2.0","id":)" + std::to_string(n);
        const std::pair<const char*, std::string> requests[] = {
            {"GetOpenBookParams", id + "}"},
            {"SetFontSizeId", id + R"(,"params":)" + std::to_string(n % 10) + "}"},
            {"EnableGlossa", id + R"(,"params":)" + (n % 2 ? "true" : "false") + "}"},
            {"SetReadingProgress", id + R"(,"params":")" + (n % 2 ? "LOCATION" : "PAGE_IN_BOOK") + "\"}"},
            {"GetOpenBookParams", "x"},
            {"OpenAaDialog", id + "}"},
        };
        for (const auto& request : requests) {
            if (reader.send(request.first, request.second, body) != 200) {
                session.failure = std::string(request.first) + " was not answered";
            }
        }
        if (session.failure.empty() && !tail.waitFor("session: hidden", n, 30s)) {
            session.failure = "the menu was not shown and hidden";
        }
        if (session.failure.empty() && reader.send("CloseBookNotify", id + "}", body) != 200) {
            session.failure = "CloseBookNotify was not answered";
        }
        if (session.failure.empty() && !tail.waitFor("to IDLE", n + 1, 30s)) {
            session.failure = "the menu did not return to IDLE";
        }
        if (!session.failure.empty() || waitpid(menu, nullptr, WNOHANG) != 0) {
            if (session.failure.empty()) {
                session.failure = "the menu ended";
            }
            break;
        }
        session.residentKb.push_back(statusKb(menu, "VmRSS:"));
    }
    session.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    session.anonKb = statusKb(menu, "RssAnon:");
    session.fileKb = statusKb(menu, "RssFile:") + statusKb(menu, "RssShmem:");
    session.holders = holders(menu);
    stop(menu);
    // Least squares over the later half.
    const std::size_t from = session.residentKb.size() / 2;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double count = static_cast<double>(session.residentKb.size() - from);
    for (std::size_t i = from; i < session.residentKb.size(); ++i) {
        const double x = static_cast<double>(i), y = static_cast<double>(session.residentKb[i]);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (count >= 2) {
        session.slopeKbPerCycle = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    }
    return session;
}

// Peers that pipeline "GetOpenBookParams" and read no reply, each on a
// connection of its own (reconnecting when the menu closes it), for a while,
// beside the reader asking every half second on a kept-alive connection.
struct Pipelining {
    long beforeKb = 0, peakKb = 0, afterKb = 0;
    long idleAfterKb = -1;  // back in IDLE after the book's close; -1: it did not get there
    long requestsSent = 0;  // whole requests the peers got out
    int reconnects = 0;
    std::vector<double> readerMs;  // each of the reader's round trips
    int readerFailures = 0;
    bool menuEnded = false;
};

Pipelining runPipelining(pid_t menu, const std::string& log, int peers, std::chrono::seconds duration) {
    Pipelining result;
    result.beforeKb = statusKb(menu, "VmRSS:");
    result.peakKb = result.beforeKb;
    const std::string request = R"({"jsonrpc":"2.0","id":1})";
    const std::string bytes = "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\neventName: GetOpenBookParams\r\n"
                              "senderPort: 12606\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(request.size()) + "\r\n\r\n" + request;
    std::atomic<bool> done{false};
    std::thread flood([&] {
        struct Peer {
            int fd = -1;
            std::size_t at = 0;  // of the request being written
        };
        auto open = [] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(12608);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            return fd;
        };
        std::vector<Peer> all(static_cast<std::size_t>(peers));
        for (Peer& peer : all) peer.fd = open();
        std::vector<pollfd> polls(all.size());
        while (!done) {
            for (std::size_t i = 0; i < all.size(); ++i) polls[i] = pollfd{all[i].fd, POLLOUT, 0};
            if (poll(polls.data(), polls.size(), 100) <= 0) continue;
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (!polls[i].revents) continue;
                Peer& peer = all[i];
                const ssize_t n = ::send(peer.fd, bytes.data() + peer.at, bytes.size() - peer.at,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    peer.at += static_cast<std::size_t>(n);
                    if (peer.at == bytes.size()) {
                        peer.at = 0;
                        ++result.requestsSent;
                    }
                } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EINPROGRESS) {
                    close(peer.fd);
                    peer = Peer{open(), 0};
                    ++result.reconnects;
                }
            }
        }
        for (Peer& peer : all) close(peer.fd);
    });
    std::thread sampler([&] {
        while (!done) {
            result.peakKb = std::max(result.peakKb, statusKb(menu, "VmRSS:"));
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto end = Clock::now() + duration;
    std::unique_ptr<Client> reader;
    std::string body;
    while (Clock::now() < end) {
        if (!reader) reader = std::make_unique<Client>(12608);
        const auto begin = Clock::now();
        if (reader->send("GetOpenBookParams", request, body) == 200) {
            result.readerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        } else {
            ++result.readerFailures;
            reader.reset();
        }
        std::this_thread::sleep_for(500ms);
    }
    done = true;
    flood.join();
    sampler.join();
    // The menu lets go of the connections as it finds them closed.
    std::this_thread::sleep_for(3s);
    result.menuEnded = waitpid(menu, nullptr, WNOHANG) != 0;
    result.afterKb = statusKb(menu, "VmRSS:");
    // The reader closes its book: back in IDLE, where the menu gives back
    // its free pages and the watchdog weighs it, as before the peers came.
    if (result.menuEnded) return result;
    LogTail tail(log, {"to IDLE"});
    tail.skipToEnd();
    Client closer(12608);
    if (closer.send("CloseBookNotify", request, body) == 200 && tail.waitFor("to IDLE", 1, 30s)) {
        std::this_thread::sleep_for(1s);
        result.idleAfterKb = statusKb(menu, "VmRSS:");
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--plain-server") {
        return servePlainly(argv[2], argv[3]);
    }
    // "--cycles N" shortens or lengthens the long session.
    int cycles = kSessionCycles;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--cycles") {
            cycles = std::max(1, std::atoi(argv[i + 1]));
        }
    }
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

    std::ofstream(work + "/open-reply") << openReply;
    std::ofstream(work + "/bad-reply") << badReply;
    const pid_t plain = start({"/proc/self/exe", "--plain-server", work + "/open-reply", work + "/bad-reply"},
                              work + "/plain.out");
    if (!waitForText(work + "/plain.out", "port ", 20s)) {
        std::fprintf(stderr, "the plain server did not start:\n%s\n", readFile(work + "/plain.out").c_str());
        return 1;
    }
    Client plainClient(std::atoi(readFile(work + "/plain.out").c_str() + std::strlen("port ")));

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
    // CPU time per request, both servers in turn over blocks of one kind.
    // A request wakes the server and its reply wakes the client: where the
    // two sit on different processors each wake-up costs an interrupt to
    // the other one (dear on a virtual machine), charged to the waker, and
    // where they sit is up to the scheduler. On one processor both servers
    // pay the same for their wake-ups, as on a single-core device.
    cpu_set_t benchCpus;
    sched_getaffinity(0, sizeof benchCpus, &benchCpus);
    const int cpu = sched_getcpu();
    const bool pinned = pinThread(0, cpu) && pinProcess(plain, cpu) && pinProcess(menu, cpu);
    std::vector<double> cpuMenuOpen, cpuMenuBad, cpuPlainOpen, cpuPlainBad;
    auto block = [&](Client& client, pid_t server, const std::string& payload, std::vector<double>& perRequest) {
        const double before = processCpuUs(server);
        for (int i = 0; i < kBlock; ++i) {
            timeOne(client, "GetOpenBookParams", payload, 200);
        }
        const double after = processCpuUs(server);
        perRequest.push_back((after - before) / kBlock);
    };
    // Each "GetOpenBookParams" holds the menu's lifecycle for 2 s and queues
    // a book open that runs when the pause ends: the malformed blocks come
    // first, once the pause of the requests above is over, so that they do
    // not carry that work.
    std::this_thread::sleep_for(2500ms);
    for (int b = 0; b < kCpuBlocks; ++b) {
        block(menuClient, menu, "x", cpuMenuBad);
        block(plainClient, plain, "x", cpuPlainBad);
    }
    for (int b = 0; b < kCpuBlocks; ++b) {
        block(menuClient, menu, request, cpuMenuOpen);
        block(plainClient, plain, request, cpuPlainOpen);
    }
    stop(plain);
    sched_setaffinity(0, sizeof benchCpus, &benchCpus);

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
    const Pipelining pipelining = runPipelining(cachedMenu, log, kPipeliningPeers, kPipeliningTime);
    stop(cachedMenu);

    const Session session = runSession(work, log, cycles);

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
    {
        const Pipelining& p = pipelining;
        const bool met = !p.menuEnded && p.peakKb <= kGoalKb && p.idleAfterKb >= 0 &&
                         std::labs(p.idleAfterKb - p.beforeKb) <= 512;
        std::printf("%d peers pipelining requests and reading no reply for %lld s: menu resident in IDLE before "
                    "%ld KB, peak %ld KB, %ld KB once they went, %ld KB back in IDLE after the reader closed its book "
                    "(goal: peak <= %ld KB, back in IDLE within 512 KB of before) %s%s\n",
                    kPipeliningPeers, static_cast<long long>(kPipeliningTime.count()), p.beforeKb, p.peakKb,
                    p.afterKb, p.idleAfterKb, kGoalKb, met ? "met" : "MISSED",
                    p.menuEnded ? " (the menu ended itself)" : "");
        const double readerMedian = p.readerMs.empty() ? 0 : median(p.readerMs);
        const double readerMax = p.readerMs.empty() ? 0 : *std::max_element(p.readerMs.begin(), p.readerMs.end());
        std::printf("  meanwhile the reader: %zu answered (median %.1f ms, max %.1f ms), %d failed; the peers got %ld "
                    "requests out, reconnected %d times\n",
                    p.readerMs.size(), readerMedian, readerMax, p.readerFailures, p.requestsSent, p.reconnects);
    }
    const double open = median(menuOpen), openRef = median(plainOpen);
    const double bad = median(menuBad), badRef = median(plainBad);
    const double openCpu = median(cpuMenuOpen), openCpuRef = median(cpuPlainOpen);
    const double badCpu = median(cpuMenuBad), badCpuRef = median(cpuPlainBad);
    std::printf("CPU per request measured %s\n",
                pinned ? "with the client and both servers on one processor"
                       : "WITHOUT pinning to one processor (refused): the figures depend on where the scheduler put the threads");
    std::printf("GetOpenBookParams: CPU per request menu %.1f us, plain libsoup %.1f us, ratio %.2f (goal <= 2) %s; "
                "round trip menu %.1f us, plain %.1f us, ratio %.2f\n",
                openCpu, openCpuRef, openCpu / openCpuRef, openCpu / openCpuRef <= 2 ? "met" : "MISSED", open, openRef,
                open / openRef);
    std::printf("malformed request: CPU per request menu %.1f us, plain libsoup %.1f us, ratio %.2f (goal <= 1.5) %s; "
                "round trip menu %.1f us, plain %.1f us, ratio %.2f\n",
                badCpu, badCpuRef, badCpu / badCpuRef, badCpu / badCpuRef <= 1.5 ? "met" : "MISSED", bad, badRef,
                bad / badRef);
    if (!session.failure.empty()) {
        std::printf("long session: %s after %zu cycles\n", session.failure.c_str(), session.residentKb.size());
    } else {
        std::printf("long session of %d book cycles in %.0f s, menu resident in IDLE after", cycles, session.seconds);
        for (const int at : {1, 10, 50, 200, 400}) {
            if (at <= cycles) {
                std::printf(" %d: %ld KB%s", at, session.residentKb[at - 1], at == 1 ? "" : ",");
            }
        }
        // Flat enough when the slope, carried on to 1000 books, stays
        // within the goal.
        const long projectedKb =
            session.residentKb.back() + std::lround(session.slopeKbPerCycle * (1000 - static_cast<double>(cycles)));
        std::printf("\n  after 200: goal <= %ld KB %s; slope over cycles %d-%d: %.2f KB per book, about %ld KB "
                    "after 1000 books %s\n",
                    kGoalKb, cycles < 200 ? "not reached" : verdict(session.residentKb[199]), cycles / 2, cycles,
                    session.slopeKbPerCycle, projectedKb, verdict(projectedKb));
        std::printf("  at the end: %ld KB anonymous, %ld KB file-backed; largest holders:\n", session.anonKb,
                    session.fileKb);
        for (std::size_t i = 0; i < session.holders.size() && i < 10; ++i) {
            std::printf("  %6ld  %s\n", session.holders[i].first, session.holders[i].second.c_str());
        }
    }

    stop(reader);
    stop(metrics);
    fs::remove_all(work);
    return 0;
}
