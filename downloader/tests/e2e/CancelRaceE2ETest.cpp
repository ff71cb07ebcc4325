// Cancels that meet a book's download at its start, at its last report and
// just after its end: the manager, the worker and the book's state against
// the daemon's scripted backend, the catalog behind a gate on its fixed
// port, the status events and todo reports on the private bus. Each race is
// held open by the test (a submission or a catalog request waits until the
// cancel has been sent), so no outcome depends on timing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusEvents.h"
#include "CatalogOnDevice.h"
#include "ChildProcess.h"
#include "PagoraUtils/Logger.h"
#include "RequestGate.h"
#include "TestSupport.h"
#include "cdm/ContentDownloadManager.h"
#include "cdm/ContentDownloadWorker.h"
#include "pncdm/DownloadManagerTransportInterface.h"
#include "tmd/standin/ScriptedBackend.h"
#include "vesk/vesk.h"

namespace {

using fetchwelltest::ChildProcess;
using fetchwelltest::Eventually;
using fetchwelltest::EventParams;
using fetchwelltest::Item;

const char* const kService = "com.zentro.pagoracontentdownloadmanager";
const char* const kManagerTag = "ContentDownloadManager";
// R1 as the catalog names it.
const char* const kTitle = "Quiet Harbour_R1";

cdm::ContentDownloadManager* Manager() { return cdm::ContentDownloadManager::GetInstance(); }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

pncdm::TodoItem* Todo(const std::string& id) { return new pncdm::TodoItem("t", id, "h", "d", "r", "c", "T"); }

// The scripted daemon, which also starts each taken asset's temporary file
// (as a real download does) and can hold one enqueue until the test lets it
// return.
class GatedBackend : public tmd::standin::ScriptedBackend {
public:
    // The `n`th enqueue from now on (1: the next) waits inside the daemon.
    void HoldEnqueue(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdAt_ = seen_ + n;
    }
    bool WaitEnqueueHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void ReleaseEnqueue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    tmd::Transfer* enqueue(const tmd::TransferRequestDescImpl& desc) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (++seen_ == holdAt_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
        }
        tmd::Transfer* transfer = ScriptedBackend::enqueue(desc);
        if (transfer != nullptr && desc.path()) {
            std::ofstream(*desc.path()) << "part";
        }
        return transfer;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int seen_ = 0;
    int holdAt_ = 0;
    bool held_ = false;
    bool released_ = false;
};

// The todo service inside this process: a report reaches it on the thread
// that sends it, the service's todo report sender, once the book's dispatch
// has let go of its locks.
class InProcessTodoService {
public:
    explicit InProcessTodoService(std::function<void(const std::string&)> onReport)
        : onReport_(std::move(onReport)), handle_(VeskOpen("com.tamsel.todo")) {
        if (handle_ != nullptr) {
            VeskRegisterStringProperty(handle_, "reportStatus", nullptr, &InProcessTodoService::Set, this);
        }
    }
    ~InProcessTodoService() {
        if (handle_ != nullptr) {
            VeskClose(handle_);
        }
    }
    bool open() const { return handle_ != nullptr; }
    std::vector<std::string> reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }

private:
    static int Set(VeskHandleStruct*, const char*, const char* value, void* self) {
        auto* service = static_cast<InProcessTodoService*>(self);
        {
            std::lock_guard<std::mutex> lock(service->mutex_);
            service->reports_.push_back(value);
        }
        service->onReport_(value);
        return 0;
    }

    std::function<void(const std::string&)> onReport_;
    std::mutex mutex_;
    std::vector<std::string> reports_;
    VeskHandleStruct* handle_;
};

// Holds the thread that logs `message` (once) inside the logger, until
// released or destroyed: a stop at a point of the code that only a log line
// marks. Replaces any other test sink while it lives.
class HeldAtLogLine {
public:
    explicit HeldAtLogLine(std::string message) : message_(std::move(message)) {
        PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
            if (line.message != message_) {
                return;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            if (held_) {
                return;
            }
            held_ = true;
            changed_.notify_all();
            // Bounded, so that a test that never releases still ends.
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        });
    }
    ~HeldAtLogLine() {
        Release();
        PagoraUtils::Logger::setTestSink(nullptr);
    }
    HeldAtLogLine(const HeldAtLogLine&) = delete;
    HeldAtLogLine& operator=(const HeldAtLogLine&) = delete;

    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const std::string message_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

