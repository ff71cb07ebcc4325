// The download service end to end, in the build's own device root: the
// transfer daemon stand-in's test server holds two books, the catalog, the
// todo service, the scanner and the household are played by their
// stand-ins, and fetchwell runs as on the device. Timed from the bus request
// to the book's finished event:
//   - a book of one 256 MiB asset, beside `curl -s -o` of the same file
//     followed by an fsync of the file and its folder, as fetchwell flushes
//     what it places (the same durability);
//   - a book of 500 assets of 4 KiB, beside one curl process fetching the
//     same 500 files over one reused connection, then the same fsyncs;
//   - both also beside curl alone, for reference;
//   - a book of 3000 assets, with fetchwell's peak thread count and
//     resident size while it downloads.
// Memory: fetchwell's resident size idle and at its peak during the large
// download, beside an idle `vesk-cli own` process.
// Long run: 500 downloads of 20 small books in turn, every fifth cancelled
// right after its request; fetchwell's resident size after 100 and after
// 500 of them, beside its idle size at the start.
// Goals: large asset at least 0.9 times curl then fsync; idle within 8 MiB of the bus
// client; growth during the large download under 32 MiB; for 3000 assets,
// threads bounded by a small constant and resident within 32 MiB; over the
// long run, resident within 1 MiB from the 100th download to the 500th.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devicepath/DevicePath.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kService = "com.zentro.pagoracontentdownloadmanager";
constexpr std::size_t kLargeSize = 256u * 1024 * 1024;
constexpr std::size_t kSmallSize = 4096;
constexpr int kSmallCount = 500;
constexpr int kRounds = 3;
constexpr int kManyCount = 3000;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A program of the run with its output (both streams) in a file.
class Program {
public:
    Program(std::vector<std::string> args, const std::string& output) : output_(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ < 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~Program() { Stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    std::string Output() const { return Read(output_); }

    // Waits until the output holds `text`; throws at the deadline or when
    // the program ended first.
    void WaitFor(const std::string& text, std::chrono::seconds limit = 20s) {
        const auto deadline = Clock::now() + limit;
        while (Output().find(text) == std::string::npos) {
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > deadline || pid_ <= 0) {
                throw std::runtime_error("no \"" + text + "\" from " + output_ + ":\n" + Output());
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    // Waits for its end; its exit status (128 + signal when killed).
    int Wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    // SIGTERM, then SIGKILL when it is still there after five seconds;
    // returns the exit status (128 + signal when killed).
    int Stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = Clock::now() + 5s;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string output_;
};

// Runs a program to its end; its exit status, or -1 when it could not start.
int Run(std::vector<std::string> args, const std::string& output = "/dev/null") {
    Program program(std::move(args), output);
    return program.Wait();
}

// A number field of /proc/PID/status: "VmRSS" and "VmHWM" in KiB, "Threads".
long StatusKb(pid_t pid, const std::string& field) {
    std::istringstream lines(Read("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::copy(reinterpret_cast<const char*>(&word), reinterpret_cast<const char*>(&word) + 8, &data[i]);
    }
    return data;
}

struct Asset {
    std::string id;
    std::string requirement;
    std::string type;
    std::string file;  // path under the served root
    std::size_t size;
};

std::string Manifest(const std::string& key, const std::vector<Asset>& assets, int port) {
    std::string text = "{\"content\": {\"id\": \"" + key + "\", \"type\": \"EBOK\"}, \"resources\": [\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const Asset& a = assets[i];
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + a.file;
        text += std::string(i ? ",\n" : "") + "{\"deliveryType\": \"Download\", \"id\": \"" + a.id +
                "\", \"requirement\": \"" + a.requirement + "\", \"type\": \"" + a.type +
                "\", \"size\": " + std::to_string(a.size) + ", \"endpoint\": {\"type\": \"zdp\", \"url\": \"" + url +
                "\"}, \"optimalEndpoint\": {\"directUrl\": \"" + url + "\", \"expiresAfter\": 3600}}";
    }
    return text + "\n]}\n";
}

std::string CatalogEntry(const std::string& key, const std::string& title) {
    return "{\"uuid\": \"bench-" + key + "\", \"cdeKey\": \"" + key +
           "\", \"cdeType\": \"EBOK\", \"isArchived\": false, \"isDownloading\": true, \"titles\": [{\"display\": \"" +
           title + "\", \"language\": \"en\"}]}";
}

class Bench {
public:
    explicit Bench(std::string work) : work_(std::move(work)) {}

    void Prepare() {
        const std::string device = devicepath::root();
        fs::create_directories(device + "/usr/lib");
        fs::create_directories(device + "/var/run");
        fs::create_directories(device + "/tmp");
        fs::create_directories(device + "/proc");
        for (const auto& [from, name] : {std::pair<std::string, std::string>{TAMSELUTILS_LIBRARY, "libtamselutils.so"},
                                         {CRASHNOTE_LIBRARY, "libCrashnote.so"}}) {
            const std::string target = device + "/usr/lib/" + name;
            fs::copy_file(from, target + ".new", fs::copy_options::overwrite_existing);
            fs::rename(target + ".new", target);
        }
        fs::remove(devicepath::path("/var/run/Fetchwell.pid"));
        Write(devicepath::path("/tmp/session_token"), "bench-token\n");
        Write(devicepath::path("/proc/usid"), "BENCHDEVICE00001\n");

        fs::create_directories(work_ + "/served/large");
        fs::create_directories(work_ + "/served/small");
        Write(work_ + "/served/large/book.zvx", RandomBytes(kLargeSize, 7));
        std::string catalog = "[";
        for (int round = 0; round < kRounds; ++round) {
            catalog += std::string(round ? ",\n" : "\n") + CatalogEntry(LargeKey(round), "Large " + std::to_string(round));
            catalog += ",\n" + CatalogEntry(SmallKey(round), "Small " + std::to_string(round));
        }
        catalog += ",\n" + CatalogEntry(kManyKey, "Many");
        catalog += LongRunCatalog();
        Write(work_ + "/catalog.json", catalog + "\n]\n");

        large_ = {{"large-main", "Required", "PAGORA_MAIN_BASE", "large/book.zvx", kLargeSize}};
        std::string metadata = "{\"fixedLayout\": false}";
        metadata.resize(kSmallSize, ' ');
        Write(work_ + "/served/small/metadata.json", metadata);
        small_.push_back({"small-metadata", "Required", "PAGORA_MAIN_METADATA", "small/metadata.json", kSmallSize});
        const struct {
            const char* id;
            const char* requirement;
            const char* type;
            const char* file;
        } fixed[] = {{"small-main", "Required", "PAGORA_MAIN_BASE", "small/book.zvx"},
                     {"small-voucher", "Required", "DRM_VOUCHER", "small/voucher.bin"}};
        for (const auto& f : fixed) {
            Write(work_ + "/served/" + f.file, RandomBytes(kSmallSize, 11));
            small_.push_back({f.id, f.requirement, f.type, f.file, kSmallSize});
        }
        for (int i = static_cast<int>(small_.size()); i < kSmallCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "small/part-%03d.bin", i);
            Write(work_ + "/served/" + name, RandomBytes(kSmallSize, 100 + i));
            small_.push_back({"small-part-" + std::to_string(i), "Optional", "PAGORA_MAIN_ATTACHABLE", name, kSmallSize});
        }
        // Many assets, each with its own progress reports, over the small
        // book's files.
        many_ = small_;
        for (std::size_t i = small_.size(); i < static_cast<std::size_t>(kManyCount); ++i) {
            many_.push_back(small_[3 + i % (small_.size() - 3)]);
        }
        for (std::size_t i = 0; i < many_.size(); ++i) {
            many_[i].id = "many-" + std::to_string(i);
        }
    }

    void Start() {
        server_ = std::make_unique<Program>(
            std::vector<std::string>{FERRODOCK_CLI, "serve", "--root", work_ + "/served", "--port", "0"},
            work_ + "/server.out");
        server_->WaitFor("port ");
        const std::string out = server_->Output();
        port_ = std::atoi(out.c_str() + out.find("port ") + 5);
        catalog_ = std::make_unique<Program>(
            std::vector<std::string>{FAKE_CATALOGD, "--entries", work_ + "/catalog.json", "--token-file",
                                     devicepath::path("/tmp/session_token"), "--port", "9101"},
            work_ + "/catalogd.out");
        catalog_->WaitFor("port 9101");
        for (const char* peer : {"com.tamsel.todo", "com.tamsel.scanner", "com.tamsel.household"}) {
            peers_.push_back(std::make_unique<Program>(std::vector<std::string>{VESK_CLI, "own", peer},
                                                       work_ + "/" + peer + ".out"));
            peers_.back()->WaitFor("ready");
        }
        if (Run({VESK_CLI, "set", "com.tamsel.household", "activeProfile", "Bench"}) != 0) {
            throw std::runtime_error("cannot set the household's active profile");
        }
        events_ = std::make_unique<Program>(std::vector<std::string>{VESK_CLI, "watch", kService}, work_ + "/events.out");
        events_->WaitFor("ready");
        fetchwell_ = std::make_unique<Program>(std::vector<std::string>{FETCHWELL}, work_ + "/fetchwell.log");
        events_->WaitFor("download_manager_started");
        // Let start-up's allocations settle before the idle figure.
        std::this_thread::sleep_for(500ms);
        idleKb_ = StatusKb(fetchwell_->pid(), "VmRSS");
        clientKb_ = StatusKb(peers_.front()->pid(), "VmRSS");
    }

    // Seconds from the request to the book's finished event; throws when the
    // download did not succeed.
    // `sample` (when set) runs at every poll while the download runs.
    double Download(const std::string& key, const std::vector<Asset>& assets, int round,
                    const std::function<void()>& sample = nullptr) {
        const std::string manifest = work_ + "/" + key + ".mf";
        Write(manifest, Manifest(key, assets, port_));
        // A base path per round: no stored metadata, so no conditional
        // request and a full download every time.
        const std::string base = work_ + "/books-" + std::to_string(round);
        fs::create_directories(base);
        const std::string finished = std::string("\tcontentstatusevent\ts:") + key + "\t";
        const auto start = Clock::now();
        if (Run({VESK_CLI, "hash", kService, "download", "cdekey=" + key, "cdetype=EBOK", "basepath=" + base,
                 "manifestpath=" + manifest}) != 0) {
            throw std::runtime_error("the download request of " + key + " was refused");
        }
        const auto deadline = start + 300s;
        for (;;) {
            const std::string line = FinishedEvent(finished);
            if (!line.empty()) {
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                if (line.find("s:contentStatus:8,") == std::string::npos) {
                    throw std::runtime_error("the download of " + key + " did not succeed: " + line);
                }
                return seconds;
            }
            if (Clock::now() > deadline) throw std::runtime_error("no finished event for " + key);
            if (sample) sample();
            std::this_thread::sleep_for(2ms);
        }
    }

    // One curl process for all the files, over one connection; seconds.
    double Curl(const std::vector<Asset>& assets, const std::string& folder, bool sync) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string config;
        for (const Asset& a : assets) {
            config += "url = \"http://127.0.0.1:" + std::to_string(port_) + "/" + a.file + "\"\noutput = \"" +
                      folder + "/" + a.id + "\"\n";
        }
        Write(work_ + "/curl.conf", config);
        const auto start = Clock::now();
        if (Run({"/usr/bin/curl", "-s", "-f", "-K", work_ + "/curl.conf"}) != 0) {
            throw std::runtime_error("curl failed");
        }
        if (sync) {
            // Each file, then the folder that holds their names.
            for (const Asset& a : assets) {
                const int fd = ::open((folder + "/" + a.id).c_str(), O_RDONLY);
                if (fd >= 0) {
                    ::fsync(fd);
                    ::close(fd);
                }
            }
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    void Measure() {
        // The server hashes a file once for its ETag; not part of any figure.
        Curl(large_, work_ + "/warm", false);
        Curl(small_, work_ + "/warm", false);
        fs::remove_all(work_ + "/warm");

        std::vector<double> service, curl, curlSynced;
        for (int round = 0; round < kRounds; ++round) {
            service.push_back(Download(LargeKey(round), large_, round));
            if (round == 0) peakKb_ = StatusKb(fetchwell_->pid(), "VmHWM");
            curl.push_back(Curl(large_, work_ + "/curl", false));
            curlSynced.push_back(Curl(large_, work_ + "/curl", true));
        }
        const double mb = kLargeSize / 1e6;
        const double ours = mb / Median(service);
        const double theirs = mb / Median(curl);
        const double synced = mb / Median(curlSynced);
        // fetchwell reports a book finished only once its files are on the
        // disk; curl alone leaves them in the page cache.
        std::printf("256 MiB asset: fetchwell %8.1f MB/s   curl then fsync %8.1f MB/s   ratio %.2f "
                    "(goal: at least 0.90)\n",
                    ours, synced, ours / synced);
        std::printf("    for reference, curl -s -o alone: %8.1f MB/s   ratio %.2f\n", theirs, ours / theirs);

        service.clear();
        curl.clear();
        curlSynced.clear();
        for (int round = 0; round < kRounds; ++round) {
            service.push_back(Download(SmallKey(round), small_, round));
            curl.push_back(Curl(small_, work_ + "/curl", false));
            curlSynced.push_back(Curl(small_, work_ + "/curl", true));
        }
        const double ours500 = Median(service);
        const double theirs500 = Median(curl);
        const double synced500 = Median(curlSynced);
        std::printf("500 assets of 4 KiB: fetchwell %.3f s   curl (one process, one connection) then fsync %.3f s   "
                    "per-asset overhead %.2f ms\n",
                    ours500, synced500, (ours500 - synced500) * 1000 / kSmallCount);
        std::printf("    for reference, curl alone: %.3f s   per-asset overhead %.2f ms\n", theirs500,
                    (ours500 - theirs500) * 1000 / kSmallCount);

        // Every progress report of every asset passes the transfer client's
        // delivery: its threads must not grow with the reports.
        long peakThreads = 0;
        long peakRssKb = 0;
        const double many = Download(kManyKey, many_, 0, [&] {
            peakThreads = std::max(peakThreads, StatusKb(fetchwell_->pid(), "Threads"));
            peakRssKb = std::max(peakRssKb, StatusKb(fetchwell_->pid(), "VmRSS"));
        });
        std::printf("%d assets: fetchwell %.3f s   peak threads %ld (goal: a small constant)   "
                    "peak resident %.1f MiB (goal: within 32)\n",
                    kManyCount, many, peakThreads, peakRssKb / 1024.0);

        std::printf("memory: fetchwell idle %.1f MiB   vesk-cli own idle %.1f MiB   difference %.1f MiB "
                    "(goal: within 8)\n",
                    idleKb_ / 1024.0, clientKb_ / 1024.0, (idleKb_ - clientKb_) / 1024.0);
        std::printf("        fetchwell peak during the large download %.1f MiB   growth %.1f MiB (goal: under 32)\n",
                    peakKb_ / 1024.0, (peakKb_ - idleKb_) / 1024.0);
        std::printf("(median of %d rounds each)\n", kRounds);
    }

    // ---- Long run ----

    static std::string LongRunKey(int book) {
        char key[16];
        std::snprintf(key, sizeof key, "FWBENCHR%02d", book);
        return key;
    }

    static std::string LongRunCatalog() {
        std::string entries;
        for (int book = 0; book < kLongRunBooks; ++book) {
            entries += ",\n" + CatalogEntry(LongRunKey(book), "Long " + std::to_string(book));
        }
        return entries;
    }

    // Until the service has retired the book, its last step after the
    // finished event; throws at the deadline.
    void WaitInactive(const std::string& key) {
        const auto deadline = Clock::now() + 60s;
        const std::string reply = work_ + "/active.out";
        for (;;) {
            Run({VESK_CLI, "hash", kService, "active", "cdekey=" + key, "cdetype=EBOK"}, reply);
            if (Read(reply).find("isDownloadActive=s:false") != std::string::npos) return;
            if (Clock::now() > deadline) throw std::runtime_error(key + " is still active after a minute");
            std::this_thread::sleep_for(2ms);
        }
    }

    // The next finished status event in the event log from `offset` on,
    // moving `offset` past what it read; empty when none has come yet.
    // Reads only what came after `offset`: the log holds every event of the
    // run, megabytes by now.
    std::string NextFinished(std::size_t& offset) const {
        std::ifstream in(work_ + "/events.out", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) return {};  // a line still being written
            offset += line.size() + 1;
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string field;
            while (std::getline(parts, field, '\t')) fields.push_back(field);
            if (fields.size() >= 11 && fields[2] == "contentstatusevent" && fields[10] == "s:1") return line;
        }
        return {};
    }

    // 500 downloads of 20 small books in turn, into one base folder (so a
    // book's later rounds are mostly answered "not modified"); every fifth
    // is cancelled as soon as it was requested, while its book file comes
    // slowly. Resident size after the
    // 100th and the 500th, each once the book was retired.
    void LongRun() {
        std::vector<Asset> book(small_.begin(), small_.begin() + 8);
        const std::string base = work_ + "/long";
        fs::create_directories(base);
        std::size_t offset = Read(work_ + "/events.out").size();
        long after100 = 0;
        long after500 = 0;
        int cancelled = 0;
        for (int i = 1; i <= kLongRunDownloads; ++i) {
            const std::string key = LongRunKey(i % kLongRunBooks);
            const std::string manifest = work_ + "/" + key + ".mf";
            // A cancelled round's book file trickles in, so that the cancel
            // finds the download running.
            std::vector<Asset> assets = book;
            if (i % 5 == 0) {
                for (Asset& a : assets) {
                    if (a.type == "PAGORA_MAIN_BASE") a.file = "throttle/1024/" + a.file;
                }
            }
            Write(manifest, Manifest(key, assets, port_));
            if (Run({VESK_CLI, "hash", kService, "download", "cdekey=" + key, "cdetype=EBOK", "basepath=" + base,
                     "manifestpath=" + manifest}) != 0) {
                throw std::runtime_error("the download request of " + key + " was refused");
            }
            if (i % 5 == 0) {
                Run({VESK_CLI, "hash", kService, "cancel", "cdekey=" + key, "cdetype=EBOK"});
            }
            const auto deadline = Clock::now() + 60s;
            std::string line;
            while ((line = NextFinished(offset)).empty() || line.find("\ts:" + key + "\t") == std::string::npos) {
                if (Clock::now() > deadline) throw std::runtime_error("no finished event for " + key);
                if (line.empty()) std::this_thread::sleep_for(2ms);
            }
            if (line.find("s:contentStatus:9,") != std::string::npos) {
                ++cancelled;
            } else if (line.find("s:contentStatus:8,") == std::string::npos) {
                throw std::runtime_error("the download of " + key + " did not succeed: " + line);
            }
            WaitInactive(key);
            if (i == 100) after100 = StatusKb(fetchwell_->pid(), "VmRSS");
            if (i == kLongRunDownloads) after500 = StatusKb(fetchwell_->pid(), "VmRSS");
        }
        std::printf("long run: %d downloads of %d books (%d cancelled): resident after 100 %.1f MiB   after %d "
                    "%.1f MiB   slope %.2f KiB per download   growth %.2f MiB (goal: within 1)   idle at start "
                    "%.1f MiB\n",
                    kLongRunDownloads, kLongRunBooks, cancelled, after100 / 1024.0, kLongRunDownloads,
                    after500 / 1024.0, static_cast<double>(after500 - after100) / (kLongRunDownloads - 100),
                    (after500 - after100) / 1024.0, idleKb_ / 1024.0);
    }

    int Stop() {
        const int status = fetchwell_ ? fetchwell_->Stop() : -1;
        events_.reset();
        peers_.clear();
        catalog_.reset();
        server_.reset();
        return status;
    }

    std::string FetchwellLog() const { return fetchwell_ ? fetchwell_->Output() : ""; }

private:
    static std::string LargeKey(int round) { return "FWBENCHL" + std::to_string(round); }
    static std::string SmallKey(int round) { return "FWBENCHS" + std::to_string(round); }
    static constexpr const char* kManyKey = "FWBENCHM0";
    static constexpr int kLongRunBooks = 20;
    static constexpr int kLongRunDownloads = 500;

    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    // The finished status event of the book, or empty.
    std::string FinishedEvent(const std::string& prefix) const {
        std::istringstream lines(events_->Output());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find(prefix) == std::string::npos) continue;
            // Fields after the event name: key, type, status text, headers,
            // client data, book path, transfer code, finished, preferred.
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string field;
            while (std::getline(parts, field, '\t')) fields.push_back(field);
            if (fields.size() >= 11 && fields[10] == "s:1") return line;
        }
        return {};
    }

    std::string work_;
    std::vector<Asset> large_;
    std::vector<Asset> small_;
    std::vector<Asset> many_;
    int port_ = 0;
    long idleKb_ = 0;
    long clientKb_ = 0;
    long peakKb_ = 0;
    std::unique_ptr<Program> server_;
    std::unique_ptr<Program> catalog_;
    std::vector<std::unique_ptr<Program>> peers_;
    std::unique_ptr<Program> events_;
    std::unique_ptr<Program> fetchwell_;
};

}  // namespace

int main() {
    if (std::string(devicepath::root()).empty()) {
        std::fprintf(stderr, "bench_fetchwell: needs a build with DEVICE_ROOT set (scripts/bench sets it)\n");
        return 1;
    }
    if (std::getenv("VESK_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "bench_fetchwell: needs the device bus (scripts/bench starts it)\n");
        return 1;
    }
    char pattern[] = "/tmp/bench-fetchwell.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("bench_fetchwell: mkdtemp");
        return 1;
    }
    const std::string work = pattern;
    int result = 0;
    {
        Bench bench(work);
        try {
            bench.Prepare();
            bench.Start();
            bench.Measure();
            bench.LongRun();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_fetchwell: %s\n", e.what());
            const std::string log = bench.FetchwellLog();
            std::fprintf(stderr, "last lines of fetchwell's log:\n%s\n",
                         log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
            result = 1;
        }
        if (bench.Stop() != 0 && result == 0) {
            std::fprintf(stderr, "bench_fetchwell: fetchwell did not stop cleanly\n");
            result = 1;
        }
    }
    std::filesystem::remove_all(work);
    return result;
}
