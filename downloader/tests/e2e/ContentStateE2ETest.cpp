// A book's state through its asset listeners, as the transfer client reports
// it: the aggregation, the "contentstatusevent" broadcast on the private
// bus, the placement of real files, the todo report, the metadata file, the
// catalog update against fake-catalogd on its fixed port and the retirement
// of the book's worker.
#include <cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <set>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <thread>
#include <vector>

#include "BusEvents.h"
#include "CatalogOnDevice.h"
#include "ChildProcess.h"
#include "TestSupport.h"
#include "TransferFixtures.h"
#include "catalogd/FakeCatalogd.h"
#include "cdm/AssetTransferListener.h"
#include "cdm/ContentDownloadManager.h"
#include "cdm/ContentStateManager.h"
#include "cdm/MetadataHandler.h"
#include "devicepath/DevicePath.h"
#include "pncdm/DownloadManagerTransportInterface.h"

namespace {

using cdm::ContentStatusEnum;
using fetchwelltest::ChildProcess;
using fetchwelltest::EventParams;
using fetchwelltest::Item;
using fetchwelltest::MakeResponse;
using fetchwelltest::MakeStatus;
using Requirement = pncdm::AssetRequirementEnum;
using Headers = std::map<std::string, std::string>;

const char* const kService = "com.zentro.pagoracontentdownloadmanager";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Keeps a book's retirement, the last step of its ending, waiting until
// released: whoever hears the book's final event meanwhile sees the book's
// files as they are while the service is still ending it.
class RetirementHold {
public:
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        released_cv_.notify_all();
    }

    // Bounded: a hold the test never releases costs a minute, not the run.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        released_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

// Stands in for the book's worker: the registry only shares it. Made in
// place and never copied: only the registered one's end is the book's
// retirement.
struct FakeWorker {
    FakeWorker(bool* destroyedFlag, std::shared_ptr<RetirementHold> retirementHold)
        : destroyed(destroyedFlag), hold(std::move(retirementHold)) {}
    FakeWorker(const FakeWorker&) = delete;
    FakeWorker& operator=(const FakeWorker&) = delete;

    bool* destroyed;
    // Shared: a worker a fault leaves registered outlives the test's row.
    std::shared_ptr<RetirementHold> hold;
    ~FakeWorker() {
        if (hold != nullptr) {
            hold->Wait();
        }
        *destroyed = true;
    }
};

std::shared_ptr<cdm::ContentDownloadWorker> RegisterWorker(const std::string& key, bool* destroyed,
                                                           std::shared_ptr<RetirementHold> hold = nullptr) {
    auto fake = std::make_shared<FakeWorker>(destroyed, hold);
    std::shared_ptr<cdm::ContentDownloadWorker> worker(fake, reinterpret_cast<cdm::ContentDownloadWorker*>(fake.get()));
    cdm::ContentDownloadManager::GetInstance()->AddWorker(key, worker);
    return nullptr;
}

// One book as its worker sets it up: a state manager, one transfer response
// and listener per asset, each asset's download a real file.
class Book {
public:
    Book(const std::string& root, const std::string& key, pncdm::TodoItem* todo = nullptr,
         const std::string& type = "EBOK")
        : root_(root), key_(key) {
        std::filesystem::create_directories(root + "/books");
        std::filesystem::create_directories(root + "/downloads");
        manager = std::make_shared<cdm::ContentStateManager>(key, type, root + "/books", todo);
    }

    void Manifest() {
        auto manifest = std::make_shared<pncdm::ManifestAsset>();
        manifest->SetPath(Download(key_ + ".mf", "manifest of " + key_));
        manifest->SetClientData({{"title", "Title"}});
        manager->SetManifestAsset(manifest);
    }

    // `size` is the asset's size in the manifest (0: none given).
    void Asset(const std::string& id, Requirement requirement, const std::string& assetType,
               const std::string& contentType = "application/octet-stream", const std::string& content = "",
               std::int64_t size = 0) {
        auto response = MakeResponse(id, ++lastId_, Download(id + ".part", content.empty() ? "data of " + id : content),
                                     {{"assettype", assetType}, {"title", "Title"}, {"assetid", id},
                                      {"isOptionalAttachable", "0"}});
        manager->AddFileTransferResponse(response, requirement);
        ids_[id] = lastId_;
        contentTypes_[id] = contentType;
        listeners_[id] = std::make_shared<cdm::AssetTransferListener>(manager, id, requirement, size);
    }

    void Report(const std::string& id, int code, std::int64_t bytes = 0, int http = 200, Headers headers = {},
                int deferred = 0) {
        headers["Content-Type"] = contentTypes_[id];
        listeners_.at(id)->OnStatusUpdate(MakeStatus(code, bytes, http, headers, deferred, ids_[id]));
    }

    std::shared_ptr<ftm::FileTransferListener> Listener(const std::string& id) { return listeners_.at(id); }
    std::string DownloadPath(const std::string& id) const { return root_ + "/downloads/" + id + ".part"; }
    std::string Books() const { return root_ + "/books"; }
    std::string Sdr() const { return root_ + "/books/Title_" + key_ + ".sdr"; }
    ContentStatusEnum Status() const { return manager->GetContentState()->GetContentStatus(); }

