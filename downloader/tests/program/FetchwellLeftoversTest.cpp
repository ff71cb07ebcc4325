// What the service leaves on disk when it is killed, when a download ends
// without placing its manifest or when many books end at once, with the real
// program in the device's documents folder: the fixture books on the transfer daemon stand-in's test
// server, the catalog stand-in on 9101 and the device's peers played by
// vesk-cli.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BusEvents.h"
#include "ChildProcess.h"
#include "FetchwellOnDevice.h"
#include "RootOnly.h"
#include "DeviceLibrary.h"
#include "TestSupport.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/LeftoverSweep.h"
#include "tmd/testing/TestHttpServer.h"

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::DeviceLibrary;
using fetchwelltest::Content;
using namespace std::chrono_literals;

using fetchwelltest::kService;
const std::string kFixtures = FETCHWELL_FIXTURES;

void Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Every path below `root`, relative to it.
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(entry.path().lexically_relative(root).string());
    }
    return paths;
}

// Holds every open of a file in one folder until it is answered, and kills
// `victim` instead of answering the first open by it of a name that starts
// with `prefix`: the victim dies inside that open, the file just made.
// Every other open is let through. Needs root, as scripts/test runs tests.
class KillAtOpen {
public:
    KillAtOpen(const std::string& folder, const std::string& prefix, pid_t victim) : prefix_(prefix), victim_(victim) {
        fan_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fan_ < 0 || fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                      folder.c_str()) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        thread_ = std::thread([this] { Answer(); });
    }
    ~KillAtOpen() { Stop(); }

    const std::string& error() const { return error_; }
    bool killed() const { return killed_.load(); }

    // Lets every open through from now on; closing the watch answers what
    // is still held.
    void Stop() {
        if (thread_.joinable()) {
            const char byte = 0;
            (void)!write(stop_[1], &byte, 1);
            thread_.join();
        }
        for (int* fd : {&fan_, &stop_[0], &stop_[1]}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }

private:
    void Answer() {
        for (;;) {
            pollfd fds[2] = {{fan_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
                return;
            }
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t n = read(fan_, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                char path[4096] = {};
                const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
                (void)!readlink(link.c_str(), path, sizeof path - 1);
                const std::string name = fs::path(path).filename().string();
                if (!killed_ && event->pid == victim_ && name.compare(0, prefix_.size(), prefix_) == 0) {
                    kill(victim_, SIGKILL);
                    killed_ = true;
                }
                fanotify_response response{event->fd, FAN_ALLOW};
                (void)!write(fan_, &response, sizeof response);
                close(event->fd);
            }
        }
    }

    const std::string prefix_;
    const pid_t victim_;
    int fan_ = -1;
    int stop_[2] = {-1, -1};
    std::string error_;
    std::atomic<bool> killed_{false};
    std::thread thread_;
};

class FetchwellLeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.started()) << "no bus of the test's own";
        ASSERT_NO_FATAL_FAILURE(fetchwelltest::PrepareDevice());
        // The folder the service looks after at start.
        books_ = fetchwell::LeftoverSweep::DocumentsFolder();
        fs::remove_all(books_);
        fs::create_directories(books_);

        ASSERT_NO_FATAL_FAILURE(device_.Start());
        watch_ = std::make_unique<ChildProcess>(std::vector<std::string>{VESK_CLI, "watch", kService});
        ASSERT_EQ(watch_->ReadLine(), "ready");
        ASSERT_NO_FATAL_FAILURE(StartService());
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "the end of fetchwell's log:\n" << LogEnd();
        }
        if (device_.server) {
            device_.server->releaseHeld();
        }
        fetchwell_.reset();
        fs::remove_all(books_);
    }

    // Starts the program and waits until it announces itself.
    void StartService() {
        ChildProcess::Options options;
        options.stderrFile = dir_.file("fetchwell.log");
        fetchwell_ = std::make_unique<ChildProcess>(std::vector<std::string>{FETCHWELL}, options);
        ASSERT_TRUE(fetchwelltest::WaitForStart(*watch_, *fetchwell_, dir_.file("fetchwell.log")));
    }

    // A fresh manifest of `book` with the server's port, each pattern
    // (first) replaced by its text (second).
    std::string Manifest(const std::string& book, const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        return device_.Manifest(dir_, book, edits);
    }

    std::string Request(std::vector<std::string> keys) { return fetchwelltest::RequestService(std::move(keys)); }

    // Until the book's worker is gone: its last step after the clean-up.
    void WaitUntilInactive(const std::string& key) { fetchwelltest::WaitUntilInactive(key, 60s); }

    std::string LogEnd() { return fetchwelltest::LogTail(dir_.file("fetchwell.log")); }

    // First, so that it goes last, after every program on it.
    fetchwelltest::ProgramBus bus_;
    fetchwelltest::TempDir dir_;
    std::string books_;
    DeviceLibrary utils_{"libtamselutils.so", TAMSELUTILS_LIBRARY};
    DeviceLibrary crash_{"libCrashnote.so", CRASHNOTE_LIBRARY};
    fetchwelltest::DevicePeers device_;
    std::unique_ptr<ChildProcess> watch_;
    std::unique_ptr<ChildProcess> fetchwell_;
};