struct Res {
    std::string id;
    std::string requirement;
    std::string type;
    std::string contentType;  // of the finished download
};

// A book with a main file and `attachables` optional attachables.
std::vector<Res> BookWithAttachables(int attachables) {
    std::vector<Res> resources = {{"main", "Required", "PAGORA_MAIN_BASE", "application/x-zvx"}};
    for (int i = 1; i <= attachables; ++i) {
        resources.push_back({"att" + std::to_string(i), "Optional", "PAGORA_MAIN_ATTACHABLE", "image/png"});
    }
    return resources;
}

class CancelRaceE2ETest : public fetchwelltest::CatalogOnDevice {
protected:
    void SetUp() override {
        PrepareBusService("secret-r");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        catalogd::FakeCatalogd::Options options = CatalogOptions("request-entries.json", "secret-r");
        options.port = 0;
        ASSERT_NO_FATAL_FAILURE(StartCatalog(options));
        gate_.reset(new fetchwelltest::RequestGate(9101, catalog_->port()));
        ASSERT_TRUE(gate_->listening()) << "the catalog's gate could not listen on 127.0.0.1:9101";
        backend_ = std::make_shared<GatedBackend>();
        tmd::standin::useBackend(backend_);
        base_ = dir_.file("books");
        std::filesystem::create_directories(base_);
    }

    void TearDown() override {
        // Whatever a failed test still holds goes first, so that the
        // clean-up below cannot wait on it.
        if (gate_) {
            gate_->Release();
        }
        if (backend_) {
            backend_->ReleaseEnqueue();
        }
        for (const std::string& key : keys_) {
            Manager()->CancelDownload(pncdm::CancelPayload(key, "EBOK"));
        }
        if (backend_) {
            EXPECT_TRUE(backend_->waitForReports(std::chrono::seconds(10)));
            tmd::standin::useBackend(nullptr);
        }
        gate_.reset();
        CatalogOnDevice::TearDown();
    }

    pncdm::DownloadPayload Book(const std::string& key, const std::vector<Res>& resources, pncdm::TodoItem* todo) {
        keys_.push_back(key);
        std::ostringstream text;
        text << "{\"content\": {\"id\": \"" << key << "\", \"type\": \"EBOK\", \"revision\": \"r\"}, \"resources\": [";
        for (std::size_t i = 0; i < resources.size(); ++i) {
            const Res& r = resources[i];
            text << (i ? "," : "") << "{\"deliveryType\": \"DOWNLOAD\", \"id\": \"" << r.id
                 << "\", \"requirement\": \"" << r.requirement << "\", \"type\": \"" << r.type
                 << "\", \"size\": 100, \"endpoint\": {\"type\": \"HTTP\", \"url\": \"http://127.0.0.1:1/" << r.id
                 << "\"}}";
            contentTypes_[r.id] = r.contentType;
        }
        text << "]}";
        return pncdm::DownloadPayload(key, "EBOK", base_, dir_.write(key + ".mf", text.str()), todo);
    }

    void WaitForEnqueues(std::size_t count) {
        ASSERT_TRUE(Eventually([&] { return backend_->enqueues().size() >= count; }))
            << "enqueues: " << backend_->enqueues().size() << " of " << count;
    }

    // Dedup keys of the enqueues from the `from`th on.
    std::vector<std::string> EnqueuedIds(std::size_t from = 0) {
        std::vector<std::string> ids;
        const auto calls = backend_->enqueues();
        for (std::size_t i = from; i < calls.size(); ++i) {
            ids.push_back(calls[i].desc.dedupKey().value_or("<none>"));
        }
        return ids;
    }

