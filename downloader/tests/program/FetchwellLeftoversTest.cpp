// What the service leaves on disk when it is killed, or when a download ends
// without placing its manifest, with the real program in the device's
// documents folder: the fixture books on the transfer daemon stand-in's test
// server, the catalog stand-in on 9101 and the device's peers played by
// vesk-cli.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DeviceLibrary.h"
#include "TestSupport.h"
#include "catalogd/FakeCatalogd.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/LeftoverSweep.h"
#include "tmd/testing/TestHttpServer.h"

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::DeviceLibrary;
using fetchwelltest::Content;
using namespace std::chrono_literals;

const char* const kService = "com.zentro.pagoracontentdownloadmanager";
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

class FetchwellLeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::string(devicepath::root()), "") << "needs a build with DEVICE_ROOT set";
        ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr) << "needs the device bus that scripts/test starts";
        for (const char* folder : {"/var/run", "/tmp", "/proc"}) {
            fs::create_directories(devicepath::path(folder));
        }
        unlink(devicepath::path("/var/run/Fetchwell.pid").c_str());
        fs::copy_file(kFixtures + "/session_token", devicepath::path("/tmp/session_token"),
                      fs::copy_options::overwrite_existing);
        Write(devicepath::path("/proc/usid"), "FIXTUREDEVICE0001\n");
        // The folder the service looks after at start.
        books_ = fetchwell::LeftoverSweep::DocumentsFolder();
        fs::remove_all(books_);
        fs::create_directories(books_);

        tmd::testing::TestHttpServer::Options served;
        served.root = kFixtures + "/content";
        server_ = std::make_unique<tmd::testing::TestHttpServer>(served);
        catalogd::FakeCatalogd::Options catalog;
        catalog.entriesFile = kFixtures + "/catalog.json";
        catalog.tokenFile = devicepath::path("/tmp/session_token");
        catalog.port = 9101;
        catalog_ = std::make_unique<catalogd::FakeCatalogd>(catalog);
        ASSERT_TRUE(catalog_->running());
        for (const char* peer : {"com.tamsel.todo", "com.tamsel.scanner", "com.tamsel.household"}) {
            peers_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{VESK_CLI, "own", peer}));
            ASSERT_EQ(peers_.back()->ReadLine(), "ready") << peer;
        }
        ChildProcess profile({VESK_CLI, "set", "com.tamsel.household", "activeProfile", "Reader-1"});
        ASSERT_EQ(profile.ReadLine(), "status 0");
        watch_ = std::make_unique<ChildProcess>(std::vector<std::string>{VESK_CLI, "watch", kService});
        ASSERT_EQ(watch_->ReadLine(), "ready");
        ASSERT_NO_FATAL_FAILURE(StartService());
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "the end of fetchwell's log:\n" << LogEnd();
        }
        if (server_) {
            server_->releaseHeld();
        }
        fetchwell_.reset();
        fs::remove_all(books_);
    }

    // Starts the program and waits until it announces itself.
    void StartService() {
        ChildProcess::Options options;
        options.stderrFile = dir_.file("fetchwell.log");
        fetchwell_ = std::make_unique<ChildProcess>(std::vector<std::string>{FETCHWELL}, options);
        const std::string started = std::string("event\t") + kService + "\tdownload_manager_started";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string line;
        while (line != started && std::chrono::steady_clock::now() < deadline) {
            line = watch_->ReadLine(20s);
        }
        ASSERT_EQ(line, started);
    }

    // A fresh manifest of `book` with the server's port, `from` replaced by
    // `to` in its addresses.
    std::string Manifest(const std::string& book, const std::string& from = "", const std::string& to = "") {
        std::string text = Content(kFixtures + "/manifests/" + book + ".mf.in");
        text = std::regex_replace(text, std::regex("@PORT@"), std::to_string(server_->port()));
        if (!from.empty()) {
            text = std::regex_replace(text, std::regex(from), to);
        }
        const std::string path = dir_.file(book + "-" + std::to_string(++manifests_) + ".mf");
        Write(path, text);
        return path;
    }

    std::string Request(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {VESK_CLI, "hash", kService});
        ChildProcess cli(keys);
        const std::string status = cli.ReadLine();
        cli.Wait();
        return status;
    }

    // Until the book's worker is gone: its last step after the clean-up.
    void WaitUntilInactive(const std::string& key) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            ChildProcess cli({VESK_CLI, "hash", kService, "active", "cdekey=" + key, "cdetype=EBOK"});
            cli.ReadLine();
            const std::string reply = cli.ReadLine();
            cli.Wait();
            if (reply == "hash\t0\tisDownloadActive=s:false") {
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << key << " still active: " << reply;
            std::this_thread::sleep_for(20ms);
        }
    }

    std::string LogEnd() {
        const std::string log = Content(dir_.file("fetchwell.log"));
        return log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
    }

    fetchwelltest::TempDir dir_;
    std::string books_;
    int manifests_ = 0;
    DeviceLibrary utils_{"libtamselutils.so", TAMSELUTILS_LIBRARY};
    DeviceLibrary crash_{"libCrashnote.so", CRASHNOTE_LIBRARY};
    std::unique_ptr<tmd::testing::TestHttpServer> server_;
    std::unique_ptr<catalogd::FakeCatalogd> catalog_;
    std::vector<std::unique_ptr<ChildProcess>> peers_;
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
                       "manifestpath=" + Manifest("B", "/B/book\\.zvx", "/hold/B/book.zvx")}),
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

}  // namespace
