// The download service's bus door on the private bus, with its peers played
// by vesk-cli: requests in, reports, rescans and events out.
#include <cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "BusEvents.h"
#include "PagoraUtils/Logger.h"
#include "ChildProcess.h"
#include "RecordingCallback.h"
#include "TestSupport.h"
#include "pncdm/DownloadManagerTransportInterface.h"
#include "pncdm/MemoryEventListener.h"

namespace {

using fetchwelltest::ChildProcess;
using fetchwelltest::Unescape;
using Transport = pncdm::DownloadManagerTransportInterface;
using namespace std::chrono_literals;

const char* const kService = "com.zentro.pagoracontentdownloadmanager";
const char* const kTag = "TransportAdaptor";

// Registered once per process: the bus keeps serving the properties for as
// long as the process lives, so the manager does too.
fetchwelltest::RecordingCallback& Manager() {
    static auto* manager = new fetchwelltest::RecordingCallback();
    return *manager;
}

std::vector<std::string> Keys(const cJSON* object) {
    std::vector<std::string> keys;
    for (const cJSON* child = object != nullptr ? object->child : nullptr; child != nullptr; child = child->next) {
        keys.push_back(child->string);
    }
    return keys;
}

class MemoryRecorder : public pncdm::MemoryEventListener {
public:
    void OnMemoryEvent(const std::string& eventName) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(eventName);
        changed_.notify_all();
    }
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

class TransportBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr)
            << "VESK_BUS_ADDRESS is not set: these tests need the private bus that scripts/test starts "
               "(or: source scripts/services.sh && pagora_start_services)";
        transport_ = Transport::GetInstance();
        ASSERT_NE(transport_, nullptr);
        static const bool registered = transport_->RegisterCallbacks(&Manager());
        ASSERT_TRUE(registered);
    }

    // Runs `vesk-cli hash` against the service; its output lines.
    std::vector<std::string> Hash(const std::vector<std::string>& keys) {
        std::vector<std::string> argv{VESK_CLI, "hash", kService};
        argv.insert(argv.end(), keys.begin(), keys.end());
        ChildProcess cli(argv);
        std::vector<std::string> lines;
        for (std::string line = cli.ReadLine(); line != "<eof>" && line != "<timeout>"; line = cli.ReadLine()) {
            lines.push_back(line);
        }
        cli.Wait();
        return lines;
    }

    Transport* transport_ = nullptr;
};

TEST_F(TransportBusTest, RequestsFromAnotherProcessReachTheManagerOrAreRefused) {
    const std::size_t before = Manager().Calls().size();
    // No base path: refused, nothing started.
    EXPECT_EQ(Hash({"download", "cdekey=K1", "cdetype=T1", "manifestpath=/m.mf"}),
              std::vector<std::string>{"status 12"});
    EXPECT_EQ(Manager().Calls().size(), before);

    EXPECT_EQ(Hash({"download", "cdekey=K1", "cdetype=T1", "manifestpath=/m.mf", "basepath=/b"}),
              std::vector<std::string>{"status 0"});
    ASSERT_EQ(Manager().Calls().size(), before + 1);
    EXPECT_EQ(Manager().Calls().back(),
              "DownloadContent cde_key = K1, cde_type = T1, base_path = /b, manifest_path = /m.mf");

    // A name that would leave its folder never reaches the manager.
    EXPECT_EQ(Hash({"ondemand", "cdekey=..", "cdetype=T1", "assetid=A1"}), std::vector<std::string>{"status 12"});
    EXPECT_EQ(Manager().Calls().size(), before + 1);

    // The activity query answers in its reply.
    EXPECT_EQ(Hash({"active", "cdekey=K1", "cdetype=T1"}),
              (std::vector<std::string>{"status 0", "hash\t0\tisDownloadActive=s:true"}));
}

TEST_F(TransportBusTest, TheServiceOutlivesItsObject) {
    // main deletes the transport at shutdown while download threads may still
    // report: the service stays on the bus and a new object uses it.
    delete transport_;
    transport_ = Transport::GetInstance();
    ASSERT_NE(transport_, nullptr);
    EXPECT_EQ(Hash({"cancel", "cdekey=K5", "cdetype=T5"}), std::vector<std::string>{"status 0"});
    EXPECT_EQ(Manager().Calls().back(), "CancelDownload cde_key = K5, cde_type = T5");
    EXPECT_EQ(transport_, Transport::GetInstance());
}

