// The transfer manager against the daemon stand-in's scripted backend: what
// it hands the daemon, and what it does with each report.
#include <gtest/gtest.h>

#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numeric>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HeaderTable.h"
#include "ReportQueue.h"
#include "TestSupport.h"
#include "ftm/FileTransferManager.h"
#include "ftm/TransferServiceListenerManager.h"
#include "tmd/standin/ScriptedBackend.h"

namespace {

using namespace std::chrono_literals;
using ftm::FileTransferManager;
using ftm::FileTransferRequest;
using ftm::FileTransferStatus;
using ftmtest::Eventually;
using ftmtest::FileExists;
using ftmtest::LogCapture;
using ftmtest::RecordingListener;
using ftmtest::TempDir;
using ftmtest::WriteFile;
using tmd::standin::ScriptedBackend;
using Map = std::map<std::string, std::string>;

const char* const kBusName = "com.tamsel.ContentDownloadManagerApplication";

// Unit tests run in parallel: none of them may take the client's name on a
// shared bus. The daemon client works without a handle.
const bool kNoBus = (unsetenv("VESK_BUS_ADDRESS"), true);

ftm::TransferServiceListenerManager* Listeners() { return ftm::TransferServiceListenerManager::GetInstance(); }

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kNoBus);
        backend_ = MakeBackend();
        tmd::standin::useBackend(backend_);
        listener_ = std::make_shared<RecordingListener>();
        auto backend = backend_;
        listener_->probe = [backend] { return backend->obliterates().size(); };
    }

    void TearDown() override {
        // Every delivery thread this test started has ended once no one but
        // the test holds the listener.
        EXPECT_TRUE(Eventually([&] { return listener_.use_count() == 1 + static_cast<long>(requests_.size()); }))
            << "a delivery thread or an adapter still holds the listener";
        tmd::standin::useBackend(nullptr);
    }

    virtual std::shared_ptr<ScriptedBackend> MakeBackend() { return std::make_shared<ScriptedBackend>(); }

    // A path of its own unless given: a request to the path of a transfer
    // still running is refused.
    std::shared_ptr<FileTransferRequest> Request(const std::string& path = "") {
        auto r = std::make_shared<FileTransferRequest>();
        r->SetUrl("http://127.0.0.1:1/asset");
        r->SetPath(path.empty() ? "/nonexistent/ferrylink/file-" + std::to_string(requests_.size()) : path);
        r->SetDedupKey("asset-1");
        r->SetProgressInterval(200);
        r->SetListener(listener_);
        requests_.push_back(r);
        return r;
    }

    // Enqueues a valid request and returns its id.
    int Enqueue() {
        int id = -1;
        EXPECT_TRUE(manager_.RequestFileTransfer(Request(), id));
        return id;
    }

    static tmd::TransferStatusFields Report(int id, int code) {
        tmd::TransferStatusFields f;
        f.transferId = id;
        f.statusCode = code;
        return f;
    }

    // The listener's reference count while an adapter holds it and no
    // delivery runs: the test's, each request's and the adapter's.
    long Registered() const { return 2 + static_cast<long>(requests_.size()); }

    std::shared_ptr<ScriptedBackend> backend_;
    std::shared_ptr<RecordingListener> listener_;
    std::vector<std::shared_ptr<FileTransferRequest>> requests_;
    FileTransferManager manager_;
};

TEST(CheckFileTransferRequest, RefusesMissingFieldsAndNonPositiveInterval) {
    struct Case {
        const char* name;
        std::string url, path, dedupKey;
        int interval;
        bool valid;
    };
    const Case cases[] = {
        {"complete", "http://h/a", "/p", "k", 200, true},
        {"interval 1", "http://h/a", "/p", "k", 1, true},
        {"empty url", "", "/p", "k", 200, false},
        {"empty path", "http://h/a", "", "k", 200, false},
        {"empty dedup key", "http://h/a", "/p", "", 200, false},
        {"interval 0", "http://h/a", "/p", "k", 0, false},
        {"negative interval", "http://h/a", "/p", "k", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto r = std::make_shared<FileTransferRequest>();
        r->SetUrl(c.url);
        r->SetPath(c.path);
        r->SetDedupKey(c.dedupKey);
        r->SetProgressInterval(c.interval);
        EXPECT_EQ(ftm::CheckFileTransferRequest(r), c.valid);
        EXPECT_EQ(log.count("Unable to enqueue Asset download because of wrong params", "FILETRANSFERMANAGER"),
                  c.valid ? 0u : 1u);
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.severity, "ERROR");
            EXPECT_EQ(line.level, 10);
        }
    }
    EXPECT_FALSE(ftm::CheckFileTransferRequest(nullptr));
}

