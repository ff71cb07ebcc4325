// Download throughput of a 512 MiB file from the daemon stand-in's test
// server on loopback: through the file transfer client (until its final
// report) against the curl command line (`curl -s -o`) followed by an fsync
// of the file, into the same folder, interleaved, five rounds of each. The
// client reports a file complete only once it is on the disk, so that is
// the same durability. Goal: the client at least 0.9 times curl then fsync;
// curl alone is shown for reference.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "ftm/FileTransferManager.h"
#include "ftm/TransferServiceListenerManager.h"
#include "tmd/testing/TestHttpServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 512u * 1024 * 1024;
constexpr int kRounds = 5;

class FinalListener : public ftm::FileTransferListener {
public:
    void OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) override {
        int code = status->GetFileTransferStatusCode();
        if (code == 0 || code == 8 || code == 9 || code == 1000) {
            std::lock_guard<std::mutex> lock(mutex_);
            final_ = code;
            response_ = status->GetFileTransferResponseCode();
            done_.notify_all();
        }
    }
    // The final code and its response code; 0 and 0 at the deadline.
    std::pair<int, int> Wait(std::chrono::seconds deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait_for(lock, deadline, [this] { return final_ != -1; });
        return {final_ == -1 ? 0 : final_, response_};
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int final_ = -1;
    int response_ = 0;
};

void WriteServedFile(const std::string& path) {
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1024 * 1024 / 8);
    for (auto& word : block) word = random();
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kFileSize; written += block.size() * 8) {
        out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
    }
}

bool Complete(const std::string& path) {
    std::error_code error;
    return std::filesystem::file_size(path, error) == kFileSize && !error;
}

// Seconds for one download through the client; negative on failure.
double ThroughFerrylink(const std::string& url, const std::string& path) {
    auto listener = std::make_shared<FinalListener>();
    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetUrl(url);
    request->SetPath(path);
    request->SetDedupKey(path);
    request->SetProgressInterval(200);
    request->SetAuthMethod(ftm::AUTH_METHOD_NONE);
    request->SetListener(listener);
    ftm::FileTransferManager manager;
    int id = 0;
    auto start = Clock::now();
    if (!manager.RequestFileTransfer(request, id)) return -1;
    auto result = listener->Wait(std::chrono::seconds(300));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Let the retirement finish before the next round starts.
    for (int i = 0; i < 1000 && ftm::TransferServiceListenerManager::GetInstance()->HasListener(id); ++i) {
        usleep(10000);
    }
    if (result.first != 8 || result.second != 200 || !Complete(path)) return -1;
    return seconds;
}

// Seconds for one download by the curl command line, with the file pushed
// to the disk afterwards when `sync` is set; negative on failure.
double ThroughCurl(const std::string& url, const std::string& path, bool sync) {
    std::vector<std::string> args{"curl", "-s", "-o", path, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (sync) {
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !Complete(path)) return -1;
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    char pattern[] = "/tmp/bench-ferrylink.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("bench_ferrylink: mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    // The daemon stand-in logs each transfer; keep the figures readable.
    PagoraUtils::Logger::setFilePath(dir + "/bench.log");
    // The client needs no device bus here.
    unsetenv("VESK_BUS_ADDRESS");
    std::filesystem::create_directory(dir + "/served");
    std::filesystem::create_directory(dir + "/downloads");
    WriteServedFile(dir + "/served/big.bin");
    int failures = 0;
    std::vector<double> ferrylink, curl, curlSynced;
    {
        tmd::testing::TestHttpServer server(dir + "/served");
        const std::string url = server.url("/big.bin");
        const std::string target = dir + "/downloads/big.bin";
        for (int round = 0; round < kRounds; ++round) {
            std::filesystem::remove(target);
            double a = ThroughFerrylink(url, target);
            std::filesystem::remove(target);
            double b = ThroughCurl(url, target, false);
            std::filesystem::remove(target);
            double c = ThroughCurl(url, target, true);
            if (a <= 0 || b <= 0 || c <= 0) {
                ++failures;
                continue;
            }
            ferrylink.push_back(a);
            curl.push_back(b);
            curlSynced.push_back(c);
        }
    }
    std::filesystem::remove_all(dir);
    if (ferrylink.empty()) {
        std::fprintf(stderr, "bench_ferrylink: no round completed\n");
        return 1;
    }
    const double mb = kFileSize / 1e6;
    const double ours = mb / Median(ferrylink);
    const double theirs = mb / Median(curl);
    const double synced = mb / Median(curlSynced);
    std::printf("512 MiB over loopback: ferrylink %8.1f MB/s   curl -s -o then fsync: %8.1f MB/s   ratio %.2f\n",
                ours, synced, ours / synced);
    // curl alone leaves the file in the page cache: a faster figure, not
    // the same work.
    std::printf("for reference, curl -s -o alone: %8.1f MB/s   ratio %.2f\n", theirs, ours / theirs);
    std::printf("(median of %zu interleaved rounds%s; goal: ratio to curl -s -o then fsync at least 0.90)\n",
                ferrylink.size(), failures ? ", some rounds failed" : "");
    return 0;
}