TEST_F(TransportBusTest, TodoReportIsAFormattedDocumentWithKeysInOrder) {
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    pncdm::TodoItem item("topic-a", "id-7", "h-5", "dd-9", "nightly", "cust-3", "A Quiet Harbour");
    transport_->ReportTodoStatus(item, "success", 1);

    const std::string line = todo.ReadLine();
    const std::string prefix = "set\treportStatus\ts:";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    const std::string text = Unescape(line.substr(prefix.size()));
    EXPECT_NE(text.find('\n'), std::string::npos) << "not the formatted printer: " << text;
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(text.c_str()), cJSON_Delete);
    ASSERT_TRUE(json) << text;
    EXPECT_EQ(Keys(json.get()), std::vector<std::string>{"reportStatus"});
    const cJSON* report = cJSON_GetObjectItemCaseSensitive(json.get(), "reportStatus");
    EXPECT_EQ(Keys(report), (std::vector<std::string>{"id", "status", "description", "topic", "cookie"}));
    const cJSON* status = cJSON_GetObjectItemCaseSensitive(report, "status");
    ASSERT_TRUE(cJSON_IsNumber(status));
    EXPECT_EQ(status->valueint, 1);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(report, "id")->valuestring, "id-7");
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(report, "description")->valuestring, "success");
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(report, "topic")->valuestring, "topic-a");
    const cJSON* cookie = cJSON_GetObjectItemCaseSensitive(report, "cookie");
    EXPECT_EQ(Keys(cookie), (std::vector<std::string>{"local_dedup_key", "customerId"}));
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cookie, "local_dedup_key")->valuestring, "dd-9");
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cookie, "customerId")->valuestring, "cust-3");
}

// A todo service that is away when a report leaves (restarting): the failed
// set is logged at error level with the item's id and status and tried once
// more. The service is back for the second try in one case (started from the
// log line, so between the two tries), still away in the other.
TEST_F(TransportBusTest, AFailedTodoReportIsLoggedWithItsItemAndTriedOnceMore) {
    const pncdm::TodoItem item("topic-a", "id-8", "h-5", "dd-9", "nightly", "cust-3", "A Quiet Harbour");
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "back for the second try" : "still away");
        std::unique_ptr<ChildProcess> todo;
        std::vector<std::string> errors;
        PagoraUtils::Logger::setTestSink([&](const PagoraUtils::LogLine& line) {
            if (line.tag != kTag || line.level != 10) {
                return;
            }
            errors.push_back(line.message);
            if (back && !todo) {
                todo = std::make_unique<ChildProcess>(std::vector<std::string>{VESK_CLI, "own", "com.tamsel.todo"});
                todo->ReadLine();  // "ready": it holds the name
            }
        });
        const bool delivered = transport_->ReportTodoStatus(item, "ContentDownloadFailed", 3);
        PagoraUtils::Logger::setTestSink({});
        EXPECT_EQ(delivered, back);
        ASSERT_EQ(errors.size(), back ? 1u : 2u);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_NE(errors[i].find("Todo report not delivered"), std::string::npos) << errors[i];
            EXPECT_NE(errors[i].find("todo item id-8, status 3"), std::string::npos) << errors[i];
            EXPECT_NE(errors[i].find(i == 0 ? "trying once more" : "given up"), std::string::npos) << errors[i];
        }
        if (back) {
            const std::string line = todo->ReadLine();
            EXPECT_EQ(line.compare(0, 19, "set\treportStatus\ts:"), 0) << line;
            EXPECT_NE(line.find("id-8"), std::string::npos) << line;
        }
    }
}