TEST(ConvertMapToString, WritesTheObjectText) {
    const std::pair<Map, std::string> cases[] = {
        {{}, "{}"},
        {{{"a", "1"}}, "{ \"a\":\"1\"}"},
        {{{"b", "2"}, {"a", "1"}}, "{ \"a\":\"1\",  \"b\":\"2\"}"},
        {{{"ignoreDisplayStatus", "1"}}, "{ \"ignoreDisplayStatus\":1}"},
        {{{"a", "1"}, {"isClientTransferStatus", "true"}}, "{ \"a\":\"1\",  \"isClientTransferStatus\":true}"},
        {{{"ignoreTransferStatus", "false"}, {"processClientOnProgressEvent", "0"}},
         "{ \"ignoreTransferStatus\":false,  \"processClientOnProgressEvent\":0}"},
        {{{"asin", ""}}, "{ \"asin\":\"\"}"},
        // Key order is byte order: capitals first.
        {{{"b", "x"}, {"B", "y"}}, "{ \"B\":\"y\",  \"b\":\"x\"}"},
        {{{"title", "caf\xC3\xA9 / 1"}}, "{ \"title\":\"caf\xC3\xA9 / 1\"}"},
        // Escaping: keys and quoted values, JSON style.
        {{{"q", "say \"hi\""}}, "{ \"q\":\"say \\\"hi\\\"\"}"},
        {{{"path", "C:\\dir"}}, "{ \"path\":\"C:\\\\dir\"}"},
        {{{"k\"ey", "v"}}, "{ \"k\\\"ey\":\"v\"}"},
        {{{"lines", "a\nb\tc\rd"}}, "{ \"lines\":\"a\\nb\\tc\\rd\"}"},
        {{{"ctl", std::string("\x01\x1f\b\f", 4)}}, "{ \"ctl\":\"\\u0001\\u001f\\b\\f\"}"},
        {{{"nul", std::string("a\0b", 3)}}, "{ \"nul\":\"a\\u0000b\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ftm::ConvertMapToString(c.first), c.second);
    }
}

TEST(CopyHeaderTable, FirstValueOfAnEqualNameWins) {
    EXPECT_TRUE(ftm::CopyHeaderTable(nullptr).empty());

    // A table keyed by address can hold one name twice, as a daemon's own
    // table type might; the walk sees one of them first.
    static const char etag1[] = "ETag";
    static const char etag2[] = "ETag";
    GHashTable* table = g_hash_table_new(g_direct_hash, g_direct_equal);
    g_hash_table_insert(table, const_cast<char*>(etag1), const_cast<char*>("\"one\""));
    g_hash_table_insert(table, const_cast<char*>(etag2), const_cast<char*>("\"two\""));
    g_hash_table_insert(table, const_cast<char*>("Content-Type"), const_cast<char*>("text/plain"));
    std::string first;
    g_hash_table_foreach(
        table,
        [](gpointer key, gpointer value, gpointer out) {
            auto* firstValue = static_cast<std::string*>(out);
            if (firstValue->empty() && std::string(static_cast<char*>(key)) == "ETag") {
                *firstValue = static_cast<char*>(value);
            }
        },
        &first);
    EXPECT_EQ(ftm::CopyHeaderTable(table), (Map{{"ETag", first}, {"Content-Type", "text/plain"}}));
    g_hash_table_unref(table);
}

TEST_F(ManagerTest, EnqueueHandsTheDaemonEveryField) {
    auto r = Request();
    r->SetUrl("https://127.0.0.1:8443/book.bin?x=1");
    r->SetPath("/nonexistent/ferrylink/book.bin");
    r->SetDedupKey("B00X:MAIN");
    r->SetGroup("group-7");
    r->SetPriority(-3);
    r->SetProgressInterval(250);
    r->SetHeaders({{"Authorization", "token abc"}, {"x-pn-appID", "reader"}});
    r->SetClientData({{"asin", "B00X"}, {"ignoreDisplayStatus", "1"}});
    r->SetAuthMethod(ftm::AUTH_METHOD_TOKEN);
    r->SetRequestType(ftm::FILE_TRANSFER_REQUEST_DOWNLOAD);
    backend_->setNextTransferId(41);

    int id = -1;
    ASSERT_TRUE(manager_.RequestFileTransfer(r, id));
    EXPECT_EQ(id, 41);
    EXPECT_TRUE(Listeners()->HasListener(41));
    EXPECT_EQ(listener_.use_count(), Registered());

    auto calls = backend_->enqueues();
    ASSERT_EQ(calls.size(), 1u);
    const auto& d = calls[0].desc;
    EXPECT_EQ(d.url(), "https://127.0.0.1:8443/book.bin?x=1");
    EXPECT_EQ(d.authMethod(), "tokenAuth");
    EXPECT_EQ(d.method(), "GET");
    EXPECT_EQ(d.path(), "/nonexistent/ferrylink/book.bin");
    EXPECT_FALSE(d.reserved5().has_value());
    EXPECT_EQ(d.priority(), -3);
    EXPECT_EQ(d.group(), "group-7");
    EXPECT_EQ(d.headers(), (Map{{"Authorization", "token abc"}, {"x-pn-appID", "reader"}}));
    EXPECT_EQ(d.serviceName(), kBusName);
    EXPECT_FALSE(d.reserved10().has_value());
    EXPECT_EQ(d.dedupKey(), "B00X:MAIN");
    EXPECT_EQ(d.clientData(), "{ \"asin\":\"B00X\",  \"ignoreDisplayStatus\":1}");
    EXPECT_FALSE(d.reserved13().has_value());
    EXPECT_EQ(d.progressInterval(), 250);
    EXPECT_EQ(d.authMethodNumber(), 0);
    EXPECT_EQ(d.requestType(), "request_download");
    EXPECT_NE(d.listener(), nullptr);
    EXPECT_TRUE(d.reserved18());

    manager_.CancelFileTransferAndRemoveListeners({41});
    EXPECT_FALSE(Listeners()->HasListener(41));
}

TEST_F(ManagerTest, EnqueueWithoutAuthenticationSendsTheEmptyName) {
    auto r = Request();
    r->SetAuthMethod(ftm::AUTH_METHOD_NONE);
    r->SetRequestType(ftm::FILE_TRANSFER_REQUEST_UPLOAD);
    int id = -1;
    ASSERT_TRUE(manager_.RequestFileTransfer(r, id));
    auto d = backend_->enqueues().at(0).desc;
    EXPECT_EQ(d.authMethod(), "");
    EXPECT_EQ(d.authMethodNumber(), 1);
    EXPECT_EQ(d.requestType(), "request_upload");
    EXPECT_EQ(d.headers(), Map{});
    EXPECT_EQ(d.clientData(), "{}");
    manager_.CancelFileTransferAndRemoveListeners({id});
}

TEST_F(ManagerTest, RefusedEnqueueDeletesStaleFilesAndReportsOneFailure) {
    TempDir dir;
    const std::string path = dir.file("book.bin");
    WriteFile(path, "old");
    WriteFile(path + ".partial", "half");
    auto r = Request(path);
    r->SetClientData({{"asin", "B1"}, {"isClientTransferStatus", "true"}});
    backend_->acceptEnqueues(false);
    LogCapture log;

    int id = 1234;
    EXPECT_FALSE(manager_.RequestFileTransfer(r, id));
    EXPECT_EQ(id, 1234);
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(path + ".partial"));
    EXPECT_EQ(log.count("Unable to enqueue Asset download ", "FILETRANSFERMANAGER"), 1u);
    ASSERT_EQ(backend_->enqueues().size(), 1u);

    auto got = listener_->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
    const auto& s = *got[0].status;
    EXPECT_EQ(s.GetFileTransferStatusCode(), 9);
    EXPECT_EQ(s.GetErrorMessage(), "Unable to enqueue download");
    EXPECT_EQ(s.GetClientData(), "{ \"asin\":\"B1\",  \"isClientTransferStatus\":true}");
    EXPECT_EQ(s.GetBytesFileTransferred(), 0);
    EXPECT_EQ(s.GetTotalLength(), 0);
    EXPECT_EQ(s.GetOverallFileTransferRate(), 0);
    EXPECT_EQ(s.GetCurrentFileTransferRate(), 0);
    // Its adapter is gone: only the test and the request hold the listener.
    EXPECT_EQ(listener_.use_count(), 2);
    EXPECT_TRUE(backend_->obliterates().empty());
}