    // Reports every enqueue from the `from`th on (up to, not including, the
    // `to`th) as finished.
    void CompleteEnqueues(std::size_t from, std::size_t to = SIZE_MAX) {
        const auto calls = backend_->enqueues();
        for (std::size_t i = from; i < calls.size() && i < to; ++i) {
            tmd::TransferStatusFields fields;
            fields.transferId = calls[i].transferId;
            fields.statusCode = 8;
            fields.bytesTransferred = 100;  // the manifest's size
            fields.responseCode = 200;
            fields.headers = std::map<std::string, std::string>{
                {"Content-Type", contentTypes_[calls[i].desc.dedupKey().value_or("")]}};
            ASSERT_TRUE(backend_->report(calls[i].transferId, fields)) << calls[i].transferId;
        }
    }

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(base_)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 13 && name.compare(name.size() - 13, 13, ".temp_content") == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    // The next event of book `key` (events of other books are skipped).
    static std::vector<std::string> NextEventOf(ChildProcess& watch, const std::string& key) {
        for (int i = 0; i < 200; ++i) {
            const std::string line = watch.ReadLine();
            if (line == "<timeout>" || line == "<eof>") {
                break;
            }
            const auto params = EventParams(line);
            if (params.size() == 9u && params[0] == key) {
                return params;
            }
        }
        ADD_FAILURE() << "no event of " << key;
        return std::vector<std::string>(9);
    }

    // The statuses of `key`'s events up to and including its finished one.
    static std::vector<std::string> StatusesUntilFinished(ChildProcess& watch, const std::string& key) {
        std::vector<std::string> statuses;
        for (int i = 0; i < 100; ++i) {
            const auto params = NextEventOf(watch, key);
            statuses.push_back(Item(params[2], "contentStatus"));
            if (params[7] == "1" || params[0].empty()) {
                break;
            }
        }
        return statuses;
    }

    std::string base_;
    std::shared_ptr<GatedBackend> backend_;
    std::unique_ptr<fetchwelltest::RequestGate> gate_;
    std::vector<std::string> keys_;
    std::map<std::string, std::string> contentTypes_;
};

TEST_F(CancelRaceE2ETest, ACancelWhileTheListIsSubmittedStopsItThere) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    const std::vector<Res> resources = BookWithAttachables(9);

    // The fourth submission is in the daemon when the cancel comes.
    backend_->HoldEnqueue(4);
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", resources, Todo("todo-1"))));
    ASSERT_TRUE(backend_->WaitEnqueueHeld());
    std::shared_ptr<cdm::ContentDownloadWorker> worker = Manager()->GetWorker("R1", "EBOK");
    ASSERT_NE(worker, nullptr);
    bool cancelled = false;
    std::thread cancel([&] { cancelled = Manager()->CancelDownload(pncdm::CancelPayload("R1", "EBOK")); });
    // Marked; the cancel now waits for the submission in progress.
    EXPECT_TRUE(Eventually([&] { return worker->SubmissionsStopped(); }));
    backend_->ReleaseEnqueue();
    cancel.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(fetchwelltest::InFlightRecords(base_), std::vector<std::string>()) << "records left after the cancel";
    std::weak_ptr<cdm::ContentDownloadWorker> thread = worker;
    worker.reset();
    ASSERT_TRUE(Eventually([&] { return thread.expired(); })) << "the worker's thread has not ended";

    EXPECT_EQ(EnqueuedIds(), (std::vector<std::string>{"main", "att1", "att2", "att3"}));
    std::vector<int> obliterated;
    for (const auto& call : backend_->obliterates()) {
        obliterated.push_back(call.transferId);
    }
    EXPECT_EQ(obliterated, (std::vector<int>{1, 2, 3, 4})) << "every transfer made, the held one included";
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(StatusesUntilFinished(watch, "R1"), std::vector<std::string>{"9"});
    const std::string cancelledReport = todo.ReadLine();
    EXPECT_NE(cancelledReport.find("ContentDownloadCancelled"), std::string::npos) << cancelledReport;
    EXPECT_NE(cancelledReport.find("todo-1"), std::string::npos) << cancelledReport;

    // Asked again, the book gets every asset (no id is still taken by a
    // transfer of the cancelled download) and completes.
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", resources, Todo("todo-2"))));
    WaitForEnqueues(4 + resources.size());
    EXPECT_EQ(EnqueuedIds(4).size(), resources.size());
    EXPECT_EQ(EnqueuedIds(4)[0], "main");
    CompleteEnqueues(4);
    const std::vector<std::string> statuses = StatusesUntilFinished(watch, "R1");
    EXPECT_EQ(statuses.back(), "8");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "9"), 0);
    // The cancelled download reported once: the next report is the new one's.
    const std::string successReport = todo.ReadLine();
    EXPECT_NE(successReport.find("success"), std::string::npos) << successReport;
    EXPECT_NE(successReport.find("todo-2"), std::string::npos) << successReport;
    EXPECT_TRUE(Exists(base_ + "/" + kTitle + ".zvx"));
}

