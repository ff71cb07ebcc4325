// The transfer manager with the daemon stand-in's real download engine and
// its local test server: what a user of the library sees of a download.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <memory>
#include <random>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "fakehttp/ProgramRun.h"
#include "ftm/FileTransferManager.h"
#include "ftm/TransferServiceListenerManager.h"
#include "tmd/standin/Backend.h"
#include "tmd/testing/TestHttpServer.h"

namespace {

using namespace std::chrono_literals;
using ftmtest::Eventually;
using ftmtest::FileExists;
using ftmtest::ReadFile;
using ftmtest::RecordingListener;
using ftmtest::TempDir;
using ftmtest::WriteFile;

const bool kNoBus = (unsetenv("VESK_BUS_ADDRESS"), true);

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(12345);
    std::string bytes(size, '\0');
    for (auto& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

class IntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kNoBus);
        tmd::standin::useBackend(nullptr);
        WriteFile(served_.file("book.bin"), content_);
        server_ = std::make_unique<tmd::testing::TestHttpServer>(served_.path());
    }

    void TearDown() override { server_.reset(); }

    std::shared_ptr<ftm::FileTransferRequest> Request(const std::string& url, const std::string& path,
                                                      const std::shared_ptr<RecordingListener>& listener) {
        auto r = std::make_shared<ftm::FileTransferRequest>();
        r->SetUrl(url);
        r->SetPath(path);
        r->SetDedupKey(path);
        r->SetProgressInterval(50);
        r->SetAuthMethod(ftm::AUTH_METHOD_NONE);
        r->SetClientData({{"asin", "B00TEST"}});
        r->SetListener(listener);
        return r;
    }

    // The final status of the listener's transfer, once it is retired.
    std::shared_ptr<ftm::FileTransferStatus> Final(const std::shared_ptr<RecordingListener>& listener, int id) {
        EXPECT_TRUE(listener->WaitForFinal(30s)) << "no final report";
        EXPECT_TRUE(Eventually([&] { return !ftm::TransferServiceListenerManager::GetInstance()->HasListener(id); }))
            << "the transfer was not retired";
        for (const auto& r : listener->received()) {
            int code = r.status->GetFileTransferStatusCode();
            if (code == 8 || code == 9 || code == 0 || code == 1000) {
                return r.status;
            }
        }
        return std::make_shared<ftm::FileTransferStatus>();
    }

    TempDir served_;
    TempDir downloads_;
    const std::string content_ = RandomBytes(3 * 1024 * 1024 + 17);
    std::unique_ptr<tmd::testing::TestHttpServer> server_;
    ftm::FileTransferManager manager_;
};

TEST_F(IntegrationTest, DownloadReportsOnOtherThreadsAndEndsWithTheFileInPlace) {
    auto listener = std::make_shared<RecordingListener>();
    const std::string path = downloads_.file("book.bin");
    WriteFile(path, "stale");
    int id = 0;
    ASSERT_TRUE(manager_.RequestFileTransfer(Request(server_->url("/book.bin"), path, listener), id));
    auto final = Final(listener, id);

    EXPECT_EQ(final->GetFileTransferStatusCode(), 8);
    EXPECT_EQ(final->GetFileTransferResponseCode(), 200);
    EXPECT_EQ(final->GetTransferId(), id);
    EXPECT_EQ(final->GetBytesFileTransferred(), static_cast<long long>(content_.size()));
    EXPECT_EQ(final->GetClientData(), "{ \"asin\":\"B00TEST\"}");
    EXPECT_FALSE(final->GetFileTransferResponseHeaders().empty());
    EXPECT_EQ(ReadFile(path), content_);
    EXPECT_FALSE(FileExists(path + ".partial"));
    for (const auto& r : listener->received()) {
        EXPECT_NE(r.thread, std::this_thread::get_id());
        EXPECT_EQ(r.status->GetTransferId(), id);
    }
}

