// ferrodock-cli: downloads a file through the transfer daemon stand-in, or
// serves a folder with its test HTTP server, from the shell.
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

#include "fakehttp/FakeHttp.h"
#include "tmd/TransferServiceImpl.h"
#include "tmd/testing/TestHttpServer.h"

namespace {

const char* const kUsage =
    "usage: ferrodock-cli get URL PATH [--header NAME:VALUE]... [--interval MS] [--priority N] [--dedup KEY]\n"
    "       ferrodock-cli serve DIR [--port N] [--record FILE]\n"
    "       ferrodock-cli serve --root DIR [--port N] [--record FILE]\n";

// Says what is wrong with the command line, then the usage; the status of
// a refused command line.
int refuse(const std::string& reason) {
    std::fprintf(stderr, "ferrodock-cli: %s\n%s", reason.c_str(), kUsage);
    return 2;
}

// Whether `option` (argv[at]) is one of `known` and has a value after it;
// says what is wrong, with the usage, otherwise.
bool valueGiven(const std::string& option, std::initializer_list<const char*> known, int at, int argc) {
    bool isKnown = false;
    for (const char* name : known) isKnown = isKnown || option == name;
    if (!isKnown) {
        refuse("unknown option " + option);
        return false;
    }
    if (at + 1 >= argc) {
        refuse(option + " needs a value");
        return false;
    }
    return true;
}

// `value` as a whole number in [min, max]; says what is wrong otherwise.
bool numberGiven(const std::string& option, const std::string& value, long min, long max, long& number) {
    if (fakehttp::ParseNumber(value.c_str(), min, max, number)) return true;
    refuse(option + " takes a number from " + std::to_string(min) + " to " + std::to_string(max));
    return false;
}

long threadNumber() { return static_cast<long>(syscall(SYS_gettid)); }

// Blocks SIGINT and SIGTERM in every thread made after it, so that one
// thread can take them with sigwait.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

class Printer : public tmd::TransferListener {
public:
    void onProgress(tmd::TransferStatus* status) override {
        auto* detail = dynamic_cast<tmd::TransferDetailStatusImpl*>(status);
        if (!detail) return;
        std::printf("report thread=%ld code=%d bytes=%d/%d response=%d\n", threadNumber(), detail->getStatusCode(),
                    detail->getByteTransferred(), detail->getTotalLength(), detail->getResponseCode());
        if (detail->getStatusCode() == 9) {
            std::printf("failed: error %d: %s\n", detail->getErrorCode(),
                        detail->getResponseBody() ? detail->getResponseBody() : "");
        }
        std::fflush(stdout);
        int code = detail->getStatusCode();
        if (code == 8 || code == 9) {
            std::lock_guard<std::mutex> lock(mutex_);
            final_ = code;
            response_ = detail->getResponseCode();
            done_.notify_all();
        }
    }
    void setTransfer(tmd::Transfer* transfer) override { transfer_ = transfer; }
    tmd::Transfer* getTransfer() override { return transfer_; }

    // Waits for the final report or a stop request; returns the exit status.
    int wait(const bool& interrupted) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return final_ != 0 || interrupted; });
        if (final_ == 0) return 130;
        return final_ == 8 && response_ / 100 == 2 ? 0 : 1;
    }

    std::mutex mutex_;
    std::condition_variable done_;

private:
    tmd::Transfer* transfer_ = nullptr;
    int final_ = 0;
    int response_ = 0;
};