// A second request whose files meet those of a transfer still running (the
// same path under either dedup key, the path spelt another way, the running
// one's ".partial") is refused before it touches anything: the daemon is not
// asked, the work in progress stays, and the listener hears one refusal.
// However the transfer then ends, its path is free for the same request,
// also when the listener makes it inside the final report (whichever final
// code), before the transfer is retired.
TEST_F(ManagerTest, ARequestToARunningTransfersFilesIsRefusedUntilItEnds) {
    enum class End { Completed, Failed, CancelledAndRetired, CancelledKeepingTheAdapter, AskedInTheFinalReport };
    struct Case {
        const char* name;
        std::string path;  // under the row's folder
        const char* dedupKey;
        End end;
        int finalCode;  // for AskedInTheFinalReport, else -1
    };
    const Case cases[] = {
        {"same dedup key", "book.bin", "asset-1", End::Completed, -1},
        {"another dedup key", "book.bin", "asset-2", End::CancelledAndRetired, -1},
        {"the path spelt another way", "sub/../book.bin", "asset-2", End::CancelledKeepingTheAdapter, -1},
        {"the running one's .partial", "book.bin.partial", "asset-2", End::Failed, -1},
        {"asked again in the final report 0", "book.bin", "asset-1", End::AskedInTheFinalReport, 0},
        {"asked again in the final report 8", "book.bin", "asset-1", End::AskedInTheFinalReport, 8},
        {"asked again in the final report 9", "book.bin", "asset-1", End::AskedInTheFinalReport, 9},
        {"asked again in the final report 1000", "book.bin", "asset-1", End::AskedInTheFinalReport, 1000},
    };
    std::size_t obliterated = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
        const std::string path = dir.file("book.bin");
        int id = -1;
        ASSERT_TRUE(manager_.RequestFileTransfer(Request(path), id));
        WriteFile(path + ".partial", "half");  // as the daemon writes it

        const std::size_t enqueued = backend_->enqueues().size();
        const std::size_t heard = listener_->received().size();
        const std::string second = dir.file(c.path);
        auto again = Request(second);
        again->SetDedupKey(c.dedupKey);
        LogCapture log;
        int secondId = 77;
        EXPECT_FALSE(manager_.RequestFileTransfer(again, secondId));
        EXPECT_EQ(secondId, 77);
        EXPECT_EQ(backend_->enqueues().size(), enqueued) << "the daemon was asked";
        EXPECT_EQ(ftmtest::ReadFile(path + ".partial"), "half");
        EXPECT_TRUE(log.has("Unable to enqueue Asset download to " + second + ": transfer " + std::to_string(id) +
                            " is writing it"));
        auto got = listener_->received();
        ASSERT_EQ(got.size(), heard + 1);
        EXPECT_EQ(got.back().thread, std::this_thread::get_id());
        EXPECT_EQ(got.back().status->GetFileTransferStatusCode(), 9);
        EXPECT_EQ(got.back().status->GetErrorMessage(), "Unable to enqueue download");
        EXPECT_TRUE(Eventually([&] { return listener_.use_count() == Registered(); }))
            << "the refused request's adapter stayed";

        switch (c.end) {
            case End::Completed:
            case End::Failed:
                ASSERT_TRUE(backend_->report(id, Report(id, c.end == End::Completed ? 8 : 9)));
                ASSERT_TRUE(backend_->waitForObliterates(++obliterated, 10s));
                break;
            case End::CancelledAndRetired:
                manager_.CancelFileTransferAndRemoveListeners({id});
                ++obliterated;
                break;
            case End::CancelledKeepingTheAdapter:
                manager_.CancelFileTransfer({id});
                ++obliterated;
                break;
            case End::AskedInTheFinalReport: {
                // Once, on the delivery of the final report: the refusal a
                // second request would hear comes on the same thread.
                std::atomic<bool> armed{true};
                std::atomic<int> accepted{-1};
                const auto probe = listener_->probe;
                listener_->probe = [&, probe] {
                    if (armed.exchange(false)) {
                        accepted = manager_.RequestFileTransfer(again, secondId) ? 1 : 0;
                    }
                    return probe();
                };
                // The daemon's call goes on only once the report has been
                // delivered: the listener asks before anything that call
                // does after posting it, as a fast delivery thread would.
                // The call has returned before the row's state goes.
                struct AfterPost {
                    AfterPost(ScriptedBackend& backend, std::function<void()> hook) : backend(backend) {
                        ftm::ReportQueue::Instance().SetAfterPost(std::move(hook));
                    }
                    ~AfterPost() {
                        ftm::ReportQueue::Instance().SetAfterPost(nullptr);
                        EXPECT_TRUE(backend.waitForReports(10s));
                    }
                    ScriptedBackend& backend;
                } delivered(*backend_, [&] { Eventually([&] { return accepted.load() != -1; }); });
                ASSERT_TRUE(backend_->report(id, Report(id, c.finalCode)));
                ASSERT_TRUE(backend_->waitForObliterates(++obliterated, 10s));
                listener_->probe = probe;
                EXPECT_EQ(accepted.load(), 1) << "refused inside the final report";
                break;
            }
        }
        // What the ended transfer left is stale now, and goes.
        if (c.end != End::AskedInTheFinalReport) {
            ASSERT_TRUE(manager_.RequestFileTransfer(again, secondId));
        }
        EXPECT_FALSE(FileExists(path + ".partial"));
        manager_.CancelFileTransferAndRemoveListeners({id, secondId});
        obliterated += 2;
    }
}

