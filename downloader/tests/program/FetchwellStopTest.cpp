// A stop at any moment of the service's start-up: SIGTERM swept over its
// first seconds while it sweeps what a killed run left in the documents
// folder, opens its bus service and starts the downloads its peers ask for.
// The real program, the fixture books on the transfer daemon stand-in's test
// server, the catalog stand-in on 9101 and the device's peers played by
// vesk-cli.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "DeviceLibrary.h"
#include "FetchwellOnDevice.h"
#include "TestSupport.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/LeftoverSweep.h"
#include "tmd/testing/TestHttpServer.h"

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::Content;
using fetchwelltest::DeviceLibrary;
using namespace std::chrono_literals;

using fetchwelltest::kService;

// The books requested at each start: copies of the small book, which end
// and are placed within a second of being asked for, and the book with the slow
// atlas, still receiving when the stop comes.
const char* const kQuickBooks[] = {"FWBOOKS01", "FWBOOKS02", "FWBOOKS03", "FWBOOKS04"};
const char* const kSlowBook = "FWBOOKB02";
// Books whose folders hold what a killed run left.
constexpr int kLeftBooks = 30;

void Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

class FetchwellStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.started()) << "no bus of the test's own";
        ASSERT_NO_FATAL_FAILURE(fetchwelltest::PrepareDevice());
        books_ = fetchwell::LeftoverSweep::DocumentsFolder();
        ASSERT_NO_FATAL_FAILURE(device_.Start());
    }

    void TearDown() override {
        if (device_.server) {
            device_.server->releaseHeld();
        }
        fs::remove_all(books_);
    }

    // A documents folder as a run killed while downloading and updating
    // leaves it: transfer files, half moved copies, kept earlier files and
    // half written metadata, beside the books they belong to.
    void PlantLeftovers() {
        fs::remove_all(books_);
        fs::create_directories(books_);
        for (int book = 0; book < kLeftBooks; ++book) {
            const std::string key = "FWBOOKL" + std::to_string(1000 + book);
            const std::string title = "Left " + std::to_string(book) + "_" + key;
            const std::string sdr = books_ + "/" + title + ".sdr";
            fs::create_directories(sdr + "/assets/attachables");
            Write(books_ + "/" + title + ".zvx", "placed book");
            Write(books_ + "/." + title + ".zvx.kept-Ab12Cd", "earlier book");
            Write(books_ + "/" + key + "-main.temp_content.partial", "half a book");
            Write(books_ + "/" + key + "-voucher.temp_content", "a voucher");
            Write(sdr + "/" + key + ".mf", "placed manifest");
            Write(sdr + "/." + key + ".mf.moving-Xy12Z9", "half a manifest");
            Write(sdr + "/AssetDownloadMetadata.meta.Qw12Er", "half the metadata");
            Write(sdr + "/assets/.map.png.kept-Zx98Yu", "earlier map");
            Write(sdr + "/assets/attachables/.notes.txt.moving-Pq34Rs", "half the notes");
        }
        // What a killed run left of the books asked for now, under the
        // names their new transfers take.
        for (const char* key : kQuickBooks) {
            Write(books_ + "/" + key + "-main.temp_content.partial", "half a book");
        }
        Write(books_ + "/" + std::string(kSlowBook) + "-main.temp_content.partial", "half a book");
    }

    // Asks for every book at once as soon as the service takes requests,
    // until each is taken or the stop was sent; `taken` runs once, when the
    // first is taken.
    void RequestBooks(const std::atomic<bool>& stopped, const std::function<void()>& taken) {
        std::vector<std::pair<std::string, std::string>> books;
        for (const char* key : kQuickBooks) {
            books.emplace_back(key, device_.Manifest(dir_, "A", {{"FWBOOKA01", key}}));
        }
        books.emplace_back(kSlowBook, device_.Manifest(dir_, "B"));
        bool first = true;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!books.empty() && !stopped.load() && std::chrono::steady_clock::now() < deadline) {
            std::vector<std::unique_ptr<ChildProcess>> requests;
            for (const auto& [key, manifest] : books) {
                requests.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
                    VESK_CLI, "hash", kService, "tododownload", "cdekey=" + key, "cdetype=EBOK",
                    "basepath=" + books_, "manifestpath=" + manifest, "topic=library", "id=todo-" + key,
                    "hash=h-1", "localdedupkey=dedup-1", "schedulereason=run", "customerid=customer-1",
                    "title=Book " + key}));
            }
            std::vector<std::pair<std::string, std::string>> refused;
            for (std::size_t i = 0; i < books.size(); ++i) {
                if (requests[i]->ReadLine(30s) != "status 0") {
                    refused.push_back(books[i]);
                } else if (first) {
                    first = false;
                    taken();
                }
                requests[i]->Wait(30s);
            }
            books.swap(refused);
        }
    }

    enum class From { Start, FirstRequest };

    // Starts the service on a documents folder with leftovers, asks for the
    // books, and sends SIGTERM `delay` after the start (once the program
    // takes care of the signal; before that only the loader has run) or
    // after its first request was taken. The stop ends the service with
    // status 0, no crash report and no sanitizer report, and frees the
    // guard.
    void StopAt(From from, std::chrono::milliseconds delay) {
        PlantLeftovers();
        const std::string log = dir_.file("fetchwell-" + std::to_string(++runs_) + ".log");
        ChildProcess::Options options;
        options.stderrFile = log;
        ChildProcess service({FETCHWELL}, options);
        ASSERT_TRUE(service.started());
        const pid_t pid = service.pid();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!TakesCareOfSigterm(pid)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Content(log);
            std::this_thread::sleep_for(200us);
        }
        std::atomic<bool> stopped{false};
        std::thread stopper;
        const auto stopLater = [&] {
            stopper = std::thread([pid, delay, &stopped] {
                std::this_thread::sleep_for(delay);
                kill(pid, SIGTERM);
                stopped = true;
            });
        };
        if (from == From::Start) {
            stopLater();
        }
        RequestBooks(stopped, from == From::FirstRequest ? std::function<void()>(stopLater) : [] {});
        if (!stopper.joinable()) {
            ADD_FAILURE() << "no request was taken\n" << fetchwelltest::LogTail(log);
            stopLater();
        }
        stopper.join();
        const int status = service.Wait(20s);
        const std::string output = Content(log);
        EXPECT_EQ(status, 0) << fetchwelltest::LogTail(log);
        for (const char* report : {"crashnote", "Sanitizer", "runtime error"}) {
            EXPECT_EQ(output.find(report), std::string::npos) << report << " in\n" << fetchwelltest::LogTail(log);
        }
        EXPECT_FALSE(fs::exists(devicepath::path("/var/run/Fetchwell.pid")));
        device_.server->releaseHeld();
    }

    // Whether the process holds SIGTERM pending or has a handler for it.
    static bool TakesCareOfSigterm(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        const unsigned long long bit = 1ULL << (SIGTERM - 1);
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0) {
                if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // First, so that it goes last, after every program on it.
    fetchwelltest::ProgramBus bus_;
    fetchwelltest::TempDir dir_;
    std::string books_;
    int runs_ = 0;
    DeviceLibrary utils_{"libtamselutils.so", TAMSELUTILS_LIBRARY};
    DeviceLibrary crash_{"libCrashnote.so", CRASHNOTE_LIBRARY};
    fetchwelltest::DevicePeers device_;
};

// While it loads its device libraries and takes its guard, sweeps and opens
// its bus service: delays doubling from the start, up to the requests.
TEST_F(FetchwellStopTest, ASigtermWhileItStartsUpEndsTheServiceCleanly) {
    for (const int delay : {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}) {
        SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " ms into the start-up");
        StopAt(From::Start, std::chrono::milliseconds(delay));
    }
}

// While the books' downloads start, transfer, are placed and reported:
// every 75 ms for a second and a half after the first request was taken.
TEST_F(FetchwellStopTest, ASigtermWhileDownloadsStartEndsTheServiceCleanly) {
    for (int delay = 0; delay <= 1500; delay += 75) {
        SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " ms after the first request");
        StopAt(From::FirstRequest, std::chrono::milliseconds(delay));
    }
}

}  // namespace