int get(int argc, char** argv) {
    if (argc < 4) {
        return refuse("get needs a URL and a PATH");
    }
    std::string url = argv[2];
    std::string path = argv[3];
    std::string dedup = path;
    int interval = 200;
    int priority = 0;
    GHashTable* headers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (int i = 4; i < argc; ++i) {
        std::string option = argv[i];
        if (!valueGiven(option, {"--header", "--interval", "--priority", "--dedup"}, i, argc)) {
            g_hash_table_unref(headers);
            return 2;
        }
        std::string value = argv[++i];
        long number = 0;
        if ((option == "--interval" || option == "--priority") &&
            !numberGiven(option, value, option == "--interval" ? 0 : INT_MIN, INT_MAX, number)) {
            g_hash_table_unref(headers);
            return 2;
        }
        if (option == "--header") {
            std::size_t colon = value.find(':');
            if (colon == std::string::npos) {
                refuse("a header is NAME:VALUE, not " + value);
                g_hash_table_unref(headers);
                return 2;
            }
            std::size_t start = value.find_first_not_of(' ', colon + 1);
            g_hash_table_insert(headers, g_strdup(value.substr(0, colon).c_str()),
                                g_strdup(start == std::string::npos ? "" : value.c_str() + start));
        } else if (option == "--interval") {
            interval = static_cast<int>(number);
        } else if (option == "--priority") {
            priority = static_cast<int>(number);
        } else {
            dedup = value;
        }
    }

    sigset_t signals = blockStopSignals();
    bool interrupted = false;
    Printer printer;
    tmd::TransferServiceImpl service(nullptr);
    service.init();
    tmd::TransferRequestDescImpl desc(url.c_str(), "", "GET", path.c_str(), nullptr, priority, "", headers,
                                      "ferrodock-cli", nullptr, dedup.c_str(), "{}", nullptr, interval, 1,
                                      "request_download", &printer, true);
    g_hash_table_unref(headers);
    std::printf("enqueue thread=%ld\n", threadNumber());
    std::fflush(stdout);
    tmd::Transfer* transfer = service.enqueue(desc);
    if (!transfer) {
        std::fprintf(stderr, "ferrodock-cli: the transfer was refused (see the log above)\n");
        return 1;
    }
    int id = *transfer->getTransferId();
    std::printf("transfer id=%d\n", id);
    std::fflush(stdout);

    std::thread waiter([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        std::lock_guard<std::mutex> lock(printer.mutex_);
        interrupted = true;
        printer.done_.notify_all();
    });
    int status = printer.wait(interrupted);
    service.obliterate(id, status == 130);
    // The signal thread waits for a signal that may never come: wake it.
    kill(getpid(), SIGTERM);
    waiter.join();
    return status;
}

// Serves DIR on 127.0.0.1 until SIGINT or SIGTERM. Prints where, then
// "port N" once it listens (port 0 takes a free one). The folder comes as a
// word of its own or after --root, before or after the other options.
int serve(int argc, char** argv) {
    tmd::testing::TestHttpServer::Options options;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (word.empty() || word[0] != '-' || word == "--root") {
            if (word == "--root") {
                if (!valueGiven(word, {"--root"}, i, argc)) return 2;
                word = argv[++i];
            }
            if (!options.root.empty()) {
                return refuse("serve takes one folder, not both " + options.root + " and " + word);
            }
            options.root = word;
            continue;
        }
        if (!valueGiven(word, {"--record", "--port"}, i, argc)) return 2;
        std::string value = argv[++i];
        if (word == "--record") {
            options.recordFile = value;
        } else {
            long port = 0;
            if (!numberGiven(word, value, 0, 65535, port)) return 2;
            options.port = static_cast<int>(port);
        }
    }
    if (options.root.empty()) {
        return refuse("serve needs the folder to serve (serve DIR or serve --root DIR)");
    }
    // A missing folder would be served as one that holds nothing: every
    // request a 404, and the mistake found only by its clients.
    struct stat root;
    const bool found = stat(options.root.c_str(), &root) == 0;
    if (!found || !S_ISDIR(root.st_mode)) {
        std::fprintf(stderr, "ferrodock-cli: cannot serve %s: %s\n", options.root.c_str(),
                     found ? "not a folder" : std::strerror(errno));
        return 2;
    }
    sigset_t signals = blockStopSignals();
    tmd::testing::TestHttpServer server(options);
    std::printf("serving %s at %s\nport %d\n", options.root.c_str(), server.url("/").c_str(), server.port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        if (argc < 2) return refuse("no command given (get or serve)");
        if (std::strcmp(argv[1], "get") == 0) return get(argc, argv);
        if (std::strcmp(argv[1], "serve") == 0) return serve(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferrodock-cli: %s\n", e.what());
        return 1;
    }
    return refuse(std::string("unknown command ") + argv[1] + " (get or serve)");
}