// Killed while the main book is half received and other assets wait in
// their download files: the next start removes them, with the half copy a
// move across file systems leaves, and nothing else.
TEST_F(FetchwellLeftoversTest, AKilledServiceLeavesNoStrayFileAfterItsNextStart) {
    // A book placed earlier, with the half copy of its manifest that a kill
    // during a move across file systems leaves beside it.
    const std::string sdr = "Harbour Lights_FWBOOKA01.sdr";
    fs::create_directories(books_ + "/" + sdr);
    Write(books_ + "/" + sdr + "/FWBOOKA01.mf", "placed manifest");
    Write(books_ + "/" + sdr + "/.FWBOOKA01.mf.moving-Xy12Z9", "half a manifest");
    Write(books_ + "/Harbour Lights_FWBOOKA01.zvx", "placed book");
    Write(books_ + "/reader notes.txt", "not the service's");
    const std::set<std::string> kept = {sdr, sdr + "/FWBOOKA01.mf", "Harbour Lights_FWBOOKA01.zvx",
                                        "reader notes.txt"};

    ASSERT_EQ(Request({"download", "cdekey=FWBOOKB02", "cdetype=EBOK", "basepath=" + books_,
                       // The slow atlas sent at full speed: the transfer daemon
                       // runs two transfers at once, and the held book takes
                       // one, so a trickling atlas could keep the voucher
                       // waiting past the wait below.
                       "manifestpath=" + Manifest("B", {{"/B/book\\.zvx", "/hold/B/book.zvx"}, {"\\?rate=4096", ""}})}),
              "status 0");
    // The main book half received, the voucher whole in its download file.
    const std::string main = books_ + "/FWBOOKB02-main.temp_content.partial";
    const std::string voucher = books_ + "/FWBOOKB02-voucher.temp_content";
    ASSERT_TRUE(fetchwelltest::Eventually([&] {
        std::error_code error;
        return fs::file_size(main, error) > 0 && !error && fs::exists(voucher);
    })) << "no half-received book beside a received voucher; under the documents: "
        << ::testing::PrintToString(Tree(books_));
    fetchwell_->Signal(SIGKILL);
    fetchwell_->Wait();
    const std::set<std::string> killed = Tree(books_);
    EXPECT_EQ(killed.count("FWBOOKB02-main.temp_content.partial"), 1u);

    ASSERT_NO_FATAL_FAILURE(StartService());
    EXPECT_EQ(Tree(books_), kept);
    EXPECT_EQ(Content(books_ + "/" + sdr + "/FWBOOKA01.mf"), "placed manifest");
    const std::string log = Content(dir_.file("fetchwell.log"));
    for (const std::string& name : killed) {
        if (kept.count(name) == 0) {
            EXPECT_NE(log.find("removed what an earlier run left: " + books_ + "/" + name), std::string::npos)
                << name;
        }
    }
}

