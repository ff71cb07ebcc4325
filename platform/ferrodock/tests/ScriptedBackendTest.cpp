#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>

#include "TestSupport.h"
#include "tmd/standin/ScriptedBackend.h"

namespace ferrodocktest {
namespace {

class ScriptedBackendTest : public ::testing::Test {
protected:
    void SetUp() override { tmd::standin::useBackend(script_); }
    void TearDown() override { tmd::standin::useBackend(nullptr); }

    std::shared_ptr<tmd::standin::ScriptedBackend> script_ = std::make_shared<tmd::standin::ScriptedBackend>();
    tmd::TransferServiceImpl service_{nullptr};
};

TEST_F(ScriptedBackendTest, RecordsEveryCallWithACopyOfItsDescription) {
    RecordingListener listener;
    EXPECT_EQ(service_.init(), 0);
    GHashTable* headers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(headers, g_strdup("x-pn-appID"), g_strdup("app"));
    std::string url = "https://127.0.0.1/book";
    auto desc = std::make_unique<tmd::TransferRequestDescImpl>(
        url.c_str(), "", "GET", "/tmp/book", nullptr, 7, "grp", headers, "com.tamsel.svc", nullptr, "dk", "{}",
        nullptr, 200, 1, "request_download", &listener, true);
    // The description owns copies: the caller's texts and table may go.
    g_hash_table_unref(headers);
    url.assign(url.size(), 'x');
    tmd::Transfer* transfer = service_.enqueue(*desc);
    desc.reset();
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(*transfer->getTransferId(), 1);
    EXPECT_EQ(listener.getTransfer(), transfer);

    script_->acceptEnqueues(false);
    RecordingListener refusedListener;
    EXPECT_EQ(service_.enqueue(*describe(Ask{"http://127.0.0.1/x", "/tmp/x"}, &refusedListener)), nullptr);
    EXPECT_EQ(refusedListener.setTransferCalls(), 0);
    script_->acceptEnqueues(true);
    script_->setNextTransferId(40);
    EXPECT_EQ(*service_.enqueue(*describe(Ask{"http://127.0.0.1/y", "/tmp/y"}, &listener))->getTransferId(), 40);

    script_->setModifyAnswer(false);
    EXPECT_FALSE(service_.modify(tmd::TransferModifyRequestDesc(1, 3, "g", "svc", nullptr, "{ \"a\":\"1\"}", 100)));
    script_->setObliterateAnswer(false);
    EXPECT_FALSE(service_.obliterate(1, true));
    EXPECT_FALSE(service_.reserved(1));

    EXPECT_EQ(script_->initCalls(), 1);
    EXPECT_EQ(script_->reservedCalls(), 1);
    auto enqueues = script_->enqueues();
    ASSERT_EQ(enqueues.size(), 3u);
    const auto& first = enqueues[0].desc;
    EXPECT_EQ(enqueues[0].transferId, 1);
    EXPECT_EQ(enqueues[1].transferId, 0);
    EXPECT_EQ(enqueues[2].transferId, 40);
    EXPECT_EQ(first.url(), std::optional<std::string>("https://127.0.0.1/book"));
    EXPECT_EQ(first.authMethod(), std::optional<std::string>(""));
    EXPECT_EQ(first.method(), std::optional<std::string>("GET"));
    EXPECT_EQ(first.path(), std::optional<std::string>("/tmp/book"));
    EXPECT_FALSE(first.reserved5());
    EXPECT_EQ(first.priority(), 7);
    EXPECT_EQ(first.group(), std::optional<std::string>("grp"));
    ASSERT_TRUE(first.headers());
    EXPECT_EQ(*first.headers(), (std::map<std::string, std::string>{{"x-pn-appID", "app"}}));
    EXPECT_EQ(first.serviceName(), std::optional<std::string>("com.tamsel.svc"));
    EXPECT_FALSE(first.reserved10());
    EXPECT_EQ(first.dedupKey(), std::optional<std::string>("dk"));
    EXPECT_EQ(first.clientData(), std::optional<std::string>("{}"));
    EXPECT_FALSE(first.reserved13());
    EXPECT_EQ(first.progressInterval(), 200);
    EXPECT_EQ(first.authMethodNumber(), 1);
    EXPECT_EQ(first.requestType(), std::optional<std::string>("request_download"));
    EXPECT_EQ(first.listener(), &listener);
    EXPECT_TRUE(first.reserved18());

    auto modifies = script_->modifies();
    ASSERT_EQ(modifies.size(), 1u);
    EXPECT_EQ(modifies[0].desc.transferId(), 1);
    EXPECT_EQ(modifies[0].desc.priority(), 3);
    EXPECT_EQ(modifies[0].desc.clientData(), std::optional<std::string>("{ \"a\":\"1\"}"));
    EXPECT_EQ(modifies[0].desc.progressInterval(), 100);
    EXPECT_FALSE(modifies[0].answer);
    auto obliterates = script_->obliterates();
    ASSERT_EQ(obliterates.size(), 1u);
    EXPECT_EQ(obliterates[0].transferId, 1);
    EXPECT_TRUE(obliterates[0].removePartial);
    EXPECT_FALSE(obliterates[0].answer);
}

TEST_F(ScriptedBackendTest, SendsChosenReportsFromItsOwnThread) {
    RecordingListener listener;
    int id = *service_.enqueue(*describe(Ask{"http://127.0.0.1/b", "/tmp/b"}, &listener))->getTransferId();
    tmd::TransferStatusFields nulls;
    nulls.transferId = id;
    nulls.statusCode = 2;
    nulls.bytesTransferred = -5;
    tmd::TransferStatusFields full;
    full.transferId = id;
    full.statusCode = 8;
    full.responseCode = 304;
    full.headers = std::map<std::string, std::string>{{"ETag", "\"e\""}};
    full.responseBody = "body";
    full.clientData = "{ \"k\":\"v\"}";
    full.errorServerName = "host";
    full.deleteReason = "why";
    full.totalLength = INT32_MAX;
    ASSERT_TRUE(script_->report(id, nulls));
    ASSERT_TRUE(script_->reportForeign(id));
    ASSERT_TRUE(script_->reportNull(id));
    ASSERT_TRUE(script_->report(id, full));
    ASSERT_TRUE(script_->waitForReports(20s));

    auto seen = listener.reports();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& report : seen) EXPECT_NE(report.thread, std::this_thread::get_id());
    EXPECT_TRUE(seen[0].isDetail);
    EXPECT_FALSE(seen[0].fields.responseBody);
    EXPECT_FALSE(seen[0].fields.headers);
    EXPECT_EQ(seen[0].fields.bytesTransferred, -5);
    EXPECT_FALSE(seen[1].isDetail || seen[1].isNull);
    EXPECT_TRUE(seen[2].isNull);
    EXPECT_TRUE(seen[3].isDetail);
    EXPECT_EQ(seen[3].fields.responseCode, 304);
    EXPECT_EQ(seen[3].fields.headers->at("ETag"), "\"e\"");
    EXPECT_EQ(seen[3].fields.deleteReason, std::optional<std::string>("why"));
    EXPECT_EQ(seen[3].fields.totalLength, INT32_MAX);
}

TEST_F(ScriptedBackendTest, DetailedStatusHandsOutNullsAndATable) {
    tmd::TransferStatusFields fields;
    fields.headers = std::map<std::string, std::string>{{"Content-Type", "application/x"}, {"ETag", "\"1\""}};
    tmd::TransferDetailStatusImpl status(fields);
    EXPECT_EQ(status.getResponseBody(), nullptr);
    EXPECT_EQ(status.getClientData(), nullptr);
    EXPECT_EQ(status.getErrorServerName(), nullptr);
    EXPECT_EQ(status.getDeleteReason(), nullptr);
    ASSERT_NE(status.getHeaders(), nullptr);
    EXPECT_EQ(g_hash_table_size(status.getHeaders()), 2u);
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(status.getHeaders(), "ETag")), "\"1\"");
    tmd::TransferDetailStatusImpl bare(tmd::TransferStatusFields{});
    EXPECT_EQ(bare.getHeaders(), nullptr);
}

