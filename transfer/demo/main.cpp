// ferrylink-demo URL PATH: downloads URL to PATH through the file transfer
// client and prints every status the listener gets. Exit status 0 when the
// transfer completed with an HTTP success or "not modified", 1 when it
// failed, 2 on a wrong command line (its reason, then the usage, on standard
// error; nothing is fetched); --help prints the usage with status 0.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftm/FileTransferManager.h"
#include "ftm/TransferServiceListenerManager.h"

namespace {

// The kernel's thread number: the main thread's is the process id.
long ThreadNumber() { return static_cast<long>(::syscall(SYS_gettid)); }

bool IsFinal(int code) { return code == 0 || code == 8 || code == 9 || code == 1000; }

class PrintingListener : public ftm::FileTransferListener {
public:
    void OnStatusUpdate(std::shared_ptr<ftm::FileTransferStatus> status) override {
        const int code = status->GetFileTransferStatusCode();
        std::lock_guard<std::mutex> lock(mutex_);
        std::printf("status: transfer %d code %d bytes %lld/%lld response %d thread %ld%s%s\n",
                    status->GetTransferId(), code, status->GetBytesFileTransferred(), status->GetTotalLength(),
                    status->GetFileTransferResponseCode(), ThreadNumber(),
                    status->GetErrorMessage().empty() ? "" : " error: ", status->GetErrorMessage().c_str());
        if (code == 9 && !status->GetFileTransferResponseBody().empty()) {
            std::printf("        body: %.200s\n", status->GetFileTransferResponseBody().c_str());
        }
        std::fflush(stdout);
        if (IsFinal(code) && !final_) {
            final_ = status;
            changed_.notify_all();
        }
    }

    std::shared_ptr<ftm::FileTransferStatus> WaitForFinal() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return final_ != nullptr; });
        return final_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<ftm::FileTransferStatus> final_;
};

// Why `args` is no command line of this program; empty when it is one. A
// word that looks like an option is taken for one, so that a mistyped
// option is never fetched or written to as a URL or a path.
std::string WrongCommandLine(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        }
    }
    const char* const names[] = {"URL", "PATH"};
    for (size_t i = 0; i < 2; ++i) {
        if (args.size() <= i) {
            return std::string("no ") + names[i] + " given";
        }
        if (args[i].empty()) {
            return std::string("the ") + names[i] + " is empty";
        }
    }
    if (args.size() > 2) {
        return "unexpected word " + (args[2].empty() ? std::string("\"\"") : args[2]) + " after PATH";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: ferrylink-demo URL PATH\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    const std::string wrong = WrongCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!wrong.empty()) {
        std::fprintf(stderr, "ferrylink-demo: %s\n%s", wrong.c_str(), usage);
        return 2;
    }
    std::printf("main thread %ld\n", ThreadNumber());

    auto listener = std::make_shared<PrintingListener>();
    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetUrl(argv[1]);
    request->SetPath(argv[2]);
    request->SetDedupKey(argv[2]);
    request->SetGroup("ferrylink-demo");
    request->SetProgressInterval(200);
    request->SetAuthMethod(ftm::AUTH_METHOD_NONE);
    request->SetRequestType(ftm::FILE_TRANSFER_REQUEST_DOWNLOAD);
    request->SetClientData({{"source", "ferrylink-demo"}});
    request->SetListener(listener);

    ftm::FileTransferManager manager;
    int id = 0;
    if (!manager.RequestFileTransfer(request, id)) {
        std::printf("the transfer was not enqueued\n");
        return 1;
    }
    std::printf("enqueued as transfer %d\n", id);
    std::fflush(stdout);

    auto final = listener->WaitForFinal();
    // Leave only once the delivery thread has retired the transfer, so that
    // nothing is still talking to the daemon while the process ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ftm::TransferServiceListenerManager::GetInstance()->HasListener(id) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int code = final->GetFileTransferStatusCode();
    const int response = final->GetFileTransferResponseCode();
    const bool ok = code == 8 && ((response >= 200 && response < 300) || response == 304);
    std::printf("%s: final code %d, response %d\n", ok ? "done" : "failed", code, response);
    return ok ? 0 : 1;
}