// A manifest that cannot be moved into the book's folder (here a folder
// stands in its way) is removed when the download ends: on the device it
// would take RAM for good.
TEST_F(FetchwellLeftoversTest, AManifestThatCouldNotBePlacedIsRemovedWhenTheDownloadEnds) {
    fs::create_directories(books_ + "/Harbour Lights_FWBOOKA01.sdr/FWBOOKA01.mf/in the way");
    const std::string manifest = Manifest("A");
    ASSERT_EQ(Request({"download", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + books_,
                       "manifestpath=" + manifest}),
              "status 0");
    WaitUntilInactive("FWBOOKA01");
    EXPECT_NE(Content(dir_.file("fetchwell.log")).find("Unable to move manifest asset to final location"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(manifest));
    EXPECT_TRUE(fs::exists(books_ + "/Harbour Lights_FWBOOKA01.sdr/FWBOOKA01.mf/in the way"));
}

// Killed while it rewrites a book's download metadata: the next start
// removes the half-written copy and leaves the book as it was.
TEST_F(FetchwellLeftoversTest, AKillDuringTheMetadataWriteLeavesNoCopyAfterTheNextStart) {
    const std::string sdr = books_ + "/Harbour Lights_FWBOOKA01.sdr";
    fs::create_directories(sdr);
    KillAtOpen gate(sdr, "AssetDownloadMetadata.meta.", fetchwell_->pid());
    if (gate.error() == std::strerror(EPERM)) {
        PAGORA_SKIP_UNLESS_ROOT("the kill at the open of a file is made through fanotify, which only root may use");
    }
    ASSERT_EQ(gate.error(), "");
    ASSERT_EQ(Request({"download", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + books_,
                       "manifestpath=" + Manifest("A")}),
              "status 0");
    EXPECT_EQ(fetchwell_->Wait(60s), 128 + SIGKILL) << "not killed in the metadata write";
    gate.Stop();
    ASSERT_TRUE(gate.killed());
    std::set<std::string> copies;
    for (const std::string& name : Tree(sdr)) {
        if (name.compare(0, std::strlen("AssetDownloadMetadata.meta"), "AssetDownloadMetadata.meta") == 0) {
            copies.insert(name);
        }
    }
    ASSERT_EQ(copies.size(), 1u) << "the kill left no copy: " << ::testing::PrintToString(Tree(sdr));
    EXPECT_NE(*copies.begin(), "AssetDownloadMetadata.meta");
    const std::set<std::string> placed = Tree(books_);

    ASSERT_NO_FATAL_FAILURE(StartService());
    std::set<std::string> expected = placed;
    expected.erase("Harbour Lights_FWBOOKA01.sdr/" + *copies.begin());
    EXPECT_EQ(Tree(books_), expected);
}

// Twenty books requested at once, twice over (the second time with the
// books in place, so that each request looks its annotation's place up to
// ask whether it changed): each ends done with its annotation under the
// household's profile, and nothing is left behind.
TEST_F(FetchwellLeftoversTest, TwentyBooksAtOnceEachPlaceTheirAnnotation) {
    const int books = 20;
    const auto key = [](int book) { return "FWBOOKM" + std::string(book < 10 ? "0" : "") + std::to_string(book); };
    const std::string notes = Content(kFixtures + "/content/A/notes.txt");
    for (int round = 1; round <= 2; ++round) {
        std::vector<std::unique_ptr<ChildProcess>> requests;
        for (int book = 1; book <= books; ++book) {
            requests.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
                VESK_CLI, "hash", kService, "tododownload", "cdekey=" + key(book), "cdetype=EBOK",
                "basepath=" + books_, "topic=library", "id=todo-" + std::to_string(round) + "-" + key(book),
                "hash=h-1", "localdedupkey=dedup-1", "schedulereason=run", "customerid=customer-1",
                "title=Book " + key(book), "manifestpath=" + Manifest("A", {{"FWBOOKA01", key(book)}})}));
        }
        for (int book = 1; book <= books; ++book) {
            ASSERT_EQ(requests[book - 1]->ReadLine(20s), "status 0") << key(book);
        }
        // Each book's final status.
        std::map<std::string, std::string> ends;
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (ends.size() < static_cast<std::size_t>(books) && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> params = fetchwelltest::EventParams(watch_->ReadLine(20s));
            if (params.size() == 9 && params[7] == "1") {
                ends[params[0]] = fetchwelltest::Item(params[2], "contentStatus");
            }
        }
        for (int book = 1; book <= books; ++book) {
            EXPECT_EQ(ends[key(book)], "8") << key(book) << " in round " << round;
        }
        for (int book = 1; book <= books; ++book) {
            WaitUntilInactive(key(book));
        }
        for (int book = 1; book <= books; ++book) {
            const std::string sdr = books_ + "/Book " + key(book) + "_" + key(book) + ".sdr";
            // MD5 of "Reader-1", the household's profile.
            EXPECT_EQ(Content(sdr + "/e86146295402fea9c1a893377c74b643.txt"), notes) << key(book);
        }
        for (const std::string& path : Tree(books_)) {
            EXPECT_EQ(path.find(".temp_content"), std::string::npos) << path << " left in round " << round;
        }
    }
    const std::string log = Content(dir_.file("fetchwell.log"));
    for (const char* failure : {"Failed to get user profile", "error in getting vesk handler",
                                "error in reading activeProfile", "Cannot tell where the asset lies"}) {
        EXPECT_EQ(log.find(failure), std::string::npos) << failure;
    }
}

}  // namespace