TEST_F(ScriptedBackendTest, ObliterateWaitsForARunningReportAndEndsTheReports) {
    RecordingListener listener;
    std::atomic<bool> inReport{false};
    std::mutex gateMutex;
    std::condition_variable gate;
    bool entered = false;
    bool open = false;
    listener.hook = [&](const Seen&) {
        inReport = true;
        std::unique_lock<std::mutex> lock(gateMutex);
        entered = true;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
        inReport = false;
    };
    int id = *service_.enqueue(*describe(Ask{"http://127.0.0.1/c", "/tmp/c"}, &listener))->getTransferId();
    tmd::TransferStatusFields fields;
    fields.transferId = id;
    fields.statusCode = 2;
    ASSERT_TRUE(script_->report(id, fields));
    ASSERT_TRUE(script_->report(id, fields)) << "queued behind the held one";
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 20s, [&] { return entered; }));
    }
    bool stillRunning = true;
    std::thread canceller([&] {
        service_.obliterate(id, false);
        stillRunning = inReport;
    });
    ASSERT_TRUE(script_->waitForObliterates(1, 20s));
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gate.notify_all();
    canceller.join();
    EXPECT_FALSE(stillRunning);
    ASSERT_TRUE(script_->waitForReports(20s));
    EXPECT_EQ(listener.reports().size(), 1u) << "the queued report was dropped";
    EXPECT_FALSE(script_->report(id, fields));
}

TEST_F(ScriptedBackendTest, TransferZeroIsATransferLikeAnyOther) {
    RecordingListener listener;
    script_->setNextTransferId(0);
    int id = *service_.enqueue(*describe(Ask{"http://127.0.0.1/z", "/tmp/z"}, &listener))->getTransferId();
    ASSERT_EQ(id, 0);
    tmd::TransferStatusFields fields;
    fields.transferId = 0;
    fields.statusCode = 2;
    ASSERT_TRUE(script_->report(0, fields));
    ASSERT_TRUE(script_->waitForReports(20s));
    EXPECT_EQ(listener.reports().size(), 1u);
    // No report runs now: the obliterate does not wait for one.
    EXPECT_TRUE(service_.obliterate(0, false));
    EXPECT_FALSE(script_->report(0, fields));
}

TEST_F(ScriptedBackendTest, DeselectingGoesBackToTheEngine) {
    tmd::standin::useBackend(nullptr);
    RecordingListener listener;
    // The engine refuses what the script would take.
    EXPECT_EQ(service_.enqueue(*describe(Ask{"ftp://127.0.0.1/d", "/tmp/d"}, &listener)), nullptr);
    EXPECT_TRUE(script_->enqueues().empty());
}

}  // namespace
}  // namespace ferrodocktest