TEST_F(ManagerTest, InvalidRequestDeletesNothingAndCallsNoOne) {
    TempDir dir;
    const std::string path = dir.file("book.bin");
    WriteFile(path, "old");
    WriteFile(path + ".partial", "half");
    auto r = Request(path);
    r->SetProgressInterval(0);
    int id = 7;
    EXPECT_FALSE(manager_.RequestFileTransfer(r, id));
    r->SetProgressInterval(200);
    r->SetDedupKey("");
    EXPECT_FALSE(manager_.RequestFileTransfer(r, id));
    EXPECT_FALSE(manager_.ModifyFileTransfer(3, r));
    EXPECT_EQ(id, 7);
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(FileExists(path + ".partial"));
    EXPECT_TRUE(listener_->received().empty());
    EXPECT_TRUE(backend_->enqueues().empty());
    EXPECT_TRUE(backend_->modifies().empty());
}

TEST_F(ManagerTest, StaleFileDeletionLeavesAFolderAloneAndIsNotHeldUpByAFifo) {
    TempDir dir;
    const std::string path = dir.file("book.bin");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    WriteFile(path + "/inside", "x");
    ASSERT_EQ(::mkfifo((path + ".partial").c_str(), 0600), 0);
    int id = -1;
    ASSERT_TRUE(manager_.RequestFileTransfer(Request(path), id));
    EXPECT_TRUE(FileExists(path + "/inside"));
    EXPECT_FALSE(FileExists(path + ".partial"));
    manager_.CancelFileTransferAndRemoveListeners({id});
}

