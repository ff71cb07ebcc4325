// Book requests from the download manager down to the transfer daemon: the
// request builder against the fake catalog on its fixed port, the worker and
// the manager against the daemon's scripted backend, with the status events
// and todo reports on the private bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusEvents.h"
#include "ChildProcess.h"
#include "CatalogOnDevice.h"
#include "TestSupport.h"
#include "catalogd/FakeCatalogd.h"
#include "cdm/ContentDownloadManager.h"
#include "cdm/ContentDownloadWorker.h"
#include "cdm/ManifestParserException.h"
#include "cdm/MemoryListener.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/ManifestParser.h"
#include "fetchwell/PreProcessor.h"
#include "pncdm/DownloadManagerRequestListener.h"
#include "pncdm/DownloadManagerTransportInterface.h"
#include "pncdm/EndPointGenerator.h"
#include "tmd/standin/ScriptedBackend.h"

namespace {

using fetchwelltest::ChildProcess;
using fetchwelltest::Eventually;
using fetchwelltest::EventParams;
using fetchwelltest::Item;
using tmd::standin::ScriptedBackend;
using Map = std::map<std::string, std::string>;

const char* const kService = "com.zentro.pagoracontentdownloadmanager";
const char* const kManagerTag = "ContentDownloadManager";
const char* const kWorkerTag = "ContentDownloadWorker";

cdm::ContentDownloadManager* Manager() { return cdm::ContentDownloadManager::GetInstance(); }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One resource of a manifest written by a test.
struct Res {
    std::string id;
    std::string requirement;
    std::string type = "PAGORA_MAIN_IMG";
    long long size = 100;
    std::string endpointType = "HTTP";
    std::string url = "http://127.0.0.1:1/asset";
    std::string directUrl = "http://127.0.0.1:1/direct";
};

std::string ManifestText(const std::string& key, const std::vector<Res>& resources) {
    std::ostringstream text;
    text << "{\"content\": {\"id\": \"" << key << "\", \"type\": \"EBOK\", \"revision\": \"r\"}, \"resources\": [";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const Res& r = resources[i];
        text << (i ? "," : "") << "{\"deliveryType\": \"DOWNLOAD\", \"id\": \"" << r.id << "\", \"requirement\": \""
             << r.requirement << "\", \"type\": \"" << r.type << "\", \"size\": " << r.size
             << ", \"endpoint\": {\"type\": \"" << r.endpointType << "\"";
        if (!r.url.empty()) {
            text << ", \"url\": \"" << r.url << "\"";
        }
        text << "}";
        if (!r.directUrl.empty()) {
            text << ", \"optimalEndpoint\": {\"directUrl\": \"" << r.directUrl << "\", \"expiresAfter\": 3600}";
        }
        text << "}";
    }
    text << "]}";
    return text.str();
}

// Every test starts and ends with an empty registry and a backend that holds
// no running transfer; the catalog knows R1 ("Quiet Harbour") and R2
// (archived, "Stone Garden").
class DownloadRequestE2ETest : public fetchwelltest::CatalogOnDevice {
protected:
    void SetUp() override {
        PrepareBusService("secret-r");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(StartCatalog(CatalogOptions("request-entries.json", "secret-r")));
        backend_ = std::make_shared<ScriptedBackend>();
        tmd::standin::useBackend(backend_);
        base_ = dir_.file("books");
        std::filesystem::create_directories(base_);
    }

    void TearDown() override {
        // Whatever a test left running is cancelled, so the next one starts
        // with an empty registry.
        for (const std::string& key : keys_) {
            Manager()->CancelDownload(pncdm::CancelPayload(key, "EBOK"));
            EXPECT_EQ(Manager()->GetWorker(key, "EBOK"), nullptr) << key;
        }
        if (backend_) {
            EXPECT_TRUE(backend_->waitForReports(std::chrono::seconds(10)));
            tmd::standin::useBackend(nullptr);
        }
        CatalogOnDevice::TearDown();
    }

    // Writes the book's manifest beside its books and returns the request.
    pncdm::DownloadPayload Book(const std::string& key, const std::vector<Res>& resources,
                                pncdm::TodoItem* todo = nullptr) {
        keys_.push_back(key);
        const std::string manifest = dir_.write(key + ".mf", ManifestText(key, resources));
        return pncdm::DownloadPayload(key, "EBOK", base_, manifest, todo);
    }

    // Waits until the backend has taken `count` enqueues.
    void WaitForEnqueues(std::size_t count) {
        ASSERT_TRUE(Eventually([&] { return backend_->enqueues().size() >= count; }))
            << "enqueues: " << backend_->enqueues().size() << " of " << count;
    }

    std::vector<std::string> EnqueuedIds() {
        std::vector<std::string> ids;
        for (const auto& call : backend_->enqueues()) {
            ids.push_back(call.desc.dedupKey().value_or("<none>"));
        }
        return ids;
    }

    std::map<std::string, int> EnqueuedPriorities() {
        std::map<std::string, int> priorities;
        for (const auto& call : backend_->enqueues()) {
            priorities[call.desc.dedupKey().value_or("<none>")] = call.desc.priority();
        }
        return priorities;
    }

    static tmd::TransferStatusFields Status(int id, int code) {
        tmd::TransferStatusFields fields;
        fields.transferId = id;
        fields.statusCode = code;
        return fields;
    }

    // Reads events until one of book `key` arrives; its parameters.
    static std::vector<std::string> NextEventOf(ChildProcess& watch, const std::string& key) {
        for (int i = 0; i < 50; ++i) {
            const std::string line = watch.ReadLine();
            if (line == "<timeout>" || line == "<eof>") {
                ADD_FAILURE() << "no event of " << key << ": " << line;
                return {};
            }
            const auto params = EventParams(line);
            if (params.size() == 9u && params[0] == key) {
                return params;
            }
        }
        ADD_FAILURE() << "no event of " << key;
        return {};
    }