TEST_F(CancelRaceE2ETest, ACancelDuringTheCatalogLookupStopsTheBookBeforeItsFirstTransfer) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    gate_->HoldNext("POST /query");
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", BookWithAttachables(3), nullptr)));
    ASSERT_TRUE(gate_->WaitHeld(std::chrono::seconds(10)));
    std::weak_ptr<cdm::ContentDownloadWorker> thread = Manager()->GetWorker("R1", "EBOK");
    EXPECT_TRUE(Manager()->CancelDownload(pncdm::CancelPayload("R1", "EBOK")));
    gate_->Release();
    ASSERT_TRUE(Eventually([&] { return thread.expired(); })) << "the worker's thread has not ended";
    EXPECT_EQ(EnqueuedIds(), std::vector<std::string>{});
    // Stopped before its first transfer, so before any record of it: none
    // is written after the cancel has ended the download.
    EXPECT_EQ(fetchwelltest::InFlightRecords(base_), std::vector<std::string>()) << "records left after the cancel";
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_EQ(StatusesUntilFinished(watch, "R1"), std::vector<std::string>{"9"});
}

TEST_F(CancelRaceE2ETest, ACancelDuringTheFinalCalculationIsNotOverwrittenBySuccess) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    const std::vector<Res> resources = {{"main", "Required", "PAGORA_MAIN_BASE", "application/x-zvx"},
                                        {"img", "Required", "PAGORA_MAIN_IMG", "image/png"}};
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", resources, Todo("todo-3"))));
    WaitForEnqueues(2);
    std::weak_ptr<cdm::ContentStateManager> book = Manager()->GetWorker("R1", "EBOK")->GetStateManager();

    // The book's last report asks the catalog for the book's uuid before it
    // can say "success"; the cancel comes while that request waits.
    gate_->HoldNext("POST /query");
    CompleteEnqueues(0);
    ASSERT_TRUE(gate_->WaitHeld(std::chrono::seconds(10)));
    EXPECT_TRUE(Manager()->CancelDownload(pncdm::CancelPayload("R1", "EBOK")));
    gate_->Release();
    ASSERT_TRUE(Eventually([&] { return book.expired(); })) << "a report of the book is still running";

    const std::vector<std::string> statuses = StatusesUntilFinished(watch, "R1");
    EXPECT_EQ(statuses, (std::vector<std::string>{"5", "9"}));
    EXPECT_EQ(fetchwelltest::InFlightRecords(base_), std::vector<std::string>()) << "records left after the cancel";
    const std::string cancelledReport = todo.ReadLine();
    EXPECT_NE(cancelledReport.find("ContentDownloadCancelled"), std::string::npos) << cancelledReport;
    EXPECT_FALSE(Exists(base_ + "/" + kTitle + ".sdr")) << "nothing placed, no metadata";
    EXPECT_FALSE(Exists(base_ + "/" + kTitle + ".zvx"));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});

    // The next request places the book.
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", resources, Todo("todo-4"))));
    WaitForEnqueues(4);
    for (const auto& call : backend_->enqueues()) {
        EXPECT_FALSE(call.desc.headers() && call.desc.headers()->count("If-None-Match"))
            << "no validator of the cancelled download was kept";
    }
    CompleteEnqueues(2);
    EXPECT_EQ(StatusesUntilFinished(watch, "R1"), (std::vector<std::string>{"5", "8"}))
        << "the cancelled download sent nothing after its final event";
    const std::string successReport = todo.ReadLine();
    EXPECT_NE(successReport.find("success"), std::string::npos) << successReport;
    EXPECT_NE(successReport.find("todo-4"), std::string::npos) << successReport;
    // Retiring the worker is the completion's last step.
    ASSERT_TRUE(Eventually([] { return Manager()->GetWorker("R1", "EBOK") == nullptr; }));
    EXPECT_TRUE(Exists(base_ + "/" + kTitle + ".zvx"));
    EXPECT_TRUE(Exists(base_ + "/" + kTitle + ".sdr/AssetDownloadMetadata.meta"));
}