TEST_F(IntegrationTest, NotModifiedEndsWith304AndNoFile) {
    auto first = std::make_shared<RecordingListener>();
    int id = 0;
    ASSERT_TRUE(manager_.RequestFileTransfer(Request(server_->url("/book.bin"), downloads_.file("a"), first), id));
    auto done = Final(first, id);
    ASSERT_EQ(done->GetFileTransferStatusCode(), 8);
    std::string etag;
    for (const auto& header : done->GetFileTransferResponseHeaders()) {
        if (header.first == "ETag" || header.first == "etag") {
            etag = header.second;
        }
    }
    ASSERT_FALSE(etag.empty());

    auto second = std::make_shared<RecordingListener>();
    auto request = Request(server_->url("/book.bin"), downloads_.file("b"), second);
    request->SetHeaders({{"If-None-Match", etag}});
    ASSERT_TRUE(manager_.RequestFileTransfer(request, id));
    auto final = Final(second, id);
    EXPECT_EQ(final->GetFileTransferStatusCode(), 8);
    EXPECT_EQ(final->GetFileTransferResponseCode(), 304);
    EXPECT_FALSE(FileExists(downloads_.file("b")));
    EXPECT_FALSE(FileExists(downloads_.file("b.partial")));
}

TEST_F(IntegrationTest, NotFoundEndsWith9CodeAndBody) {
    auto listener = std::make_shared<RecordingListener>();
    const std::string path = downloads_.file("missing");
    int id = 0;
    ASSERT_TRUE(manager_.RequestFileTransfer(Request(server_->url("/status/404"), path, listener), id));
    auto final = Final(listener, id);
    EXPECT_EQ(final->GetFileTransferStatusCode(), 9);
    EXPECT_EQ(final->GetFileTransferResponseCode(), 404);
    EXPECT_FALSE(final->GetFileTransferResponseBody().empty());
    EXPECT_FALSE(FileExists(path));
}

TEST_F(IntegrationTest, CancelMidDownloadStopsTheReports) {
    auto listener = std::make_shared<RecordingListener>();
    const std::string path = downloads_.file("held");
    int id = 0;
    ASSERT_TRUE(manager_.RequestFileTransfer(Request(server_->url("/throttle/262144/book.bin"), path, listener), id));
    // Bytes flow slowly: the download is still running when cancelled.
    ASSERT_TRUE(Eventually([&] {
        for (const auto& r : listener->received()) {
            if (r.status->GetFileTransferStatusCode() == 2) return true;
        }
        return false;
    }, 30s)) << "no progress report";

    manager_.CancelFileTransferAndRemoveListeners({id});
    EXPECT_FALSE(ftm::TransferServiceListenerManager::GetInstance()->HasListener(id));
    // Reports whose delivery had already started end; then only the test
    // and the request hold the listener.
    ASSERT_TRUE(Eventually([&] { return listener.use_count() == 1; }));
    const std::size_t seen = listener->received().size();
    EXPECT_FALSE(FileExists(path + ".partial"));

    // A later download through the same daemon completes; the cancelled one
    // has said nothing more by then.
    auto marker = std::make_shared<RecordingListener>();
    int markerId = 0;
    ASSERT_TRUE(manager_.RequestFileTransfer(Request(server_->url("/book.bin"), downloads_.file("marker"), marker),
                                             markerId));
    EXPECT_EQ(Final(marker, markerId)->GetFileTransferStatusCode(), 8);
    EXPECT_EQ(listener->received().size(), seen);
    for (const auto& r : listener->received()) {
        int code = r.status->GetFileTransferStatusCode();
        EXPECT_TRUE(code == 1 || code == 2) << "a cancelled download reported " << code;
    }
    EXPECT_FALSE(FileExists(path));
}