TEST_F(ManagerTest, UnknownAuthenticationMethodThrowsAfterDeletingAndLeaksNoAdapter) {
    TempDir dir;
    const std::string path = dir.file("book.bin");
    WriteFile(path, "old");
    auto r = Request(path);
    r->SetAuthMethod(static_cast<ftm::AuthMethodEnum>(7));
    int id = 5;
    try {
        manager_.RequestFileTransfer(r, id);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
    EXPECT_EQ(id, 5);
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(backend_->enqueues().empty());
    EXPECT_TRUE(listener_->received().empty());
    EXPECT_EQ(listener_.use_count(), 2);
}

TEST_F(ManagerTest, ModifySendsTheRequestsCurrentSettings) {
    int id = Enqueue();
    auto r = requests_.back();
    r->SetPriority(9);
    r->SetGroup("later");
    r->SetProgressInterval(1000);
    r->SetClientData({{"k", "v"}});
    EXPECT_TRUE(manager_.ModifyFileTransfer(id, r));
    backend_->setModifyAnswer(false);
    LogCapture log;
    EXPECT_FALSE(manager_.ModifyFileTransfer(id, r));
    EXPECT_TRUE(log.lines().empty());

    auto calls = backend_->modifies();
    ASSERT_EQ(calls.size(), 2u);
    const auto& d = calls[0].desc;
    EXPECT_EQ(d.transferId(), id);
    EXPECT_EQ(d.priority(), 9);
    EXPECT_EQ(d.group(), "later");
    EXPECT_EQ(d.serviceName(), kBusName);
    EXPECT_FALSE(d.reserved5().has_value());
    EXPECT_EQ(d.clientData(), "{ \"k\":\"v\"}");
    EXPECT_EQ(d.progressInterval(), 1000);
    manager_.CancelFileTransferAndRemoveListeners({id});
}

TEST_F(ManagerTest, IntermediateCodesAreDeliveredAndKeepTheTransfer) {
    std::size_t cancelled = 0;
    for (int code : {304, 2, 1, -1}) {
        SCOPED_TRACE(code);
        int id = Enqueue();
        std::size_t before = listener_->received().size();
        ASSERT_TRUE(backend_->report(id, Report(id, code)));
        ASSERT_TRUE(listener_->WaitFor(before + 1));
        // Once the delivery thread has let go of the listener it has done all
        // it will do with this report.
        ASSERT_TRUE(Eventually([&] { return listener_.use_count() == Registered(); }));
        EXPECT_TRUE(Listeners()->HasListener(id));
        EXPECT_EQ(listener_->received().back().status->GetFileTransferStatusCode(), code);
        EXPECT_NE(listener_->received().back().thread, std::this_thread::get_id());
        EXPECT_EQ(backend_->obliterates().size(), cancelled) << "an intermediate report retired the transfer";
        manager_.CancelFileTransferAndRemoveListeners({id});
        ++cancelled;
    }
}

TEST_F(ManagerTest, FinalCodesAreDeliveredThenRetireTheTransfer) {
    const std::pair<int, bool> cases[] = {{0, false}, {8, false}, {9, false}, {1000, true}};
    int next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        int id = Enqueue();
        ASSERT_TRUE(backend_->report(id, Report(id, c.first)));
        ASSERT_TRUE(backend_->waitForObliterates(next + 1, 10s));
        auto got = listener_->received();
        ASSERT_EQ(got.size(), static_cast<std::size_t>(next + 1));
        EXPECT_EQ(got.back().status->GetFileTransferStatusCode(), c.first);
        EXPECT_EQ(got.back().seenBefore, static_cast<std::size_t>(next)) << "delivered after the obliterate";
        auto o = backend_->obliterates().at(next);
        EXPECT_EQ(o.transferId, id);
        EXPECT_EQ(o.removePartial, c.second);
        ASSERT_TRUE(Eventually([&] { return !Listeners()->HasListener(id); }));
        ++next;
    }
}