// The todo service cancels the book as soon as it hears of its success, the
// worker still registered or already retired: the finished book stays.
TEST_F(CancelRaceE2ETest, ACancelMadeOnTheSuccessReportChangesNothing) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    std::atomic<bool> answer{false};
    std::atomic<bool> returned{false};
    InProcessTodoService todo([&](const std::string& report) {
        if (report.find("success") != std::string::npos) {
            answer = Manager()->CancelDownload(pncdm::CancelPayload("R1", "EBOK"));
            returned = true;
        }
    });
    ASSERT_TRUE(todo.open());
    fetchwelltest::LogCapture log;
    const std::vector<Res> resources = {{"main", "Required", "PAGORA_MAIN_BASE", "application/x-zvx"},
                                        {"img", "Required", "PAGORA_MAIN_IMG", "image/png"}};
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", resources, Todo("todo-5"))));
    WaitForEnqueues(2);
    std::weak_ptr<cdm::ContentStateManager> book = Manager()->GetWorker("R1", "EBOK")->GetStateManager();
    CompleteEnqueues(0);
    if (!Eventually([&] { return returned.load(); })) {
        // A cancel that does not return waits on a lock the book's end
        // holds, and so would every later request and the clean-up's
        // cancel: none is made.
        keys_.clear();
        FAIL() << "the cancel made on the success report did not return";
    }
    ASSERT_TRUE(Eventually([&] { return book.expired(); })) << "a report of the book is still running";

    EXPECT_TRUE(answer);
    EXPECT_EQ(log.count("No download was in progress, considering duplicate and returning true.", kManagerTag, 2), 1u);
    EXPECT_EQ(fetchwelltest::InFlightRecords(base_), std::vector<std::string>()) << "records left after the book ended";
    EXPECT_EQ(todo.reports().size(), 1u);
    EXPECT_TRUE(Exists(base_ + "/" + kTitle + ".zvx"));
    EXPECT_TRUE(Exists(base_ + "/" + kTitle + ".sdr/AssetDownloadMetadata.meta"));
    EXPECT_EQ(Manager()->GetWorker("R1", "EBOK"), nullptr);
    EXPECT_EQ(StatusesUntilFinished(watch, "R1"), (std::vector<std::string>{"5", "8"}));
    // A later book's event comes next: no CANCEL event of R1 followed.
    keys_.push_back("F1");
    ASSERT_TRUE(Manager()->DownloadContent(pncdm::DownloadPayload("F1", "EBOK", base_, dir_.file("no.mf"), nullptr)));
    const auto next = EventParams(watch.ReadLine());
    ASSERT_EQ(next.size(), 9u);
    EXPECT_EQ(next[0], "F1");
}