    std::string base_;
    std::shared_ptr<ScriptedBackend> backend_;
    std::vector<std::string> keys_;
};

// ---- request builder ----

std::shared_ptr<pncdm::Asset> MakeAsset(const std::string& id, pncdm::AssetRequirementEnum requirement,
                                        pncdm::AssetTypeEnum type, const std::string& endpointType = "HTTP",
                                        const std::string& directUrl = "http://127.0.0.1:1/direct",
                                        std::int64_t size = 10) {
    return std::make_shared<pncdm::Asset>("DOWNLOAD", endpointType, "http://127.0.0.1:1/endpoint", id, requirement,
                                          "ctx", directUrl, size, 3600, type);
}

std::shared_ptr<cdm::Manifest> EmptyManifest() {
    return std::make_shared<cdm::Manifest>(std::make_shared<cdm::ManifestContent>("K", "EBOK", "r", "FULL"),
                                           std::vector<std::shared_ptr<pncdm::Asset>>{}, "ctx");
}

TEST_F(DownloadRequestE2ETest, BuilderHeaders) {
    using T = pncdm::AssetTypeEnum;
    using R = pncdm::AssetRequirementEnum;
    // Stored validators of R1 from an earlier download, and the files it
    // placed: an image of the manifest's size (10 bytes), no voucher, and
    // a metadata file of another size.
    const std::string sdr = base_ + "/Quiet Harbour_R1.sdr";
    std::filesystem::create_directories(sdr + "/assets");
    std::ofstream(sdr + "/AssetDownloadMetadata.meta")
        << R"([{"both": {"ETag": "\"e1\"", "Last-Modified": "Mon, 01 Jan 2024 00:00:00 GMT"}},)"
        << R"( {"dateonly": {"ETag": "", "Last-Modified": "Tue, 02 Jan 2024 00:00:00 GMT"}},)"
        << R"( {"gone": {"ETag": "\"e2\"", "Last-Modified": "Mon, 01 Jan 2024 00:00:00 GMT"}},)"
        << R"( {"resized": {"ETag": "\"e3\"", "Last-Modified": "Mon, 01 Jan 2024 00:00:00 GMT"}},)"
        << R"( {"big": {"ETag": "\"e4\"", "Last-Modified": ""}}])";
    std::ofstream(base_ + "/Quiet Harbour_R1.png") << "0123456789";
    std::ofstream(sdr + "/assets/metadata.zvx") << "short";
    // An attachable of 3 GiB (sparse), whose size the manifest can only give
    // as the reader's limit.
    std::filesystem::create_directories(sdr + "/assets/attachables");
    std::ofstream(sdr + "/assets/attachables/big.bin");
    std::filesystem::resize_file(sdr + "/assets/attachables/big.bin", 3LL << 30);
    struct Case {
        const char* name;
        const char* book;
        std::shared_ptr<pncdm::Asset> asset;
        Map expected;                   // exact values
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"voucher on a ZDP endpoint", "R1", MakeAsset("v", R::Required, T::DRM_VOUCHER),
         {{"Accept", "application/x-com.zentro.drm.Voucher@1.0"}, {"x-ZDP-Reason", "ServerInstruction"},
          {"X-ZDP-AttemptCount", "1"}},
         {"If-None-Match", "If-Modified-Since"}},
        {"both validators stored", "R1", MakeAsset("both", R::Required, T::PAGORA_MAIN_IMG),
         {{"If-None-Match", "\"e1\""}, {"If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"},
          {"Accept", "application/json"}},
         {}},
        {"empty entity tag", "R1", MakeAsset("dateonly", R::Required, T::PAGORA_MAIN_IMG),
         {{"If-Modified-Since", "Tue, 02 Jan 2024 00:00:00 GMT"}}, {"If-None-Match"}},
        // Validators stand for a file in place; without it a 304 would
        // leave the book without the file.
        {"validators stored, file gone", "R1", MakeAsset("gone", R::Required, T::DRM_VOUCHER),
         {{"x-ZDP-Reason", "ServerInstruction"}}, {"If-None-Match", "If-Modified-Since"}},
        {"validators stored, file of another size", "R1", MakeAsset("resized", R::Required, T::PAGORA_MAIN_METADATA),
         {{"x-ZDP-Reason", "ServerInstruction"}}, {"If-None-Match", "If-Modified-Since"}},
        {"validators stored, file beyond the size the manifest can give", "R1",
         MakeAsset("big", R::Required, T::PAGORA_MAIN_ATTACHABLE, "HTTP", "http://127.0.0.1:1/direct", 2147483647),
         {{"If-None-Match", "\"e4\""}}, {"If-Modified-Since"}},
        {"cde endpoint", "R1", MakeAsset("c", R::Required, T::PAGORA_MAIN_IMG, "cde"),
         {{"x-pn-appID", "PagoraAPP:com.tamsel.content"}},
         {"Accept-Language", "X-ZDP-AttemptCount", "x-ZDP-Reason", "Accept"}},
        {"archived book", "R2", MakeAsset("a", R::Required, T::PAGORA_MAIN_IMG),
         {{"x-ZDP-Reason", "ArchivedItem"}}, {}},
        {"book the catalog does not know", "U1", MakeAsset("a", R::Required, T::PAGORA_MAIN_IMG),
         {{"x-ZDP-Reason", "ServerInstruction"}}, {"If-None-Match", "If-Modified-Since"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pncdm::DownloadPayload payload(c.book, "EBOK", base_, base_ + "/m.mf", nullptr);
        PreProcessor builder(EmptyManifest(), &payload);
        const Map headers = builder.BuildFileTransferRequest(c.asset)->GetHeaders();
        for (const auto& header : c.expected) {
            const auto found = headers.find(header.first);
            ASSERT_NE(found, headers.end()) << header.first;
            EXPECT_EQ(found->second, header.second) << header.first;
        }
        for (const std::string& name : c.absent) {
            EXPECT_EQ(headers.count(name), 0u) << name;
        }
    }
}