TEST_F(ManagerTest, NullAndForeignReportsAreLoggedAndDropped) {
    int id = Enqueue();
    LogCapture log;
    ASSERT_TRUE(backend_->reportNull(id));
    ASSERT_TRUE(backend_->reportForeign(id));
    ASSERT_TRUE(backend_->report(id, Report(id, 2)));  // a later marker
    ASSERT_TRUE(listener_->WaitFor(1));
    ASSERT_TRUE(backend_->waitForReports(10s));
    EXPECT_EQ(log.count("Transfer stattus is null", "TMD_TRANSFER_LISTENER"), 2u);
    auto got = listener_->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status->GetFileTransferStatusCode(), 2);
    EXPECT_TRUE(Listeners()->HasListener(id));
    manager_.CancelFileTransferAndRemoveListeners({id});
}

TEST_F(ManagerTest, ReportsAreConvertedFieldByField) {
    int id = Enqueue();
    tmd::TransferStatusFields full = Report(id, 2);
    full.errorCode = 0x1FE;
    full.deferredCode = 0x103;
    full.responseBody = std::string("partial body");
    full.responseCode = 206;
    full.headers = Map{{"ETag", "\"v1\""}, {"Content-Length", "10"}};
    full.bytesTransferred = -5;
    full.totalLength = 2147483647;
    full.overallTransferRate = -2147483647 - 1;
    full.currentTransferRate = 300;
    full.clientData = std::string("{ \"asin\":\"B\"}");
    full.numServerFailure = 3;
    full.errorServerName = std::string("127.0.0.1");
    full.deleteReason = std::string("expired");
    ASSERT_TRUE(backend_->report(id, full));
    ASSERT_TRUE(backend_->report(id, Report(id, 2)));  // no texts, no headers
    ASSERT_TRUE(listener_->WaitFor(2));

    auto got = listener_->received();
    // Deliveries may overlap; tell them apart by their response code.
    auto& a = *(got[0].status->GetFileTransferResponseCode() == 206 ? got[0] : got[1]).status;
    auto& b = *(got[0].status->GetFileTransferResponseCode() == 206 ? got[1] : got[0]).status;
    EXPECT_EQ(a.GetTransferId(), id);
    EXPECT_EQ(a.GetFileTransferStatusCode(), 2);
    EXPECT_EQ(a.GetFileTransferErrorCode(), 0xFE);
    EXPECT_EQ(a.GetFileTransferDeferredCode(), 0x03);
    EXPECT_EQ(a.GetFileTransferResponseBody(), "partial body");
    EXPECT_EQ(a.GetFileTransferResponseCode(), 206);
    EXPECT_EQ(a.GetFileTransferResponseHeaders(), (Map{{"ETag", "\"v1\""}, {"Content-Length", "10"}}));
    EXPECT_EQ(a.GetBytesFileTransferred(), -5);
    EXPECT_EQ(a.GetTotalLength(), 2147483647LL);
    EXPECT_EQ(a.GetOverallFileTransferRate(), -2147483648LL);
    EXPECT_EQ(a.GetCurrentFileTransferRate(), 300);
    EXPECT_EQ(a.GetClientData(), "{ \"asin\":\"B\"}");
    EXPECT_EQ(a.GetNumberOfServerFailures(), 3);
    EXPECT_EQ(a.GetErrorServerName(), "127.0.0.1");
    EXPECT_EQ(a.GetDeleteReason(), "expired");
    EXPECT_EQ(a.GetErrorMessage(), "");

    EXPECT_EQ(b.GetFileTransferResponseCode(), 0);
    EXPECT_TRUE(b.GetFileTransferResponseHeaders().empty());
    EXPECT_EQ(b.GetFileTransferResponseBody(), "");
    EXPECT_EQ(b.GetClientData(), "");
    EXPECT_EQ(b.GetErrorServerName(), "");
    EXPECT_EQ(b.GetDeleteReason(), "");
    manager_.CancelFileTransferAndRemoveListeners({id});
}

TEST_F(ManagerTest, RefusedObliterateIsLoggedAndTheOtherIdsStillHandled) {
    int first = Enqueue();
    int second = Enqueue();
    backend_->setObliterateAnswer(false);
    LogCapture log;
    manager_.CancelFileTransferAndRemoveListeners({first, second});
    auto o = backend_->obliterates();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].transferId, first);
    EXPECT_EQ(o[1].transferId, second);
    EXPECT_TRUE(o[0].removePartial && o[1].removePartial);
    for (int id : {first, second}) {
        EXPECT_EQ(log.count("Cannot Obliterate resource from TMD for transfer_id :" + std::to_string(id),
                            "TMD_TRANSFER_LISTENER_MANAGER"),
                  1u);
        EXPECT_FALSE(Listeners()->HasListener(id));
    }
}