// A report whose status is written but not yet dispatched when a cancel
// takes the book over: the cancel's final event stays the book's last, and
// the report places nothing.
TEST_F(CancelRaceE2ETest, AReportHeldBeforeItsDispatchAddsNothingAfterACancel) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    HeldAtLogLine held("Overall Status : DOWNLOADING_OPENABLE");
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1",
                                                {{"main", "Required", "PAGORA_MAIN_BASE", "application/x-zvx"},
                                                 {"att1", "Deferred", "PAGORA_MAIN_ATTACHABLE", "image/png"}},
                                                Todo("todo-h"))));
    WaitForEnqueues(2);
    std::weak_ptr<cdm::ContentStateManager> book = Manager()->GetWorker("R1", "EBOK")->GetStateManager();
    // The main file's report makes the book openable and stops before its dispatch.
    CompleteEnqueues(0, 1);
    ASSERT_TRUE(held.WaitHeld()) << "the report did not reach its status";
    EXPECT_TRUE(Manager()->CancelDownload(pncdm::CancelPayload("R1", "EBOK")));
    EXPECT_EQ(StatusesUntilFinished(watch, "R1"), std::vector<std::string>{"9"});
    held.Release();
    ASSERT_TRUE(Eventually([&] { return book.expired(); })) << "a report of the book is still running";
    EXPECT_EQ(fetchwelltest::InFlightRecords(base_), std::vector<std::string>()) << "records left after the cancel";

    // A later book's event comes next: nothing of R1 followed its final one.
    keys_.push_back("F1");
    ASSERT_TRUE(Manager()->DownloadContent(pncdm::DownloadPayload("F1", "EBOK", base_, dir_.file("no.mf"), nullptr)));
    const auto next = EventParams(watch.ReadLine());
    ASSERT_EQ(next.size(), 9u);
    EXPECT_EQ(next[0], "F1");
    EXPECT_FALSE(Exists(base_ + "/" + kTitle + ".zvx"));
    EXPECT_FALSE(Exists(base_ + "/" + kTitle + ".sdr"));
}

// One book's catalog request held at the catalog, while its outcome is being
// decided (success asks for the uuid) or after it was decided (an ending
// tells the catalog): another book's reports still go through, and that
// book ends while the first one is still waiting.
TEST_F(CancelRaceE2ETest, ACatalogHoldingOneBookHoldsNoOtherBook) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    struct Case {
        const char* held;   // the book whose catalog request is held
        const char* other;
        int code;           // the held book's transfer ends with it
        const char* status;  // and the book with it
    };
    const Case cases[] = {{"H1", "H2", 8, "8"}, {"H3", "H4", 9, "53"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        const std::string held = c.held;
        const std::string other = c.other;
        const std::size_t before = backend_->enqueues().size();
        // The books share the base folder, so their files need names of their own.
        ASSERT_TRUE(Manager()->DownloadContent(
            Book(held, {{"main" + held, "Required", "PAGORA_MAIN_BASE", "application/x-zvx"}}, Todo("todo-" + held))));
        WaitForEnqueues(before + 1);
        ASSERT_TRUE(Manager()->DownloadContent(Book(
            other, {{"main" + other, "Required", "PAGORA_MAIN_BASE", "application/x-zvx"}}, Todo("todo-" + other))));
        WaitForEnqueues(before + 2);

        gate_->HoldNext("POST /query");
        if (c.code == 8) {
            CompleteEnqueues(before, before + 1);
        } else {
            const auto taken = backend_->enqueues()[before];
            tmd::TransferStatusFields failed;
            failed.transferId = taken.transferId;
            failed.statusCode = c.code;
            ASSERT_TRUE(backend_->report(taken.transferId, failed));
        }
        ASSERT_TRUE(gate_->WaitHeld(std::chrono::seconds(10)));
        CompleteEnqueues(before + 1);
        // The final events of both books, whichever comes first.
        std::map<std::string, std::string> ended;
        while (ended.count(other) == 0) {
            const auto params = EventParams(watch.ReadLine());
            ASSERT_EQ(params.size(), 9u) << "no finished event of " << other;
            if (params[7] == "1") {
                ended[params[0]] = Item(params[2], "contentStatus");
            }
        }
        EXPECT_EQ(ended[other], "8");
        EXPECT_NE(Manager()->GetWorker(held, "EBOK"), nullptr) << "the other book waited for the held one";

        gate_->Release();
        if (ended.count(held) == 0) {
            ended[held] = StatusesUntilFinished(watch, held).back();
        }
        EXPECT_EQ(ended[held], c.status);
        ASSERT_TRUE(Eventually([&] { return Manager()->GetWorker(held, "EBOK") == nullptr; }));
        ASSERT_TRUE(Eventually([&] { return Manager()->GetWorker(other, "EBOK") == nullptr; }));
    }
}

}  // namespace