    std::shared_ptr<cdm::ContentStateManager> manager;

private:
    std::string Download(const std::string& name, const std::string& content) {
        const std::string path = root_ + "/downloads/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string root_;
    std::string key_;
    int lastId_ = 0;
    std::map<std::string, int> ids_;
    std::map<std::string, std::string> contentTypes_;
    std::map<std::string, std::shared_ptr<cdm::AssetTransferListener>> listeners_;
};

class ContentStateE2ETest : public fetchwelltest::CatalogOnDevice {
protected:
    void SetUp() override {
        PrepareBusService("secret-s");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        catalogd::FakeCatalogd::Options options = CatalogOptions("state-entries.json", "secret-s");
        options.recordFile = dir_.file("record.jsonl");
        ASSERT_NO_FATAL_FAILURE(StartCatalog(options));
    }

    // Changes the catalog has received so far.
    std::size_t Changes() const {
        std::size_t changes = 0;
        for (const std::string& line : catalog_->recordLines()) {
            std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(line.c_str()), cJSON_Delete);
            const char* path = cJSON_GetStringValue(cJSON_GetObjectItem(json.get(), "path"));
            changes += path != nullptr && std::string(path) == "/change" ? 1 : 0;
        }
        return changes;
    }

    std::string Root(const std::string& name) {
        const std::string root = dir_.file(name);
        std::filesystem::create_directories(root);
        return root;
    }

};

TEST_F(ContentStateE2ETest, DecisionTable) {
    // Each case: the book's assets per requirement as their reported codes
    // (one asset per code; -1 registers an asset that never reports), and
    // the book's status without and with a fixed layout. Every book has the
    // three Required assets that the fixed-layout answer needs first.
    struct Case {
        const char* name;
        std::vector<int> required;  // beyond the three that complete
        std::vector<int> preferred, deferred, optional;
        ContentStatusEnum flowing, fixed;
    };
    using S = ContentStatusEnum;
    const Case cases[] = {
        {"only required", {}, {}, {}, {}, S::SUCCEEDED, S::SUCCEEDED},
        {"required 304 counts", {304}, {}, {}, {}, S::SUCCEEDED, S::SUCCEEDED},
        {"required cancelled before failed", {1000, 9}, {}, {}, {}, S::CANCEL, S::CANCEL},
        {"required paused", {6}, {}, {}, {}, S::PAUSED, S::PAUSED},
        {"required failed while another runs", {9, 2}, {}, {}, {}, S::ERROR, S::ERROR},
        {"required running", {2}, {}, {}, {}, S::DOWNLOADING, S::DOWNLOADING},
        {"required not yet reported", {-1}, {}, {}, {}, S::DOWNLOADING, S::DOWNLOADING},
        {"preferred cancelled", {}, {1000}, {}, {}, S::CANCEL, S::CANCEL},
        {"preferred paused", {}, {6}, {}, {}, S::PAUSED, S::PAUSED},
        {"preferred running", {}, {2}, {}, {}, S::DOWNLOADING, S::DOWNLOADING},
        {"preferred failed is dropped", {}, {9}, {}, {}, S::SUCCEEDED, S::SUCCEEDED},
        {"deferred cancelled", {}, {}, {1000}, {}, S::CANCEL, S::CANCEL},
        {"deferred running", {}, {}, {2}, {}, S::DOWNLOADING_OPENABLE, S::DOWNLOADING},
        {"deferred waiting", {}, {}, {-1}, {}, S::DOWNLOADING_OPENABLE, S::DOWNLOADING},
        {"deferred paused", {}, {}, {6}, {}, S::PAUSED_OPENABLE, S::PAUSED},
        {"deferred failed", {}, {}, {9}, {}, S::ERROR_OPENABLE, S::ERROR},
        {"optional running", {}, {}, {8}, {2}, S::SUCCEEDED_INCOMPLETE, S::SUCCEEDED_INCOMPLETE},
        {"optional failed is dropped", {}, {}, {8}, {9}, S::SUCCEEDED, S::SUCCEEDED},
        {"all done", {8}, {8}, {8}, {8}, S::SUCCEEDED, S::SUCCEEDED},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const bool fixed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fixed ? " (fixed layout)" : ""));
            ++n;
            Book book(Root("table" + std::to_string(n)), "X" + std::to_string(n));
            book.Asset("meta", Requirement::Required, "PAGORA_MAIN_METADATA", "application/json",
                       fixed ? "{\"fixedLayout\": true}" : "{\"fixedLayout\": false}");
            book.Asset("voucher", Requirement::Required, "DRM_VOUCHER");
            book.Asset("main", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-zvx");
            std::vector<std::pair<std::string, int>> reports;
            std::map<Requirement, std::int32_t> counts{{Requirement::Required, 3}};
            auto add = [&](Requirement r, const std::vector<int>& codes, const char* prefix) {
                for (std::size_t i = 0; i < codes.size(); ++i) {
                    const std::string id = prefix + std::to_string(i);
                    book.Asset(id, r, "PAGORA_MAIN_IMG", "image/png");
                    ++counts[r];
                    if (codes[i] >= 0) {
                        reports.emplace_back(id, codes[i]);
                    }
                }
            };
            add(Requirement::Required, c.required, "r");
            add(Requirement::Preferred, c.preferred, "p");
            add(Requirement::Deferred, c.deferred, "d");
            add(Requirement::Optional, c.optional, "o");
            book.manager->SetRequirementCounts(counts);
            // The metadata file must be in place when the answer is asked for.
            for (const char* id : {"meta", "voucher", "main"}) {
                book.Report(id, 8);
            }
            for (const auto& report : reports) {
                book.Report(report.first, report.second);
            }
            EXPECT_EQ(static_cast<int>(book.Status()), static_cast<int>(fixed ? c.fixed : c.flowing));
        }
    }
}