TEST_F(ManagerTest, CancelOfAnUnknownIdStillObliteratesIt) {
    int id = Enqueue();
    manager_.CancelFileTransferAndRemoveListeners({987654, id});
    auto o = backend_->obliterates();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].transferId, 987654);
    EXPECT_EQ(o[1].transferId, id);
    EXPECT_FALSE(Listeners()->HasListener(id));
}

TEST_F(ManagerTest, CancelWithoutRemovalKeepsTheAdapter) {
    int id = Enqueue();
    manager_.CancelFileTransfer({id});
    auto o = backend_->obliterates();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].transferId, id);
    EXPECT_TRUE(o[0].removePartial);
    EXPECT_TRUE(Listeners()->HasListener(id));
    Listeners()->RemoveListener({id}, true);
    EXPECT_FALSE(Listeners()->HasListener(id));
}

TEST_F(ManagerTest, ThrowingListenerStillRetiresTheTransfer) {
    listener_->throwAfterRecording = true;
    int id = Enqueue();
    LogCapture log;
    ASSERT_TRUE(backend_->report(id, Report(id, 8)));
    ASSERT_TRUE(backend_->waitForObliterates(1, 10s));
    EXPECT_EQ(backend_->obliterates()[0].transferId, id);
    EXPECT_FALSE(backend_->obliterates()[0].removePartial);
    ASSERT_TRUE(Eventually([&] { return !Listeners()->HasListener(id); }));
    EXPECT_TRUE(log.has("Listener failed on the status of transfer " + std::to_string(id)));
}

TEST_F(ManagerTest, ThrowingListenerOnARefusedEnqueueStillGetsFalse) {
    listener_->throwAfterRecording = true;
    backend_->acceptEnqueues(false);
    int id = 3;
    EXPECT_FALSE(manager_.RequestFileTransfer(Request(), id));
    EXPECT_EQ(listener_->received().size(), 1u);
}

// Holds the first status until released, as a slow listener does, and keeps
// the bytes of each status in the order they came.
class HoldingListener : public ftm::FileTransferListener {
public:
    void OnStatusUpdate(std::shared_ptr<FileTransferStatus> status) override {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [this] { return open_; });
        bytes_.push_back(status->GetBytesFileTransferred());
        changed_.notify_all();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return bytes_.size() >= count; });
    }
    std::vector<long long> bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<long long> bytes_;
};

std::size_t ThreadCount() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(ManagerTest, ABurstOfReportsIsDeliveredInOrderOnABoundedNumberOfThreads) {
    const int kReports = 3000;
    auto holding = std::make_shared<HoldingListener>();
    auto request = Request();
    request->SetListener(holding);
    int id = -1;
    ASSERT_TRUE(manager_.RequestFileTransfer(request, id));
    const std::size_t before = ThreadCount();
    for (int i = 0; i < kReports; ++i) {
        tmd::TransferStatusFields f = Report(id, 2);
        f.bytesTransferred = i;
        ASSERT_TRUE(backend_->report(id, f));
    }
    // Every report has left the daemon while the listener still holds the
    // first one: they wait as queue entries, not as threads.
    ASSERT_TRUE(backend_->waitForReports(60s));
    EXPECT_LE(ThreadCount(), before + 2) << "a thread per report";
    holding->Release();
    ASSERT_TRUE(holding->WaitFor(kReports)) << holding->bytes().size() << " of " << kReports << " delivered";
    std::vector<long long> expected(kReports);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(holding->bytes(), expected);
    manager_.CancelFileTransferAndRemoveListeners({id});
    request->SetListener(listener_);
}

// A listener that blocks holds up the reports of its own group only: another
// group's transfer is delivered meanwhile, and the held group's reports follow
// in order once it lets go.
TEST_F(ManagerTest, AListenerThatBlocksHoldsUpOnlyItsOwnGroup) {
    auto holding = std::make_shared<HoldingListener>();
    auto held = Request("/nonexistent/ferrylink/held");
    held->SetDedupKey("held");
    held->SetGroup("book-a");
    held->SetListener(holding);
    auto other = Request("/nonexistent/ferrylink/other");
    other->SetDedupKey("other");
    other->SetGroup("book-b");
    int heldId = -1;
    int otherId = -1;
    ASSERT_TRUE(manager_.RequestFileTransfer(held, heldId));
    ASSERT_TRUE(manager_.RequestFileTransfer(other, otherId));
    for (int bytes : {1, 2}) {
        tmd::TransferStatusFields f = Report(heldId, 2);
        f.bytesTransferred = bytes;
        ASSERT_TRUE(backend_->report(heldId, f));
    }
    ASSERT_TRUE(backend_->report(otherId, Report(otherId, 2)));
    EXPECT_TRUE(listener_->WaitFor(1)) << "the other group waited for the held one";
    holding->Release();
    ASSERT_TRUE(holding->WaitFor(2));
    EXPECT_EQ(holding->bytes(), (std::vector<long long>{1, 2}));
    manager_.CancelFileTransferAndRemoveListeners({heldId, otherId});
    held->SetListener(listener_);
}