// A second request to the path of a download in progress, under its dedup
// key or another, or spelt another way, is refused and leaves the body
// received so far alone: the first download then completes whole. Under the
// running dedup key but to another path, the daemon refuses the request, and
// what an earlier attempt left at that other path goes all the same.
TEST_F(IntegrationTest, ASecondRequestToARunningDownloadsPathLeavesItToCompleteWhole) {
    struct Case {
        const char* name;
        std::string path;  // under the download folder
        const char* dedupKey;
        bool samePath;
    };
    const Case cases[] = {
        {"same dedup key", "book.bin", "book", true},
        {"another dedup key", "book.bin", "other", true},
        {"the path spelt another way", "./book.bin", "other", true},
        {"same dedup key, another path", "other.bin", "book", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        const std::string path = downloads.file("book.bin");
        auto first = std::make_shared<RecordingListener>();
        auto request = Request(server_->url("/hold/book.bin"), path, first);
        request->SetDedupKey("book");
        server_->holdAgain();
        int id = 0;
        ASSERT_TRUE(manager_.RequestFileTransfer(request, id));
        // Half the body is in: the server holds the rest.
        ASSERT_TRUE(Eventually([&] {
            std::error_code error;
            return std::filesystem::file_size(path + ".partial", error) >= content_.size() / 2 && !error;
        }, 30s)) << "half the body did not arrive in " << path << ".partial";

        const std::string other = downloads.file(c.path);
        WriteFile(downloads.file("other.bin"), "stale");
        WriteFile(downloads.file("other.bin.partial"), "stale");
        auto second = std::make_shared<RecordingListener>();
        auto again = Request(server_->url("/book.bin"), other, second);
        again->SetDedupKey(c.dedupKey);
        int secondId = -5;
        EXPECT_FALSE(manager_.RequestFileTransfer(again, secondId));
        EXPECT_EQ(secondId, -5);
        ASSERT_EQ(second->received().size(), 1u);
        EXPECT_EQ(second->received()[0].status->GetFileTransferStatusCode(), 9);
        EXPECT_TRUE(FileExists(path + ".partial"));
        EXPECT_EQ(FileExists(downloads.file("other.bin")), c.samePath);
        EXPECT_EQ(FileExists(downloads.file("other.bin.partial")), c.samePath);

        server_->releaseHeld();
        auto final = Final(first, id);
        EXPECT_EQ(final->GetFileTransferStatusCode(), 8) << final->GetFileTransferResponseBody();
        EXPECT_TRUE(ReadFile(path) == content_) << "the download is not whole";
        EXPECT_FALSE(FileExists(path + ".partial"));
    }
}

}  // namespace

namespace {

// Runs a command line, returning its standard output and exit status.
std::pair<std::string, int> RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {"", -1};
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(IntegrationTest, DemoProgramDownloadsAndPrintsTheStatuses) {
    const std::string path = downloads_.file("demo.bin");
    auto ok = RunCommand(std::string("timeout 60 '") + FERRYLINK_DEMO + "' '" + server_->url("/book.bin") + "' '" + path +
                  "' 2>/dev/null");
    EXPECT_EQ(ok.second, 0) << ok.first;
    EXPECT_NE(ok.first.find("code 8 bytes " + std::to_string(content_.size())), std::string::npos) << ok.first;
    EXPECT_NE(ok.first.find("done: final code 8, response 200"), std::string::npos) << ok.first;
    EXPECT_EQ(ReadFile(path), content_);

    auto missing = RunCommand(std::string("timeout 60 '") + FERRYLINK_DEMO + "' '" + server_->url("/status/404") + "' '" +
                       downloads_.file("none") + "' 2>/dev/null");
    EXPECT_EQ(missing.second, 1) << missing.first;
    EXPECT_NE(missing.first.find("failed: final code 9, response 404"), std::string::npos) << missing.first;

    EXPECT_EQ(RunCommand(std::string("'") + FERRYLINK_DEMO + "' only-one-argument 2>/dev/null").second, 2);
    const auto help = RunCommand(std::string("'") + FERRYLINK_DEMO + "' --help 2>/dev/null");
    EXPECT_EQ(help.second, 0);
    EXPECT_EQ(help.first, "usage: ferrylink-demo URL PATH\n");
}

// Each wrong command line is named before the usage and refused before the
// transfer starts: the server sees no request and the path is not made.
TEST_F(IntegrationTest, DemoProgramNamesAWrongCommandLineAndFetchesNothing) {
    const std::string url = server_->url("/book.bin");
    const std::string path = downloads_.file("demo.bin");
    const std::string usage = "usage: ferrylink-demo URL PATH\n";
    const auto refused = [&](const std::string& why) { return "ferrylink-demo: " + why + "\n" + usage; };
    ExpectRuns(FERRYLINK_DEMO,
               {
                   {{}, 2, "", refused("no URL given")},
                   {{"--bogus"}, 2, "", refused("unknown option --bogus")},
                   {{"--bogus", path}, 2, "", refused("unknown option --bogus")},
                   {{url, path, "--bogus"}, 2, "", refused("unknown option --bogus")},
                   {{url}, 2, "", refused("no PATH given")},
                   {{"", path}, 2, "", refused("the URL is empty")},
                   {{url, ""}, 2, "", refused("the PATH is empty")},
                   {{url, path, "extra"}, 2, "", refused("unexpected word extra after PATH")},
               },
               downloads_.path(), 60000, [&](const ExpectedRun&) {
                   EXPECT_FALSE(FileExists(path));
                   EXPECT_TRUE(server_->requests().empty());
               });
}

}  // namespace