TEST_F(ContentStateE2ETest, RepeatedSucceededPassesUpdateTheCatalogOnce) {
    Book book(Root("s1"), "S1");
    book.Asset("main", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-zvx");
    book.Asset("o1", Requirement::Optional, "PAGORA_MAIN_IMG", "image/png");
    book.manager->SetRequirementCounts({{Requirement::Required, 1}, {Requirement::Optional, 1}});
    const std::size_t before = Changes();
    book.Report("main", 8);
    for (int bytes = 10; bytes <= 50; bytes += 10) {
        book.Report("o1", 2, bytes);
        EXPECT_EQ(book.Status(), ContentStatusEnum::SUCCEEDED_INCOMPLETE);
    }
    EXPECT_EQ(Changes(), before + 1);
}

TEST_F(ContentStateE2ETest, ByteAccounting) {
    // Two reports of one asset, the sum after the second; another asset has
    // 300 bytes throughout.
    struct Report {
        int code;
        std::int64_t bytes;
        int deferred;
    };
    struct Case {
        Report first, second;
        std::int64_t sum;
        const char* why;
    };
    const Case cases[] = {
        {{2, 100, 0}, {2, 150, 0}, 450, "progress adds the difference"},
        {{2, 100, 0}, {2, 60, 0}, 400, "a late report of the same state"},
        {{2, 100, 0}, {3, 60, 0}, 360, "a changed state takes the difference back"},
        {{3, 100, 0}, {1, 60, 0}, 400, "a late queued report"},
        {{3, 100, 0}, {2, 60, 0}, 400, "a late running report"},
        {{3, 100, 0}, {6, 60, 0}, 400, "a late paused report"},
        {{2, 100, 0}, {2, -1, 0}, 400, "a negative count"},
        {{2, 100, 0}, {6, 250, 9}, 550, "counted, though not stored"},
        {{8, 100, 0}, {2, 500, 0}, 400, "after completion nothing changes"},
        {{9, 100, 0}, {2, 500, 0}, 400, "after a failure nothing changes"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ++n;
        Book book(Root("bytes" + std::to_string(n)), "B" + std::to_string(n));
        book.Asset("a", Requirement::Required, "PAGORA_MAIN_IMG");
        book.Asset("b", Requirement::Required, "PAGORA_MAIN_IMG");
        book.manager->SetRequirementCounts({{Requirement::Required, 2}});
        book.manager->SetTotalBytes(1000);
        book.Report("b", 2, 300);
        book.Report("a", c.first.code, c.first.bytes, 200, {}, c.first.deferred);
        EXPECT_EQ(book.manager->GetContentState()->GetBytesTransferred(), 300 + c.first.bytes);
        book.Report("a", c.second.code, c.second.bytes, 200, {}, c.second.deferred);
        const auto state = book.manager->GetContentState();
        EXPECT_EQ(state->GetBytesTransferred(), c.sum);
        EXPECT_EQ(state->GetTotalBytes(), 1000);
        const auto stored = book.manager->GetFileTransferResponse("a", Requirement::Required)->GetFileTransferStatus();
        const bool ignored = c.first.code == 8 || c.first.code == 9;
        const bool kept = ignored || c.second.deferred == 9;
        EXPECT_EQ(stored->GetFileTransferStatusCode(), kept ? c.first.code : c.second.code);
        // The book's record shows the report unless it was ignored.
        EXPECT_EQ(state->GetTransferStatusCode(), ignored ? c.first.code : c.second.code);
        EXPECT_EQ(state->GetDeferredCode(), ignored ? c.first.deferred : c.second.deferred);
    }
}

TEST_F(ContentStateE2ETest, DropRule) {
    // Every report that makes the listener forget its asset; all others of
    // the grid below are kept.
    const std::set<std::tuple<Requirement, int, int>> droppedCases = {
        {Requirement::Optional, 0, 0},   {Requirement::Optional, 0, 15},  {Requirement::Optional, 9, 0},
        {Requirement::Optional, 9, 15},  {Requirement::Preferred, 0, 0},  {Requirement::Preferred, 0, 15},
        {Requirement::Preferred, 2, 15}, {Requirement::Preferred, 8, 15}, {Requirement::Preferred, 9, 0},
        {Requirement::Preferred, 9, 15},
    };
    int n = 0;
    for (const Requirement requirement :
         {Requirement::Required, Requirement::Optional, Requirement::Preferred, Requirement::Deferred}) {
        for (const int code : {0, 2, 8, 9}) {
            for (const int deferred : {0, 15}) {
                const bool dropped = droppedCases.count({requirement, code, deferred}) != 0;
                SCOPED_TRACE("requirement " + std::to_string(static_cast<int>(requirement)) + " code " +
                             std::to_string(code) + " deferred " + std::to_string(deferred));
                ++n;
                Book book(Root("drop" + std::to_string(n)), "D" + std::to_string(n));
                book.Asset("a", requirement, "PAGORA_MAIN_IMG");
                book.manager->SetRequirementCounts({{requirement, 1}});
                book.Report("a", code, 5, 200, {}, deferred);
                EXPECT_EQ(book.manager->GetFileTransferResponse("a", requirement) == nullptr, dropped);
                if (dropped && code == 8) {
                    EXPECT_FALSE(Exists(book.DownloadPath("a"))) << "a finished transfer dropped leaves its file";
                }
                if (code == 2) {
                    // Dropped or not, the daemon still writes it.
                    EXPECT_TRUE(Exists(book.DownloadPath("a"))) << "a transfer not finished lost its file";
                }
                if (requirement == Requirement::Preferred) {
                    EXPECT_EQ(book.manager->GetContentState()->GetHasPreferred(), !dropped);
                }
                // The status goes on to the book either way.
                EXPECT_EQ(book.manager->GetContentState()->GetTransferStatusCode(), code);
            }
        }
    }
}

// A completed body against the manifest's size: the report's total length
// equals its bytes only where HTTP marked the body's end, and then the body
// stands; otherwise a known size must be met.
struct BodyRow {
    const char* name;
    std::int64_t size;    // in the manifest
    std::int64_t bytes;   // the body
    std::int64_t total;   // the report's total length
    int stored;           // the transfer status the book keeps
    int logLevel;         // of the line on the differing size; 0: none
};

void PrintTo(const BodyRow& row, std::ostream* out) { *out << row.name; }

class ContentStateBodyTest : public ContentStateE2ETest, public ::testing::WithParamInterface<BodyRow> {};

TEST_P(ContentStateBodyTest, AKnownSizeDecidesOnlyABodyWhoseEndHttpDidNotMark) {
    const BodyRow& row = GetParam();
    Book book(Root("body"), "W1");
    book.Asset("main1", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-zvx", "", row.size);
    // A second Required asset that never reports keeps the book open.
    book.Asset("voucher1", Requirement::Required, "DRM_VOUCHER");
    book.manager->SetRequirementCounts({{Requirement::Required, 2}});
    auto status = MakeStatus(8, row.bytes, 200, {{"Content-Type", "application/x-zvx"}});
    status->SetTotalLength(row.total);
    fetchwelltest::LogCapture log;
    book.Listener("main1")->OnStatusUpdate(status);
    const auto stored = book.manager->GetFileTransferResponse("main1", Requirement::Required)->GetFileTransferStatus();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetFileTransferStatusCode(), row.stored);
    EXPECT_EQ(Exists(book.DownloadPath("main1")), row.stored == 8)
        << "the download file does not go with the status";
    const std::string differs = "Asset main1 arrived with " + std::to_string(row.bytes) +
                                " bytes; the manifest gives " + std::to_string(row.size);
    EXPECT_EQ(log.count(differs, "AssetTransferListener", 10), row.logLevel == 10 ? 1u : 0u);
    EXPECT_EQ(log.count(differs + " (the server's length was met)", "AssetTransferListener", 2),
              row.logLevel == 2 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ContentStateBodyTest,
    ::testing::Values(BodyRow{"LengthMetShorterThanTheSize", 512, 12, 12, 8, 2},
                      BodyRow{"LengthMetLongerThanTheSize", 512, 517, 517, 8, 2},
                      BodyRow{"ClosedShortOfTheSize", 512, 12, 0, 9, 10},
                      BodyRow{"ClosedBeyondTheSize", 512, 517, 0, 9, 10},
                      BodyRow{"ClosedOneByteShortOfTheSize", 512, 511, 0, 9, 10},
                      BodyRow{"ClosedOneByteBeyondTheSize", 512, 513, 0, 9, 10},
                      BodyRow{"ClosedAtTheSize", 512, 512, 0, 8, 0},
                      BodyRow{"ClosedWithoutASize", -1, 12, 0, 8, 0},
                      BodyRow{"ClosedWithTheSizeAtTheReadersLimit", 2147483647, 12, 0, 8, 0},
                      // An empty body cannot show that its end was marked.
                      BodyRow{"EmptyAgainstASize", 512, 0, 0, 9, 10}),
    [](const ::testing::TestParamInfo<BodyRow>& info) { return std::string(info.param.name); });

TEST_F(ContentStateE2ETest, FiveAssetBookFromFirstReportToRetirement) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");

    Book book(Root("five"), "S2", new pncdm::TodoItem("topic", "todo-5", "h", "dd", "why", "cust", "Title"));
    book.Manifest();
    book.Asset("main1", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-zvx");
    book.Asset("meta1", Requirement::Required, "PAGORA_MAIN_METADATA", "application/json", "{}");
    book.Asset("voucher1", Requirement::Required, "DRM_VOUCHER");
    book.Asset("att1", Requirement::Deferred, "PAGORA_MAIN_ATTACHABLE", "image/png");
    book.Asset("img1", Requirement::Optional, "PAGORA_MAIN_IMG", "image/jpeg");
    book.manager->SetRequirementCounts(
        {{Requirement::Required, 3}, {Requirement::Deferred, 1}, {Requirement::Optional, 1}});
    book.manager->SetTotalBytes(500);
    bool retired = false;
    RegisterWorker("S2_EBOK", &retired);

    const std::size_t changesBefore = Changes();
    struct Step {
        const char* id;
        int code;
        const char* status;    // contentStatus of the event
        const char* finished;  // parameter 8
    };
    const Step steps[] = {
        {"main1", 2, "5", "0"},  {"meta1", 8, "5", "0"}, {"voucher1", 8, "5", "0"},
        {"main1", 8, "50", "0"}, {"att1", 8, "8", "0"},  {"img1", 8, "8", "1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.id) + " " + std::to_string(step.code));
        book.Report(step.id, step.code, 100, 200, {{"ETag", std::string("\"") + step.id + "\""}});
        const auto params = EventParams(watch.ReadLine());
        ASSERT_EQ(params.size(), 9u);
        EXPECT_EQ(params[0], "S2");
        EXPECT_EQ(params[1], "EBOK");
        EXPECT_EQ(Item(params[2], "contentStatus"), step.status);
        EXPECT_EQ(params[7], step.finished);
        EXPECT_EQ(params[8], "false");
        if (std::string(step.status) != "5") {
            // Placed before the event went out, so the event carries it.
            EXPECT_EQ(params[5], book.Sdr());
        } else {
            EXPECT_EQ(params[5], "");
        }
    }

    // Files at their places; the book file moved after its sidecar files.
    const std::string assets = book.Sdr() + "/assets";
    EXPECT_EQ(fetchwelltest::Content(book.Sdr() + "/S2.mf"), "manifest of S2");
    EXPECT_EQ(fetchwelltest::Content(assets + "/metadata.zvx"), "{}");
    EXPECT_EQ(fetchwelltest::Content(assets + "/voucher"), "data of voucher1");
    EXPECT_EQ(fetchwelltest::Content(assets + "/attachables/att1.png"), "data of att1");
    EXPECT_EQ(fetchwelltest::Content(book.Books() + "/Title_S2.jpg"), "data of img1");
    const std::string mainBook = book.Books() + "/Title_S2.zvx";
    EXPECT_EQ(fetchwelltest::Content(mainBook), "data of main1");
    struct stat main {}, voucher {}, metadata {};
    ASSERT_EQ(stat(mainBook.c_str(), &main), 0);
    ASSERT_EQ(stat((assets + "/voucher").c_str(), &voucher), 0);
    ASSERT_EQ(stat((assets + "/metadata.zvx").c_str(), &metadata), 0);
    auto nanos = [](const struct stat& s) { return s.st_ctim.tv_sec * 1000000000LL + s.st_ctim.tv_nsec; };
    EXPECT_GE(nanos(main), nanos(voucher));
    EXPECT_GE(nanos(main), nanos(metadata));
    for (const char* id : {"main1", "meta1", "voucher1", "att1", "img1"}) {
        EXPECT_FALSE(Exists(book.DownloadPath(id))) << id;
    }

    // The todo service hears the outcome once.
    const std::string line = todo.ReadLine();
    EXPECT_NE(line.find("reportStatus"), std::string::npos) << line;
    EXPECT_NE(line.find("\"status\":\\t1,"), std::string::npos) << line;
    EXPECT_NE(line.find("success"), std::string::npos) << line;
    EXPECT_NE(line.find("todo-5"), std::string::npos) << line;

    // The metadata file holds each completed asset's validator.
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(
        cJSON_Parse(fetchwelltest::Content(book.Sdr() + "/AssetDownloadMetadata.meta").c_str()), cJSON_Delete);
    ASSERT_TRUE(cJSON_IsArray(json.get()));
    std::vector<std::string> keys;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, json.get()) {
        keys.push_back(element->child->string);
        EXPECT_EQ(cJSON_GetStringValue(cJSON_GetObjectItem(element->child, "ETag")),
                  "\"" + keys.back() + "\"");
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"main1", "meta1", "voucher1", "img1", "att1"}));

    // Row 10 once and the completion once.
    EXPECT_EQ(Changes(), changesBefore + 2);
    EXPECT_TRUE(retired);
    EXPECT_EQ(cdm::ContentDownloadManager::GetInstance()->GetWorker("S2", "EBOK"), nullptr);
}

TEST_F(ContentStateE2ETest, MainBookNotModifiedKeepsThePlacedBookAndAsksForARescan) {
    ChildProcess scanner({VESK_CLI, "own", "com.tamsel.scanner"});
    ASSERT_EQ(scanner.ReadLine(), "ready");
    Book book(Root("notmodified"), "N1");
    book.Manifest();
    book.Asset("main1", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-zvx");
    book.Asset("img1", Requirement::Required, "PAGORA_MAIN_IMG", "image/png");
    book.manager->SetRequirementCounts({{Requirement::Required, 2}});
    std::ofstream(book.Books() + "/Title_N1.zvx", std::ios::binary) << "the book in place";
    std::ofstream(book.Books() + "/Title_N1.png", std::ios::binary) << "the image in place";
    bool retired = false;
    RegisterWorker("N1_EBOK", &retired);

    book.Report("img1", 8, 1, 304);
    book.Report("main1", 8, 1, 304);
    EXPECT_EQ(book.Status(), ContentStatusEnum::SUCCEEDED);
    EXPECT_EQ(scanner.ReadLine(), "set\treScanFile\ts:" + book.Books() + "/Title_N1.zvx");
    EXPECT_FALSE(Exists(book.DownloadPath("main1")));
    EXPECT_FALSE(Exists(book.DownloadPath("img1")));
    EXPECT_EQ(fetchwelltest::Content(book.Books() + "/Title_N1.zvx"), "the book in place");
    EXPECT_EQ(fetchwelltest::Content(book.Books() + "/Title_N1.png"), "the image in place");
    EXPECT_TRUE(retired);
}

// A 304 vouches for the file already in place: with that file gone, the
// book must not end finished without it. An attachable answered so, whose
// file is gone or not of the manifest's size, is failed (Deferred: the book
// ends 54) or left out (Optional), and what its transfer wrote goes with
// it, before the book's final event: the book in place stays as it was,
// with nothing of the download beside it, also for a listener that looks as
// it hears the end. A size at the manifest reader's limit says nothing of
// the file: one of 3 GiB stands.
TEST_F(ContentStateE2ETest, ANotModifiedAnswerCountsOnlyWithItsFileInPlace) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    struct Case {
        const char* name;
        bool bookThere;
        bool voucherThere;
        // An attachable, reported after the book file.
        std::optional<Requirement> attachable;
        ContentStatusEnum ends;
        std::int64_t attachableBytes = -1;  // its file in place (sparse); -1: gone
        std::int64_t attachableSize = 0;    // in the manifest; 0: none
    };
    const Case cases[] = {
        {"both in place", true, true, std::nullopt, ContentStatusEnum::SUCCEEDED},
        {"book file gone", false, true, std::nullopt, ContentStatusEnum::ERROR},
        {"voucher gone", true, false, std::nullopt, ContentStatusEnum::ERROR},
        {"deferred attachable gone", true, true, Requirement::Deferred, ContentStatusEnum::ERROR_OPENABLE},
        {"optional attachable gone", true, true, Requirement::Optional, ContentStatusEnum::SUCCEEDED},
        {"deferred attachable of another size", true, true, Requirement::Deferred, ContentStatusEnum::ERROR_OPENABLE,
         5, 10},
        {"deferred attachable of 3 GiB, at the size the manifest can give", true, true, Requirement::Deferred,
         ContentStatusEnum::SUCCEEDED, 3LL << 30, 2147483647},
    };
    // A file's content, or for one too large to read, its size.
    const auto contentOf = [](const std::filesystem::path& path) {
        const std::uintmax_t size = std::filesystem::file_size(path);
        return size > (1u << 20) ? std::to_string(size) + " bytes" : fetchwelltest::Content(path.string());
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "NM" + std::to_string(++n);
        Book book(Root("notmodified" + std::to_string(n)), key);
        book.Asset("main", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-zvx");
        book.Asset("voucher", Requirement::Required, "DRM_VOUCHER");
        const std::string attachable = book.Sdr() + "/assets/attachables/att.png";
        if (c.attachable) {
            book.Asset("att", *c.attachable, "PAGORA_MAIN_ATTACHABLE", "image/png", "", c.attachableSize);
            book.manager->SetRequirementCounts({{Requirement::Required, 2}, {*c.attachable, 1}});
        } else {
            book.manager->SetRequirementCounts({{Requirement::Required, 2}});
        }
        if (c.bookThere) {
            std::ofstream(book.Books() + "/Title_" + key + ".zvx", std::ios::binary) << "the book in place";
        }
        std::filesystem::create_directories(book.Sdr() + "/assets");
        if (c.voucherThere) {
            std::ofstream(book.Sdr() + "/assets/voucher", std::ios::binary) << "the voucher in place";
        }
        std::string attachableInPlace;
        if (c.attachableBytes >= 0) {
            std::filesystem::create_directories(book.Sdr() + "/assets/attachables");
            std::ofstream(attachable, std::ios::binary).close();
            std::filesystem::resize_file(attachable, static_cast<std::uintmax_t>(c.attachableBytes));
            attachableInPlace = contentOf(attachable);
        }
        bool retired = false;
        const auto hold = std::make_shared<RetirementHold>();
        RegisterWorker(key + "_EBOK", &retired, c.attachable ? hold : nullptr);
        book.Report("voucher", 8, 0, 304);
        book.Report("main", 8, 0, 304);
        if (c.attachable) {
            // The book ends on a thread of its own and is not retired until
            // the listener below has looked.
            std::thread ending([&book] { book.Report("att", 8, 0, 304); });
            std::string line;
            bool heard = false;
            bool leftThere = false;
            while (!heard && (line = watch.ReadLine()) != "<timeout>" && line != "<eof>") {
                const auto params = EventParams(line);
                heard = params.size() == 9 && params[0] == key && params[7] == "1";
                leftThere = heard && Exists(book.DownloadPath("att"));
            }
            hold->Release();
            ending.join();
            EXPECT_TRUE(heard) << "no final event of " << key << "; last line: " << line;
            EXPECT_FALSE(leftThere) << "the final event went out with what the transfer wrote still there";
        }
        EXPECT_EQ(book.Status(), c.ends);
        EXPECT_TRUE(retired);
        if (c.attachable) {
            EXPECT_FALSE(Exists(book.DownloadPath("att"))) << "what the transfer wrote is left";
            std::map<std::string, std::string> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(book.Books())) {
                if (!entry.is_directory()) {
                    files[std::filesystem::relative(entry.path(), book.Books()).string()] = contentOf(entry.path());
                }
            }
            std::map<std::string, std::string> expected = {{"Title_" + key + ".zvx", "the book in place"},
                                                           {"Title_" + key + ".sdr/assets/voucher",
                                                            "the voucher in place"}};
            if (c.attachableBytes >= 0) {
                expected[std::filesystem::relative(attachable, book.Books()).string()] = attachableInPlace;
            }
            EXPECT_EQ(files, expected);
        }
    }
}

TEST_F(ContentStateE2ETest, ARecordWithoutKeyIsNotBroadcastButCompletes) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    bool retired = false;
    RegisterWorker("_EBOK", &retired);
    {
        Book book(Root("nokey"), "", new pncdm::TodoItem("topic", "todo-nokey", "h", "dd", "why", "cust", "T"));
        book.Asset("main1", Requirement::Required, "PAGORA_MAIN_IMG");
        book.manager->SetRequirementCounts({{Requirement::Required, 1}});
        fetchwelltest::LogCapture log;
        book.Report("main1", 8);
        EXPECT_EQ(log.count("Exception in BroadcastContentStatus: Failed to broadcast content status cdekey or "
                            "cdetype is missing",
                            "DownloadStateNotifier", 10),
                  1u);
    }
    const std::string line = todo.ReadLine();
    EXPECT_NE(line.find("todo-nokey"), std::string::npos) << line;
    EXPECT_TRUE(retired);

    // A later book's event is the next one the watcher sees.
    Book marker(Root("marker"), "M1");
    marker.Asset("a", Requirement::Required, "PAGORA_MAIN_IMG");
    marker.manager->SetRequirementCounts({{Requirement::Required, 1}});
    marker.Report("a", 2);
    const auto params = EventParams(watch.ReadLine());
    ASSERT_EQ(params.size(), 9u);
    EXPECT_EQ(params[0], "M1");
}