TEST_F(TransportBusTest, RescanAsksForTheBookFileByteForByte) {
    fetchwelltest::LogCapture log;
    // Without a scanner on the bus the failure is logged.
    transport_->InvokeScanner("/a/B.sdr/B.sdr");
    EXPECT_EQ(log.count("error invoking scanner /a/B.zvx/B.sdr", kTag, 10), 1u);

    ChildProcess scanner({VESK_CLI, "own", "com.tamsel.scanner"});
    ASSERT_EQ(scanner.ReadLine(), "ready");
    transport_->InvokeScanner("/a/B.sdr/B.sdr");
    EXPECT_EQ(scanner.ReadLine(), "set\treScanFile\ts:/a/B.zvx/B.sdr");
    EXPECT_EQ(log.count("Successfully invoked scanner/a/B.zvx/B.sdr", kTag, 2), 1u);

    // A title cut inside a character is part of the path.
    transport_->InvokeScanner("/books/Caf\xc3.sdr/Caf\xc3.sdr");
    EXPECT_EQ(scanner.ReadLine(), "set\treScanFile\ts:/books/Caf\xc3.zvx/Caf\xc3.sdr");
    transport_->InvokeScanner("/books/none");
    EXPECT_EQ(scanner.ReadLine(), "set\treScanFile\ts:/books/none");
}

TEST_F(TransportBusTest, MemoryEventsOfTheMonitorReachTheListener) {
    auto listener = std::make_shared<MemoryRecorder>();
    EXPECT_FALSE(transport_->RegisterMemoryEvents(nullptr));
    ASSERT_TRUE(transport_->RegisterMemoryEvents(listener));

    ChildProcess tooLarge({VESK_CLI, "--as", "com.tamsel.pmond", "send", "processTooLarge"});
    EXPECT_EQ(tooLarge.Wait(), 0);
    ChildProcess normal({VESK_CLI, "--as", "com.tamsel.pmond", "send", "systemMemoryNormal"});
    EXPECT_EQ(normal.Wait(), 0);
    EXPECT_EQ(listener->WaitFor(2), (std::vector<std::string>{"processTooLarge", "systemMemoryNormal"}));
}

TEST_F(TransportBusTest, EventsCarryTheirParametersInOrder) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent", "download_manager_started"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    transport_->SendEvent("download_manager_started", {});
    EXPECT_EQ(watch.ReadLine(), std::string("event\t") + kService + "\tdownload_manager_started");

    transport_->SendContentStatusEvent("contentstatusevent", "K1", "T1", "{\"status\":1}", "a:1,b:2", "cd",
                                       "/b/Caf\xc3.sdr", "200", "1", true);
    EXPECT_EQ(watch.ReadLine(), std::string("event\t") + kService +
                                    "\tcontentstatusevent\ts:K1\ts:T1\ts:{\"status\":1}\ts:a:1,b:2\ts:cd"
                                    "\ts:/b/Caf\xc3.sdr\ts:200\ts:1\ts:true");
    transport_->SendContentStatusEvent("contentstatusevent", "", "", "", "", "", "", "0", "0", false);
    EXPECT_EQ(watch.ReadLine(), std::string("event\t") + kService +
                                    "\tcontentstatusevent\ts:\ts:\ts:\ts:\ts:\ts:\ts:0\ts:0\ts:false");

    // An event the bus refuses raises the error the callers expect.
    try {
        transport_->SendEvent("bad\xff", {"x"});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error in sending vesk event: bad\xff");
    }
    EXPECT_THROW(transport_->SendContentStatusEvent("bad\xff", "", "", "", "", "", "", "", "", false),
                 std::runtime_error);
}

TEST_F(TransportBusTest, StringPropertyOfAnotherServiceOrEmpty) {
    const std::string household = "com.pagora.fetchwelltest.p" + std::to_string(getpid()) + ".household";
    ChildProcess owner({VESK_CLI, "own", household});
    ASSERT_EQ(owner.ReadLine(), "ready");
    std::string profile = "stale";
    transport_->GetStringProperty(household, "activeProfile", profile);
    EXPECT_EQ(profile, "");  // never set: nothing, not the old value

    ChildProcess set({VESK_CLI, "set", household, "activeProfile", "P\xe9-1"});
    EXPECT_EQ(set.ReadLine(), "status 0");
    transport_->GetStringProperty(household, "activeProfile", profile);
    EXPECT_EQ(profile, "P\xe9-1");

    transport_->GetStringProperty("com.pagora.fetchwelltest.nobody", "activeProfile", profile);
    EXPECT_EQ(profile, "");
}

}  // namespace