// Groups whose listeners all block take no more than a few delivery threads;
// their reports wait until a thread is free again.
TEST_F(ManagerTest, BlockedGroupsTakeABoundedNumberOfThreads) {
    const int kGroups = 12;
    std::vector<std::shared_ptr<HoldingListener>> holding;
    std::vector<int> ids;
    const std::size_t before = ThreadCount();
    for (int i = 0; i < kGroups; ++i) {
        holding.push_back(std::make_shared<HoldingListener>());
        auto request = Request("/nonexistent/ferrylink/group-" + std::to_string(i));
        request->SetDedupKey("group-" + std::to_string(i));
        request->SetGroup("book-" + std::to_string(i));
        request->SetListener(holding.back());
        int id = -1;
        ASSERT_TRUE(manager_.RequestFileTransfer(request, id));
        ids.push_back(id);
        ASSERT_TRUE(backend_->report(id, Report(id, 2)));
    }
    ASSERT_TRUE(backend_->waitForReports(60s));
    EXPECT_LE(ThreadCount(), before + 4) << "a thread per blocked group";
    for (const auto& listener : holding) {
        listener->Release();
    }
    for (const auto& listener : holding) {
        EXPECT_TRUE(listener->WaitFor(1));
    }
    manager_.CancelFileTransferAndRemoveListeners(ids);
    for (const auto& request : requests_) {
        request->SetListener(listener_);
    }
}

// A daemon that sends the transfer's final report, and waits until the
// listener has it, before its enqueue returns.
class EarlyFinalBackend : public ScriptedBackend {
public:
    std::shared_ptr<RecordingListener> listener;
    tmd::Transfer* enqueue(const tmd::TransferRequestDescImpl& desc) override {
        tmd::Transfer* transfer = ScriptedBackend::enqueue(desc);
        int id = *transfer->getTransferId();
        tmd::TransferStatusFields f;
        f.transferId = id;
        f.statusCode = 8;
        report(id, f);
        delivered = listener->WaitFor(1);
        return transfer;
    }
    std::atomic<bool> delivered{false};
};

class EarlyFinalTest : public ManagerTest {
protected:
    std::shared_ptr<ScriptedBackend> MakeBackend() override {
        early_ = std::make_shared<EarlyFinalBackend>();
        return early_;
    }
    std::shared_ptr<EarlyFinalBackend> early_;
};

TEST_F(EarlyFinalTest, FinalReportDuringTheEnqueueStillRetiresTheAdapter) {
    early_->listener = listener_;
    int id = -1;
    ASSERT_TRUE(manager_.RequestFileTransfer(Request(), id));
    EXPECT_TRUE(early_->delivered);
    ASSERT_TRUE(backend_->waitForObliterates(1, 10s));
    EXPECT_EQ(backend_->obliterates()[0].transferId, id);
    ASSERT_TRUE(Eventually([&] { return !Listeners()->HasListener(id); }))
        << "the adapter was registered after its transfer was retired";
    early_->listener.reset();
}

// A daemon that notes, at each obliterate, how many hold the listener.
class ProbingBackend : public ScriptedBackend {
public:
    std::weak_ptr<RecordingListener> listener;
    std::vector<long> holdersAtObliterate;
    bool obliterate(int transferId, bool removePartial) override {
        holdersAtObliterate.push_back(listener.use_count());
        return ScriptedBackend::obliterate(transferId, removePartial);
    }
};

class RetirementOrderTest : public ManagerTest {
protected:
    std::shared_ptr<ScriptedBackend> MakeBackend() override {
        probing_ = std::make_shared<ProbingBackend>();
        return probing_;
    }
    std::shared_ptr<ProbingBackend> probing_;
};

TEST_F(RetirementOrderTest, TheDaemonLetsGoBeforeTheAdapterIsDeleted) {
    probing_->listener = listener_;
    int id = Enqueue();
    manager_.CancelFileTransferAndRemoveListeners({id});
    // At the obliterate the adapter still held the listener; afterwards not.
    ASSERT_EQ(probing_->holdersAtObliterate.size(), 1u);
    EXPECT_EQ(probing_->holdersAtObliterate[0], Registered());
    EXPECT_EQ(listener_.use_count(), 2);
}

}  // namespace