TEST_F(DownloadRequestE2ETest, BuilderClientDataAndRequestFields) {
    using T = pncdm::AssetTypeEnum;
    using R = pncdm::AssetRequirementEnum;
    struct Case {
        const char* name;
        R requirement;
        T type;
        const char* attachable;
        int priority;
    };
    const Case cases[] = {
        {"optional attachable", R::Optional, T::PAGORA_MAIN_ATTACHABLE, "1", 1500},
        {"optional image", R::Optional, T::PAGORA_MAIN_IMG, "0", 1500},
        {"required attachable", R::Required, T::PAGORA_MAIN_ATTACHABLE, "0", 800},
        {"preferred attachable", R::Preferred, T::PAGORA_MAIN_ATTACHABLE, "0", 800},
        {"deferred voucher", R::Deferred, T::DRM_VOUCHER, "0", 1350},
    };
    pncdm::DownloadPayload payload("R1", "EBOK", base_, base_ + "/R1.mf", nullptr);
    PreProcessor builder(EmptyManifest(), &payload);
    EXPECT_EQ(builder.GetClientData(), (Map{{"title", "Quiet Harbour"}, {"language", "en-US"}, {"isArchived", "false"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = builder.BuildFileTransferRequest(MakeAsset("id-1", c.requirement, c.type));
        const Map data = request->GetClientData();
        EXPECT_EQ(data.at("isOptionalAttachable"), c.attachable);
        EXPECT_EQ(data.at("assettype"), pncdm::AssetTypeNames().at(c.type));
        EXPECT_EQ(request->GetPriority(), c.priority);
        EXPECT_EQ(data, (Map{{"title", "Quiet Harbour"},
                             {"language", "en-US"},
                             {"isArchived", "false"},
                             {"assetid", "id-1"},
                             {"isOptionalAttachable", c.attachable},
                             {"assettype", pncdm::AssetTypeNames().at(c.type)},
                             {"processClientOnProgressEvent", "true"},
                             {"ignoreTransferStatus", "false"},
                             {"ignoreDisplayStatus", "false"},
                             {"isClientTransferStatus", "true"},
                             {"cdeKey", "R1"},
                             {"cdeType", "EBOK"}}));
    }
    const auto request = builder.BuildFileTransferRequest(MakeAsset("id-2", R::Required, T::PAGORA_MAIN_IMG));
    EXPECT_EQ(request->GetDedupKey(), "id-2");
    EXPECT_EQ(request->GetGroup(), "R1_EBOK");
    EXPECT_EQ(request->GetUrl(), "http://127.0.0.1:1/endpoint");
    EXPECT_EQ(request->GetOptimalUrl(), "http://127.0.0.1:1/direct");
    EXPECT_EQ(request->GetFallbackUrl(), "http://127.0.0.1:1/direct") << "the direct URL, not the endpoint";
    EXPECT_EQ(request->GetOptimalUrlExpiry(), 3600);
    EXPECT_EQ(request->GetProgressInterval(), 200);
    EXPECT_EQ(request->GetPath(), base_ + "/id-2.temp_content");
    const auto noDirect =
        builder.BuildFileTransferRequest(MakeAsset("id-3", R::Required, T::PAGORA_MAIN_IMG, "HTTP", ""));
    EXPECT_EQ(noDirect->GetOptimalUrl(), "");
    EXPECT_EQ(noDirect->GetFallbackUrl(), "");

    // A book the catalog does not know takes its title from the todo item:
    // cut to 151 bytes, then cleaned of characters a file name cannot hold.
    std::unique_ptr<pncdm::TodoItem> todo(
        new pncdm::TodoItem("t", "id", "h", "d", "r", "c", "a/b" + std::string(147, 'x') + "?" + std::string(49, 'y')));
    pncdm::DownloadPayload todoPayload("U2", "EBOK", base_, base_ + "/U2.mf", todo.get());
    PreProcessor todoBuilder(EmptyManifest(), &todoPayload);
    EXPECT_EQ(todoBuilder.GetClientData(), (Map{{"title", "a_b" + std::string(147, 'x') + "_"}}));
}

TEST_F(DownloadRequestE2ETest, CatalogStoppedFailsTheBuilderAndTheBook) {
    ASSERT_TRUE(catalog_->stop());
    pncdm::DownloadPayload payload("R1", "EBOK", base_, base_ + "/R1.mf", nullptr);
    fetchwelltest::LogCapture log;
    EXPECT_THROW({ PreProcessor builder(EmptyManifest(), &payload); }, std::string);
    bool logged = false;
    for (const auto& line : log.lines()) {
        logged |= line.tag == "PreProcessor" && line.level == 10 &&
                  line.message.rfind("Failed in generating the clinet data", 0) == 0;
    }
    EXPECT_TRUE(logged);

    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", {{"a1", "Required"}})));
    const auto params = NextEventOf(watch, "R1");
    ASSERT_EQ(params.size(), 9u);
    EXPECT_EQ(Item(params[2], "contentStatus"), "53");
    EXPECT_TRUE(Eventually([] { return Manager()->GetWorker("R1", "EBOK") == nullptr; }));
    EXPECT_TRUE(backend_->enqueues().empty());
    EXPECT_TRUE(Eventually([&] {
        for (const auto& line : log.lines()) {
            if (line.tag == kWorkerTag &&
                line.message.rfind("Exception occurred in download thread of . Returning false. Error type: ", 0) == 0) {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(DownloadRequestE2ETest, ManualPullRequest) {
    pncdm::DownloadPayload payload("R1", "EBOK", base_, base_ + "/R1.mf", nullptr);
    const auto manifest = EmptyManifest();
    PreProcessor builder(manifest, &payload);
    auto sidecar = std::make_shared<pncdm::Asset>("DOWNLOAD", "HTTP", "http://127.0.0.1:1/lpr?guid=abc%21def%21g",
                                                  "lpr-1", pncdm::AssetRequirementEnum::Optional, "ctx", "", 10, -1,
                                                  pncdm::AssetTypeEnum::PAGORA_USER_ANOT);
    const auto request = builder.BuildManualPullRequest(sidecar);
    EXPECT_EQ(manifest->GetContent()->GetRevision(), "abc!def%21g") << "only the first %21 is unescaped";
    const std::string url = request->GetUrl();
    EXPECT_EQ(url.rfind("http://127.0.0.1/cmd.get.sidecar?", 0), 0u) << url;
    EXPECT_NE(url.find("key=R1"), std::string::npos) << url;
    EXPECT_NE(url.find("type=EBOK"), std::string::npos) << url;
    EXPECT_EQ(request->GetOptimalUrl(), url);
    EXPECT_EQ(request->GetFallbackUrl(), url);
    EXPECT_EQ(request->GetPriority(), 800);
    EXPECT_EQ(request->GetDedupKey(), "lpr-1");
    EXPECT_EQ(request->GetGroup(), "R1_EBOK");
    EXPECT_EQ(request->GetPath(), base_ + "/lpr-1.temp_content");
    EXPECT_EQ(request->GetClientData(),
              (Map{{"title", "Quiet Harbour"}, {"language", "en-US"}, {"isArchived", "false"},
                   {"assettype", "PAGORA_USER_ANOT"}}));
    Map common;
    pncdm::EndPointGenerator().GetAllHeaders(common);
    EXPECT_EQ(request->GetHeaders(), common) << "exactly the common headers";

    auto noGuid = std::make_shared<pncdm::Asset>("DOWNLOAD", "HTTP", "http://127.0.0.1:1/lpr", "lpr-2",
                                                 pncdm::AssetRequirementEnum::Optional, "ctx", "", 10, -1,
                                                 pncdm::AssetTypeEnum::PAGORA_USER_ANOT);
    EXPECT_THROW(builder.BuildManualPullRequest(noGuid), std::string);
}

// ---- worker ----

TEST_F(DownloadRequestE2ETest, EveryAssetIsSubmittedInManifestOrderWithItsPriority) {
    const std::vector<Res> resources = {{"o1", "Optional", "PAGORA_MAIN_IMG", 1000},
                                        {"r1", "Required", "PAGORA_MAIN_BASE", 300},
                                        {"d1", "Deferred", "PAGORA_MAIN_ATTACHABLE", 50},
                                        {"p1", "Preferred", "PAGORA_MAIN_IMG", 7},
                                        {"r2", "Required", "DRM_VOUCHER", 2}};
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", resources)));
    WaitForEnqueues(5);
    EXPECT_EQ(EnqueuedIds(), (std::vector<std::string>{"o1", "r1", "d1", "p1", "r2"}));
    EXPECT_EQ(EnqueuedPriorities(), (std::map<std::string, int>{{"o1", 1500}, {"r1", 800}, {"d1", 1350},
                                                                {"p1", 800}, {"r2", 800}}));
    const auto enqueued = backend_->enqueues();
    EXPECT_EQ(enqueued[0].desc.path().value_or(""), base_ + "/o1.temp_content");
    EXPECT_EQ(enqueued[0].desc.group().value_or(""), "R1_EBOK");

    const auto worker = Manager()->GetWorker("R1", "EBOK");
    ASSERT_NE(worker, nullptr);
    const auto manager = worker->GetStateManager();
    ASSERT_TRUE(Eventually([&] {
        return manager->GetFileTransferResponse("r2", pncdm::AssetRequirementEnum::Required) &&
               manager->GetFileTransferResponse("r2", pncdm::AssetRequirementEnum::Required)->GetFileTransferId() == 5;
    }));
    const auto manifestAsset = manager->GetManifestAsset();
    ASSERT_NE(manifestAsset, nullptr);
    EXPECT_EQ(manifestAsset->GetPath(), dir_.file("R1.mf"));
    EXPECT_EQ(manifestAsset->GetClientData().at("title"), "Quiet Harbour");

    // The totals were stored before the transfers ran: the first report
    // shows them (Optional sizes left out, and the Preferred asset counted).
    ASSERT_TRUE(backend_->report(2, [] {
        tmd::TransferStatusFields f = Status(2, 2);
        f.bytesTransferred = 100;
        return f;
    }()));
    const auto params = NextEventOf(watch, "R1");
    ASSERT_EQ(params.size(), 9u);
    EXPECT_EQ(Item(params[2], "contentStatus"), "5");
    EXPECT_EQ(Item(params[2], "totalBytes"), "359");
    EXPECT_EQ(params[8], "true") << "has a Preferred asset";
}

TEST_F(DownloadRequestE2ETest, OnDemandDownloadRequestsOptionalAndDeferredAssetsOnly) {
    struct Case {
        const char* key;
        const char* assetId;
        std::map<std::string, int> priorities;
    };
    const Case cases[] = {
        {"N1", "d1", {{"o1", 1500}, {"d1", 220}, {"o2", 1500}}},
        {"N2", "r1", {{"o1", 1500}, {"d1", 1350}, {"o2", 1500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        backend_ = std::make_shared<ScriptedBackend>();
        tmd::standin::useBackend(backend_);
        keys_.push_back(c.key);
        const std::string bookPath = base_ + "/" + c.key + ".zvx";
        std::filesystem::create_directories(bookPath);
        std::ofstream(bookPath + "/" + c.key + ".mf")
            << ManifestText(c.key, {{"r1", "Required"}, {"o1", "Optional"}, {"p1", "Preferred"}, {"d1", "Deferred"},
                                    {"o2", "Optional"}});
        ASSERT_TRUE(Manager()->DownloadAssetOnDemand(pncdm::OnDemandPayload(c.key, "EBOK", c.assetId, bookPath)));
        WaitForEnqueues(3);
        EXPECT_EQ(EnqueuedIds(), (std::vector<std::string>{"o1", "d1", "o2"}));
        EXPECT_EQ(EnqueuedPriorities(), c.priorities);
        EXPECT_EQ(backend_->enqueues()[0].desc.path().value_or(""), base_ + "/o1.temp_content");
        const auto worker = Manager()->GetWorker(c.key, "EBOK");
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->GetStateManager()->GetManifestAsset(), nullptr);
        Manager()->CancelDownload(pncdm::CancelPayload(c.key, "EBOK"));
        EXPECT_TRUE(backend_->waitForReports(std::chrono::seconds(10)));
    }
}

TEST_F(DownloadRequestE2ETest, OnDemandBookPaths) {
    // The manifest lies in the book path's folder; the base path is the
    // book path's parent.
    struct Case {
        std::string bookPath;
        bool started;
        std::string enqueuedPath;  // of the first asset; empty: none
    };
    const std::string relative = "rel-" + std::to_string(getpid());
    const Case cases[] = {
        {base_ + "/P1.zvx", true, base_ + "/o1.temp_content"},
        {relative, true, relative + "/o1.temp_content"},
        {"/P1.zvx", false, ""},
    };
    // The relative book path is read from the test's folder; the old folder
    // comes back however the test ends.
    struct Chdir {
        explicit Chdir(const std::string& to) : from(std::filesystem::current_path()) {
            std::filesystem::current_path(to);
        }
        ~Chdir() { std::filesystem::current_path(from); }
        std::filesystem::path from;
    };
    std::unique_ptr<Chdir> inTestFolder(new Chdir(dir_.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bookPath);
        backend_ = std::make_shared<ScriptedBackend>();
        tmd::standin::useBackend(backend_);
        std::error_code ignored;
        std::filesystem::create_directories(c.bookPath, ignored);
        std::ofstream(c.bookPath + "/P1.mf") << ManifestText("P1", {{"o1", "Optional"}});
        fetchwelltest::LogCapture log;
        EXPECT_EQ(Manager()->DownloadAssetOnDemand(pncdm::OnDemandPayload("P1", "EBOK", "o1", c.bookPath)), c.started);
        if (c.started) {
            WaitForEnqueues(1);
            EXPECT_EQ(backend_->enqueues()[0].desc.path().value_or(""), c.enqueuedPath);
            EXPECT_EQ(backend_->enqueues()[0].desc.priority(), 220);
            Manager()->CancelDownload(pncdm::CancelPayload("P1", "EBOK"));
        } else {
            EXPECT_EQ(log.count("Unable to initiate on demand  download.", kManagerTag, 10), 1u);
            EXPECT_TRUE(backend_->enqueues().empty());
        }
        EXPECT_EQ(Manager()->GetWorker("P1", "EBOK"), nullptr);
        EXPECT_TRUE(backend_->waitForReports(std::chrono::seconds(10)));
    }
    inTestFolder.reset();
    EXPECT_FALSE(Manager()->DownloadAssetOnDemand(pncdm::OnDemandPayload("P1", "EBOK", "o1", "")));
}

TEST_F(DownloadRequestE2ETest, ARefusedRequiredAssetCancelsTheBookAndNothingAfterItIsRequested) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    backend_->acceptEnqueues(false);
    fetchwelltest::LogCapture log;
    ASSERT_TRUE(Manager()->DownloadContent(
        Book("R1", {{"o1", "Optional"}, {"r1", "Required"}, {"r2", "Required"}, {"d1", "Deferred"}})));
    // The worker's last line: nothing of its list is submitted after it.
    ASSERT_TRUE(Eventually([&] {
        return log.count("Download stopped; the remaining assets are not requested", kWorkerTag, 2) == 1u;
    }));
    EXPECT_EQ(EnqueuedIds(), (std::vector<std::string>{"o1", "r1"})) << "a refused Optional asset stops nothing";
    EXPECT_TRUE(Eventually([] { return Manager()->GetWorker("R1", "EBOK") == nullptr; })) << "cancelled";
    // The worker's cancel runs on a thread of its own, and ends the record
    // after it has retired the worker.
    EXPECT_TRUE(Eventually([&] { return fetchwelltest::InFlightRecords(base_).empty(); }))
        << "records left after the cancel: " << testing::PrintToString(fetchwelltest::InFlightRecords(base_));
    EXPECT_EQ(log.count("Unable to Request Download for an asset : Required", kWorkerTag, 10), 1u);
    EXPECT_EQ(log.count("Unable to Request Download for an asset : Optional", kWorkerTag, 10), 1u);
    EXPECT_EQ(log.count("requested download", kWorkerTag, 2), 0u);
    EXPECT_TRUE(backend_->obliterates().empty()) << "no transfer was ever given an id";
    // The cancel's event is the only one that ends the book, and no ERROR
    // shows before it.
    std::vector<std::string> statuses;
    for (;;) {
        const std::string line = watch.ReadLine();
        ASSERT_NE(line, "<timeout>") << "no final event; seen: " << testing::PrintToString(statuses);
        const auto params = EventParams(line);
        ASSERT_EQ(params.size(), 9u) << line;
        statuses.push_back(Item(params[2], "contentStatus") + " finished=" + params[7]);
        if (params[7] == "1") {
            break;
        }
    }
    EXPECT_EQ(statuses.back(), "9 finished=1");
    for (const std::string& status : statuses) {
        EXPECT_EQ(status.find("53"), std::string::npos) << testing::PrintToString(statuses);
    }
}

TEST_F(DownloadRequestE2ETest, ReprioritiseARunningAsset) {
    fetchwelltest::LogCapture log;
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", {{"r1", "Required"}, {"o1", "Optional"}, {"d1", "Deferred"}})));
    WaitForEnqueues(3);
    auto logged = [&](const std::string& message) {
        return Eventually([&] {
            for (const auto& line : log.lines()) {
                if (line.message == message && line.tag == kWorkerTag) {
                    return true;
                }
            }
            return false;
        });
    };
    const auto worker = Manager()->GetWorker("R1", "EBOK");
    ASSERT_NE(worker, nullptr);
    const auto manager = worker->GetStateManager();
    ASSERT_TRUE(Eventually([&] {
        const auto response = manager->GetFileTransferResponse("d1", pncdm::AssetRequirementEnum::Deferred);
        return response && response->GetFileTransferId() == 3;
    }));

    // No status yet: modified to the on-demand priority.
    EXPECT_TRUE(Manager()->DownloadAssetOnDemand(pncdm::OnDemandPayload("R1", "EBOK", "o1", "")));
    ASSERT_TRUE(logged("successfully modified the priority."));
    ASSERT_EQ(backend_->modifies().size(), 1u);
    EXPECT_EQ(backend_->modifies()[0].desc.transferId(), 2);
    EXPECT_EQ(backend_->modifies()[0].desc.priority(), 220);

    // A finished transfer is left alone.
    tmd::TransferStatusFields finished = Status(3, 8);
    finished.bytesTransferred = 100;  // the manifest's size
    ASSERT_TRUE(backend_->report(3, finished));
    ASSERT_TRUE(backend_->waitForReports(std::chrono::seconds(10)));
    // The transfer client hands the report on from a thread of its own.
    ASSERT_TRUE(Eventually([&] {
        const auto response = manager->GetFileTransferResponse("d1", pncdm::AssetRequirementEnum::Deferred);
        const auto status = response ? response->GetFileTransferStatus() : nullptr;
        return status && static_cast<int>(status->GetFileTransferStatusCode()) == 8;
    }));
    EXPECT_TRUE(Manager()->DownloadAssetOnDemand(pncdm::OnDemandPayload("R1", "EBOK", "d1", "")));
    EXPECT_TRUE(logged("Could not modify the request. Cancelled failed or completed."));

    // An asset the book does not have.
    EXPECT_TRUE(Manager()->DownloadAssetOnDemand(pncdm::OnDemandPayload("R1", "EBOK", "zz", "")));
    EXPECT_TRUE(logged("Could not modify the request. Transfer is not yet started."));

    // The daemon refuses.
    backend_->setModifyAnswer(false);
    EXPECT_TRUE(Manager()->DownloadAssetOnDemand(pncdm::OnDemandPayload("R1", "EBOK", "r1", "")));
    EXPECT_TRUE(logged("Could not modify the request, FTM returned false."));
    EXPECT_EQ(backend_->modifies().size(), 2u);
}

TEST_F(DownloadRequestE2ETest, ABookThatCannotBeRequestedFailsOnceAndIsRetired) {
    struct Case {
        const char* key;
        std::function<std::string()> manifest;  // the manifest path
        const char* logged;
    };
    const Case cases[] = {
        {"F1", [&] { return dir_.file("missing.mf"); }, "Failed to parse manifest = File does not exists"},
        {"F2", [&] { return dir_.write("F2.mf", ManifestText("F2", {{"ok", "Required"}, {"../up", "Optional"}})); },
         "Failed to parse manifest = Asset id is not a file name: ../up"},
        {"F3", [&] { return dir_.write("F3.mf", ManifestText("F3", {})); }, "No asset to request"},
    };
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fetchwelltest::LogCapture log;
        ASSERT_TRUE(Manager()->DownloadContent(pncdm::DownloadPayload(c.key, "EBOK", base_, c.manifest(), nullptr)));
        // The next event on the bus is this book's only one.
        const auto params = EventParams(watch.ReadLine());
        ASSERT_EQ(params.size(), 9u);
        EXPECT_EQ(params[0], c.key);
        EXPECT_EQ(Item(params[2], "contentStatus"), "53");
        EXPECT_EQ(params[7], "1");
        EXPECT_TRUE(Eventually([&] { return Manager()->GetWorker(c.key, "EBOK") == nullptr; }));
        EXPECT_TRUE(Eventually([&] { return log.count(c.logged, kWorkerTag, 10) == 1u; }));
    }
    EXPECT_TRUE(backend_->enqueues().empty());
    // Nothing of the three followed: the next event is a later book's.
    ASSERT_TRUE(Manager()->DownloadContent(pncdm::DownloadPayload("F4", "EBOK", base_, dir_.file("no.mf"), nullptr)));
    const auto marker = EventParams(watch.ReadLine());
    ASSERT_EQ(marker.size(), 9u);
    EXPECT_EQ(marker[0], "F4");
    EXPECT_TRUE(Eventually([&] { return Manager()->GetWorker("F4", "EBOK") == nullptr; }));
}

// Lists that once left the book registered for good, with no final event:
// each book now ends once, and the next event on the bus is a later book's.
TEST_F(DownloadRequestE2ETest, EveryBookWithAnOddListEndsOnce) {
    Res noEndpoint{"o1", "Optional"};
    noEndpoint.url = "";
    noEndpoint.directUrl = "";
    struct Case {
        const char* key;
        std::vector<Res> resources;
        const char* status;   // of the one final event
        const char* logged;   // a worker's error line; null: none looked for
    };
    const Case cases[] = {
        {"E1", {{"r1", "Required"}, noEndpoint}, "8", "Unable to Request Download for an asset : Optional"},
        {"E2", {{"r1", "Required"}, {"", "Optional"}}, "8", "Unable to Request Download for an asset : Optional"},
        {"E3", {{"r1", "Required"}, {"o1", "Optional"}, {"o1", "Optional"}}, "53",
         "Failed to parse manifest = Asset id is repeated: o1"},
        {"E4", {{"main", "Required", "PAGORA_MAIN_BASE"}, {"main", "Optional"}}, "53",
         "Failed to parse manifest = Asset id is repeated: main"},
    };
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fetchwelltest::LogCapture log;
        const std::size_t before = backend_->enqueues().size();
        // The title names the placed files of a book the catalog does not know.
        ASSERT_TRUE(Manager()->DownloadContent(
            Book(c.key, c.resources, new pncdm::TodoItem("t", c.key, "h", "d", "r", "c", "Odd List"))));
        if (std::string(c.status) == "8") {
            WaitForEnqueues(before + 1);
            const auto taken = backend_->enqueues()[before];
            // The asset arrives whole; the refused one is not waited for.
            std::ofstream(taken.desc.path().value_or(dir_.file("lost"))) << std::string(100, 'x');
            tmd::TransferStatusFields done = Status(taken.transferId, 8);
            done.bytesTransferred = 100;
            done.totalLength = 100;
            done.responseCode = 200;
            done.headers = Map{{"Content-Type", "image/png"}};
            ASSERT_TRUE(backend_->report(taken.transferId, done));
        }
        std::vector<std::string> params;
        do {
            params = NextEventOf(watch, c.key);
            ASSERT_EQ(params.size(), 9u);
        } while (params[7] != "1");
        EXPECT_EQ(Item(params[2], "contentStatus"), c.status);
        EXPECT_TRUE(Eventually([&] { return Manager()->GetWorker(c.key, "EBOK") == nullptr; }));
        EXPECT_EQ(log.count(c.logged, kWorkerTag, 10), 1u);
        EXPECT_EQ(backend_->enqueues().size(), before + (std::string(c.status) == "8" ? 1u : 0u));
    }
    // Nothing of the four followed: the next event is a later book's.
    ASSERT_TRUE(Manager()->DownloadContent(pncdm::DownloadPayload("E9", "EBOK", base_, dir_.file("no.mf"), nullptr)));
    const auto marker = EventParams(watch.ReadLine());
    ASSERT_EQ(marker.size(), 9u);
    EXPECT_EQ(marker[0], "E9");
    EXPECT_TRUE(Eventually([&] { return Manager()->GetWorker("E9", "EBOK") == nullptr; }));
}

// ---- manager ----

TEST_F(DownloadRequestE2ETest, ADuplicateDownloadIsIgnored) {
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", {{"r1", "Required"}})));
    WaitForEnqueues(1);
    const auto worker = Manager()->GetWorker("R1", "EBOK");
    ASSERT_NE(worker, nullptr);
    fetchwelltest::LogCapture log;
    // Another manifest of the same assets and a todo item: the manifest is
    // not used; the item waits for the running download's outcome.
    EXPECT_TRUE(Manager()->DownloadContent(
        pncdm::DownloadPayload("R1", "EBOK", base_, dir_.write("other.mf", ManifestText("R1", {{"r1", "Required"}})),
                               new pncdm::TodoItem("t", "dup", "h", "d", "r", "c", "T"))));
    EXPECT_EQ(log.count("Unable to enqueue download considering duplicate, returning true.", kManagerTag, 2), 1u);
    EXPECT_EQ(Manager()->GetWorker("R1", "EBOK"), worker);
    EXPECT_EQ(worker->GetPayload()->GetManifestPath(), dir_.file("R1.mf"));
    EXPECT_EQ(worker->GetStateManager()->GetTodoItem(), nullptr);

    // A refused start frees the item too and registers nothing.
    EXPECT_FALSE(Manager()->DownloadContent(
        pncdm::DownloadPayload("R3", "EBOK", "", dir_.file("x.mf"), new pncdm::TodoItem("t", "i", "h", "d", "r", "c", "T"))));
    EXPECT_EQ(log.count("Unable to initiate enqueue download.", kManagerTag, 10), 1u);
    EXPECT_EQ(Manager()->GetWorker("R3", "EBOK"), nullptr);
}

TEST_F(DownloadRequestE2ETest, UnknownBookCancelAndQueryThroughTheRequestListener) {
    pncdm::DownloadManagerRequestListener listener;
    fetchwelltest::LogCapture log;
    listener.CancelDownload(pncdm::CancelPayload("nobody", "EBOK"));
    EXPECT_FALSE(listener.IsDownloadActive(pncdm::ActiveQueryPayload("nobody", "EBOK")));
    EXPECT_TRUE(Manager()->CancelDownload(pncdm::CancelPayload("nobody", "EBOK")));

    ASSERT_TRUE(listener.DownloadContent(Book("R1", {{"r1", "Required"}})));
    EXPECT_TRUE(listener.IsDownloadActive(pncdm::ActiveQueryPayload("R1", "EBOK")));
    WaitForEnqueues(1);
    // Keys are not escaped: "K" with type "1_EBOK" is the book "K_1" of type "EBOK".
    ASSERT_TRUE(listener.DownloadContent(Book("K_1", {{"k1", "Required"}})));
    EXPECT_TRUE(listener.IsDownloadActive(pncdm::ActiveQueryPayload("K", "1_EBOK")));
    EXPECT_TRUE(listener.DownloadContent(pncdm::DownloadPayload("K", "1_EBOK", base_, dir_.file("K_1.mf"), nullptr)));
    EXPECT_EQ(log.count("Unable to enqueue download considering duplicate, returning true.", kManagerTag, 2), 1u);
    WaitForEnqueues(2);
}

TEST_F(DownloadRequestE2ETest, CancelMidDownload) {
    ChildProcess watch({VESK_CLI, "watch", kService, "contentstatusevent"});
    ASSERT_EQ(watch.ReadLine(), "ready");
    ChildProcess todo({VESK_CLI, "own", "com.tamsel.todo"});
    ASSERT_EQ(todo.ReadLine(), "ready");
    backend_->setNextTransferId(0);
    // "o1" has no URL, so the client refuses it and it never gets an id.
    Res noUrl{"o1", "Optional"};
    noUrl.url = "";
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", {{"r1", "Required"}, noUrl, {"d1", "Deferred"}},
                                                new pncdm::TodoItem("t", "todo-c", "h", "d", "r", "c", "T"))));
    WaitForEnqueues(2);
    const auto worker = Manager()->GetWorker("R1", "EBOK");
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(Eventually([&] {
        const auto r = worker->GetStateManager()->GetFileTransferResponse("d1", pncdm::AssetRequirementEnum::Deferred);
        return r && r->GetFileTransferId() == 1;
    }));
    // The refused "o1" was dropped, and the book's status went out again.
    const auto dropped = NextEventOf(watch, "R1");
    ASSERT_EQ(dropped.size(), 9u);
    EXPECT_EQ(Item(dropped[2], "contentStatus"), "5");
    EXPECT_EQ(dropped[7], "0");
    // What the download has left so far, and a folder of the book that was
    // there before it began (nothing of it was placed yet).
    const std::string sdr = base_ + "/Quiet Harbour_R1.sdr";
    std::filesystem::create_directories(sdr);
    std::ofstream(sdr + "/earlier") << "x";
    for (const char* id : {"r1", "d1"}) {
        std::ofstream(base_ + "/" + id + ".temp_content") << "part";
    }
    cdm::MemoryListener memory;
    memory.OnMemoryEvent("processTooLarge");
    EXPECT_TRUE(Manager()->GetMemoryPressure());

    EXPECT_TRUE(Manager()->CancelDownload(pncdm::CancelPayload("R1", "EBOK")));
    EXPECT_EQ(fetchwelltest::InFlightRecords(base_), std::vector<std::string>()) << "records left after the cancel";
    std::vector<int> obliterated;
    for (const auto& call : backend_->obliterates()) {
        obliterated.push_back(call.transferId);
    }
    EXPECT_EQ(obliterated, (std::vector<int>{0, 1})) << "the daemon's transfer 0 included, the -1 of o1 not";
    for (;;) {
        const auto params = NextEventOf(watch, "R1");
        ASSERT_EQ(params.size(), 9u);
        EXPECT_EQ(Item(params[2], "contentStatus"), "9");
        if (params[7] == "1") {
            break;
        }
    }
    const std::string line = todo.ReadLine();
    EXPECT_NE(line.find("ContentDownloadCancelled"), std::string::npos) << line;
    EXPECT_NE(line.find("\"status\":\\t3,"), std::string::npos) << line;
    EXPECT_NE(line.find("todo-c"), std::string::npos) << line;
    EXPECT_EQ(Manager()->GetWorker("R1", "EBOK"), nullptr);
    EXPECT_FALSE(Manager()->GetMemoryPressure()) << "the registry became empty";
    EXPECT_TRUE(Exists(sdr + "/earlier"));
    EXPECT_FALSE(Exists(base_ + "/r1.temp_content"));
    EXPECT_FALSE(Exists(base_ + "/d1.temp_content"));
    EXPECT_FALSE(Exists(dir_.file("R1.mf")));

    // The book can be asked for again and gets a new worker.
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", {{"r1", "Required"}})));
    const auto again = Manager()->GetWorker("R1", "EBOK");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, worker);
    WaitForEnqueues(3);
}

TEST_F(DownloadRequestE2ETest, CancelWhileReportsStreamIn) {
    ASSERT_TRUE(Manager()->DownloadContent(Book("R1", {{"r1", "Required"}, {"r2", "Required"}, {"d1", "Deferred"}})));
    WaitForEnqueues(3);
    auto worker = Manager()->GetWorker("R1", "EBOK");
    ASSERT_NE(worker, nullptr);
    std::weak_ptr<cdm::ContentStateManager> book = worker->GetStateManager();
    auto state = worker->GetStateManager()->GetContentState();
    std::atomic<bool> stop{false};
    std::thread reporter([&] {
        for (int bytes = 1; !stop; ++bytes) {
            bool any = false;
            for (int id = 1; id <= 3; ++id) {
                tmd::TransferStatusFields f = Status(id, 2);
                f.bytesTransferred = bytes;
                f.totalLength = 1000000;
                any |= backend_->report(id, f);
            }
            if (!any) {
                break;  // every transfer is obliterated
            }
            // One round at a time, so the queue stays short.
            backend_->waitForReports(std::chrono::seconds(10));
        }
    });
    // Reports are flowing when the cancel comes.
    EXPECT_TRUE(Eventually([&] { return state->GetBytesTransferred() > 0; }));
    EXPECT_TRUE(Manager()->CancelDownload(pncdm::CancelPayload("R1", "EBOK")));
    EXPECT_EQ(fetchwelltest::InFlightRecords(base_), std::vector<std::string>()) << "records left after the cancel";
    stop = true;
    reporter.join();
    EXPECT_TRUE(backend_->waitForReports(std::chrono::seconds(10)));
    EXPECT_EQ(Manager()->GetWorker("R1", "EBOK"), nullptr);
    EXPECT_EQ(backend_->obliterates().size(), 3u);
    // Deliveries that had started before the cancel may still come in; the
    // book's state goes once the last of them is done, and later ones find
    // nothing to report to.
    worker.reset();
    state.reset();
    EXPECT_TRUE(Eventually([&] { return book.expired(); }));
}

}  // namespace