TEST_F(ContentStateE2ETest, ConcurrentReportsEndInOneFinalStatus) {
    constexpr int kThreads = 8;
    constexpr int kReports = 200;
    Book book(Root("threads"), "T1");
    std::map<Requirement, std::int32_t> counts{{Requirement::Required, kThreads}};
    for (int t = 0; t < kThreads; ++t) {
        book.Asset("a" + std::to_string(t), Requirement::Required, "PAGORA_MAIN_IMG");
    }
    book.manager->SetRequirementCounts(counts);
    book.manager->SetTotalBytes(kThreads * kReports);
    bool retired = false;
    RegisterWorker("T1_EBOK", &retired);
    fetchwelltest::LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        auto listener = book.Listener("a" + std::to_string(t));
        threads.emplace_back([listener, t] {
            for (int r = 1; r <= kReports; ++r) {
                listener->OnStatusUpdate(MakeStatus(r == kReports ? 8 : 2, r, 200, {}, 0, t + 1));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(book.Status(), ContentStatusEnum::SUCCEEDED);
    EXPECT_EQ(book.manager->GetContentState()->GetBytesTransferred(), kThreads * kReports);
    std::size_t finals = 0;
    for (const auto& line : log.lines()) {
        finals += line.message.rfind("content state params: contentStatus:8,", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(finals, 1u) << "exactly the last report finishes the book";
    EXPECT_TRUE(retired);
}

// A book is done only with every Required file in place. A side file that
// cannot be placed is left out when the book can do without it (not
// Required, or an annotation with no household profile to be named after:
// nobody owns the household here): the book still opens and ends a success,
// and the download metadata holds no entry for that file, so the next request
// fetches it whole again. A Required one fails the book: ERROR, the book file
// never placed, what the download placed taken back.
TEST_F(ContentStateE2ETest, ASideFileThatCannotBePlacedIsLeftOutUnlessTheBookNeedsIt) {
    struct Case {
        const char* name;
        const char* assetType;
        Requirement requirement;
        const char* inTheWay;  // below the sdr folder
        ContentStatusEnum ends;
    };
    const Case cases[] = {
        {"no household profile for a Required annotation", "PAGORA_USER_ANOT", Requirement::Required, "",
         ContentStatusEnum::SUCCEEDED},
        {"a folder where an Optional voucher goes", "DRM_VOUCHER", Requirement::Optional, "assets/voucher",
         ContentStatusEnum::SUCCEEDED},
        {"a folder where the Required voucher goes", "DRM_VOUCHER", Requirement::Required, "assets/voucher",
         ContentStatusEnum::ERROR},
        {"a folder where the Required metadata goes", "PAGORA_MAIN_METADATA", Requirement::Required,
         "assets/metadata.zvx", ContentStatusEnum::ERROR},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book(Root("sidefile-" + std::to_string(++n)), "F1");
        book.Manifest();
        book.Asset("main1", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-zvx");
        book.Asset("side1", c.requirement, c.assetType, "text/plain");
        book.manager->SetRequirementCounts({{Requirement::Required, c.requirement == Requirement::Required ? 2 : 1},
                                            {Requirement::Optional, c.requirement == Requirement::Optional ? 1 : 0}});
        if (*c.inTheWay != '\0') {
            std::filesystem::create_directories(book.Sdr() + "/" + c.inTheWay + "/in-the-way");
        }
        bool retired = false;
        RegisterWorker("F1_EBOK", &retired);
        book.Report("side1", 8);
        book.Report("main1", 8);
        EXPECT_EQ(book.Status(), c.ends);
        EXPECT_TRUE(retired);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(book.Books())) {
            EXPECT_NE(fetchwelltest::Content(entry.path().string()), "data of side1") << entry.path();
        }
        if (c.ends == ContentStatusEnum::ERROR) {
            EXPECT_FALSE(Exists(book.Books() + "/Title_F1.zvx"));
            EXPECT_FALSE(Exists(book.Sdr() + "/F1.mf"));
            EXPECT_TRUE(Exists(book.Sdr() + "/" + c.inTheWay + "/in-the-way")) << "not the download's to remove";
            continue;
        }
        EXPECT_EQ(fetchwelltest::Content(book.Books() + "/Title_F1.zvx"), "data of main1");
        EXPECT_EQ(fetchwelltest::Content(book.Sdr() + "/F1.mf"), "manifest of F1");
        const auto stored = cdm::MetadataHandler().ReadMetadata(book.Books(), "Title", "F1", "EBOK");
        EXPECT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.count("main1"), 1u);
    }
}

// The voucher served with the type the service asks for it by, and a book
// file of a usual book type: both named through the registry, so the book
// is placed and done.
TEST_F(ContentStateE2ETest, AVoucherOfItsAskedForTypeAndAnEpubBookArePlaced) {
    Book book(Root("types"), "T1");
    book.Manifest();
    book.Asset("main1", Requirement::Required, "PAGORA_MAIN_BASE", "application/epub+zip");
    book.Asset("voucher1", Requirement::Required, "DRM_VOUCHER", "application/x-com.zentro.drm.Voucher@1.0");
    book.manager->SetRequirementCounts({{Requirement::Required, 2}});
    bool retired = false;
    RegisterWorker("T1_EBOK", &retired);
    book.Report("voucher1", 8);
    book.Report("main1", 8);
    EXPECT_EQ(book.Status(), ContentStatusEnum::SUCCEEDED);
    EXPECT_TRUE(retired);
    EXPECT_EQ(fetchwelltest::Content(book.Books() + "/Title_T1.epub"), "data of main1");
    EXPECT_EQ(fetchwelltest::Content(book.Sdr() + "/assets/voucher"), "data of voucher1");
    EXPECT_EQ(fetchwelltest::Content(book.Sdr() + "/T1.mf"), "manifest of T1");
}

// A book that ends in ERROR takes back what its download placed, so no half
// placed book stays; a book in place before the download began stays whole.
TEST_F(ContentStateE2ETest, AnErrorRemovesWhatItsDownloadPlacedAndNothingElse) {
    for (const bool earlierBook : {false, true}) {
        SCOPED_TRACE(earlierBook ? "re-download of a placed book" : "new book");
        Book book(Root(earlierBook ? "error-again" : "error-new"), "E1");
        std::map<std::string, std::string> before;
        if (earlierBook) {
            std::filesystem::create_directories(book.Sdr() + "/assets");
            before = {{"Title_E1.zvx", "the earlier book"},
                      {"Title_E1.sdr/E1.mf", "the earlier manifest"},
                      {"Title_E1.sdr/assets/voucher", "the earlier voucher"}};
            for (const auto& [name, content] : before) {
                std::ofstream(book.Books() + "/" + name, std::ios::binary) << content;
            }
        }
        book.Manifest();
        book.Asset("meta1", Requirement::Required, "PAGORA_MAIN_METADATA", "application/json", "{}");
        book.Asset("att1", Requirement::Required, "PAGORA_MAIN_ATTACHABLE", "image/png");
        // The registry knows no extension for it: the book file cannot be named.
        book.Asset("main1", Requirement::Required, "PAGORA_MAIN_BASE", "application/x-unknown");
        book.manager->SetRequirementCounts({{Requirement::Required, 3}});
        bool retired = false;
        RegisterWorker("E1_EBOK", &retired);
        book.Report("meta1", 8);
        book.Report("att1", 8);
        book.Report("main1", 8);
        EXPECT_EQ(book.Status(), ContentStatusEnum::ERROR);
        EXPECT_TRUE(retired);
        std::map<std::string, std::string> after;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(book.Books())) {
            if (entry.is_regular_file()) {
                after[std::filesystem::relative(entry.path(), book.Books()).string()] =
                    fetchwelltest::Content(entry.path().string());
            }
        }
        // Every file of the earlier book as it was, the manifest the
        // download replaced too; what it added is gone.
        EXPECT_EQ(after, before);
    }
}

}  // namespace
