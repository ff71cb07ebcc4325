// The content state records, the status text and byte count of the
// broadcast, the fixed-layout answer, the download metadata file and the
// worker registry: everything of the content state that reaches no fixed
// resource (no bus, no catalog).
#include <cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "TransferFixtures.h"
#include "cdm/AssetTransferListener.h"
#include "cdm/ContentDownloadManager.h"
#include "cdm/ContentState.h"
#include "cdm/ContentStateManager.h"
#include "cdm/FormatTypeHelper.h"
#include "cdm/MemoryListener.h"
#include "cdm/MetadataHandler.h"
#include "fetchwell/DownloadStateNotifier.h"

namespace {

using cdm::ContentStatusEnum;
using fetchwelltest::MakeResponse;
using fetchwelltest::MakeStatus;
using Requirement = pncdm::AssetRequirementEnum;

TEST(ContentStateTest, TerminalExactlyForTheFinalStatuses) {
    const std::map<int, bool> cases{{4, false}, {5, false}, {6, false}, {50, false}, {51, false}, {52, false},
                                    {8, true},  {9, true},  {53, true}, {54, true},  {55, true}};
    cdm::ContentState state;
    EXPECT_EQ(state.GetContentStatus(), ContentStatusEnum::DOWNLOADING);
    EXPECT_TRUE(state.GetHasPreferred());
    for (const auto& c : cases) {
        state.SetContentStatus(static_cast<ContentStatusEnum>(c.first));
        EXPECT_EQ(state.IsTerminal(), c.second) << c.first;
    }
}

TEST(ContentStateTest, TransferStatusReplacesTheHeaderMapAndLeavesTheBookFieldsAlone) {
    cdm::ContentState state;
    state.SetCdeKey("K");
    state.SetCdeType("EBOK");
    state.SetContentStatus(ContentStatusEnum::DOWNLOADING_OPENABLE);
    state.SetBytesTransferred(700);
    state.SetTotalBytes(1000);
    state.SetFinalBookPath("/b/T_K.sdr");
    state.SetHasPreferred(false);
    state.UpdateFromTransferStatus(MakeStatus(2, 5, 200, {{"ETag", "e1"}, {"X-A", "1"}}, 3, 41));
    EXPECT_EQ(state.GetResponseHeaders(), (std::map<std::string, std::string>{{"ETag", "e1"}, {"X-A", "1"}}));

    auto status = MakeStatus(8, 99, 70000, {}, 0, 42);  // 70000 keeps 16 bits
    status->SetErrorMessage("m");
    status->SetClientData("{\"a\":1}");
    status->SetNumberOfServerFailures(2);
    state.UpdateFromTransferStatus(status);
    EXPECT_TRUE(state.GetResponseHeaders().empty()) << "the map is replaced, never merged";
    EXPECT_EQ(state.GetTransferId(), 42);
    EXPECT_EQ(state.GetResponseCode(), static_cast<std::int16_t>(70000));
    EXPECT_EQ(state.GetTransferStatusCode(), 8);
    EXPECT_EQ(state.GetErrorMessage(), "m");
    EXPECT_EQ(state.GetClientData(), "{\"a\":1}");
    EXPECT_EQ(state.GetServerFailures(), 2);
    EXPECT_EQ(state.GetDeferredCode(), 0);
    EXPECT_EQ(state.GetCdeKey(), "K");
    EXPECT_EQ(state.GetCdeType(), "EBOK");
    EXPECT_EQ(state.GetContentStatus(), ContentStatusEnum::DOWNLOADING_OPENABLE);
    EXPECT_EQ(state.GetBytesTransferred(), 700);
    EXPECT_EQ(state.GetTotalBytes(), 1000);
    EXPECT_EQ(state.GetFinalBookPath(), "/b/T_K.sdr");
    EXPECT_FALSE(state.GetHasPreferred());
}

TEST(DownloadStateNotifierTest, StatusTextLeavesOutEmptyOptionalItems) {
    auto state = std::make_shared<cdm::ContentState>();
    state->SetCdeKey("K1");
    state->SetCdeType("EBOK");
    state->SetContentStatus(ContentStatusEnum::SUCCEEDED_INCOMPLETE);
    state->SetTransferId(17);
    state->SetResponseCode(200);
    state->SetBytesTransferred(500);
    state->SetTotalBytes(1000);
    state->SetOverallTransferRate(30);
    state->SetCurrentTransferRate(40);
    state->SetServerFailures(1);
    auto* notifier = DownloadStateNotifier::GetInstance();
    EXPECT_EQ(notifier->BuildContentStatusParams(state),
              "contentStatus:8,id:17,cdeKey:K1,cdeType:EBOK,responseCode:200,byteTransferred:500,totalBytes:1000,"
              "overAllTransferRate:30,currentTransferRate:40,fileTransferDeferredCode:0,fileTransferErrorCode:0,"
              "serverFailures:1");

    state->SetContentStatus(ContentStatusEnum::ERROR);
    state->SetErrorMessage("bad, really");
    state->SetResponseBody("b:1");
    state->SetErrorServerName("s1");
    state->SetDeleteReason("gone");
    state->SetDeferredCode(static_cast<ftm::FileTransferDeferredCodeEnum>(15));
    state->SetErrorCode(static_cast<ftm::FileTransferErrorCodeEnum>(200));
    EXPECT_EQ(notifier->BuildContentStatusParams(state),
              "contentStatus:53,id:17,cdeKey:K1,cdeType:EBOK,responseCode:200,byteTransferred:500,totalBytes:1000,"
              "overAllTransferRate:30,currentTransferRate:40,fileTransferDeferredCode:15,fileTransferErrorCode:200,"
              "errorMessage:bad, really,errorResponseBody:b:1,serverFailures:1,serverError:s1,deleteReason:gone");

    EXPECT_EQ(notifier->HeadersToString({{"b", "2"}, {"a", "x:y"}}), "a:x:y,b:2");
    EXPECT_EQ(notifier->HeadersToString({}), "");
}

TEST(DownloadStateNotifierTest, MissingKeysAreRefusedWithoutSending) {
    auto* notifier = DownloadStateNotifier::GetInstance();
    for (const auto& keys : std::vector<std::pair<std::string, std::string>>{{"", "EBOK"}, {"K", ""}}) {
        auto state = std::make_shared<cdm::ContentState>();
        state->SetCdeKey(keys.first);
        state->SetCdeType(keys.second);
        try {
            notifier->BuildContentStatusParams(state);
            ADD_FAILURE() << "no exception for " << keys.first << "/" << keys.second;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to broadcast content status cdekey or cdetype is missing");
        }
        // Refused before the bus is reached, so this holds without one.
        fetchwelltest::LogCapture log;
        EXPECT_FALSE(notifier->BroadcastContentStatus(state, false));
        EXPECT_EQ(log.count("Exception in BroadcastContentStatus: Failed to broadcast content status cdekey or "
                            "cdetype is missing",
                            "DownloadStateNotifier", 10),
                  1u);
    }
}

TEST(DownloadStateNotifierTest, ReportedByteCount) {
    struct Case {
        std::int64_t b, t, reported;
    };
    const Case cases[] = {
        {0, 1000, 10},    {995, 1000, 990}, {1000, 1000, 990}, {500, 1000, 500}, {0, 0, 0},
        {5, 0, 0},        {9, 1000, 10},    {10, 1000, 10},    {989, 1000, 989}, {990, 1000, 990},
        {-5, 0, -5},      {0, 1, 1},        {2000, 1000, 990},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadStateNotifier::ReportedBytes(c.b, c.t), c.reported) << c.b << " of " << c.t;
    }
}

class FormatTypeHelperTest : public ::testing::Test {
protected:
    cdm::FormatTypeHelper::ResponseMap Group(bool withVoucher) {
        cdm::FormatTypeHelper::ResponseMap group;
        group["m"] = MakeResponse("m", 1, dir_.file("meta"), {{"assettype", "PAGORA_MAIN_METADATA"}});
        group["b"] = MakeResponse("b", 2, dir_.file("book"), {{"assettype", "PAGORA_MAIN_BASE"}});
        group["x"] = MakeResponse("x", 3, dir_.file("other"), {{"assettype", "not-a-type"}});
        if (withVoucher) {
            group["v"] = MakeResponse("v", 4, dir_.file("voucher"), {{"assettype", "DRM_VOUCHER"}});
        }
        return group;
    }
    fetchwelltest::TempDir dir_;
};

TEST_F(FormatTypeHelperTest, AsksOnceAllThreePathsAreKnownThenKeepsTheAnswer) {
    dir_.write("meta", "{\"fixedLayout\": true}");
    cdm::FormatTypeHelper helper;
    {
        fetchwelltest::LogCapture log;
        EXPECT_FALSE(helper.IsFixedLayout(Group(false)));
        EXPECT_EQ(log.count("Required assets were not present into the file transfer response map",
                            "FormatTypeHelper", 10),
                  1u);
    }
    EXPECT_TRUE(helper.IsFixedLayout(Group(true)));
    dir_.write("meta", "{\"fixedLayout\": false}");
    EXPECT_TRUE(helper.IsFixedLayout(Group(true))) << "the answer is kept for the book";
    EXPECT_TRUE(helper.IsFixedLayout({})) << "the answer is kept for the book";

    std::string metadata, voucher, base;
    helper.CollectRequiredAssetPaths(Group(true), metadata, voucher, base);
    EXPECT_EQ(metadata, dir_.file("meta"));
    EXPECT_EQ(voucher, dir_.file("voucher"));
    EXPECT_EQ(base, dir_.file("book"));
}

TEST_F(FormatTypeHelperTest, FixedLayoutOnlyForAnObjectWhoseMemberIsTrue) {
    const std::pair<const char*, bool> cases[] = {
        {"{\"fixedLayout\": true}", true},
        {"{\"a\": 1, \"fixedLayout\": true}", true},
        {"{\"fixedLayout\": false}", false},
        {"{\"fixedLayout\": \"true\"}", false},
        {"{\"fixedLayout\": 1}", false},
        {"{\"FixedLayout\": true}", false},
        {"[{\"fixedLayout\": true}]", false},
        {"{\"fixedLayout\": tru", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.write("meta.json", c.first);
        EXPECT_EQ(cdm::FormatTypeHelper::IsFixedLayoutBook(path, "v", "b"), c.second) << c.first;
    }
    EXPECT_FALSE(cdm::FormatTypeHelper::IsFixedLayoutBook(dir_.file("missing"), "v", "b"));
    EXPECT_FALSE(cdm::FormatTypeHelper::IsFixedLayoutBook(dir_.path(), "v", "b"));
    // A huge file is not read at all.
    const std::string big = dir_.write("big", "{\"fixedLayout\": true}");
    ASSERT_EQ(truncate(big.c_str(), 16 * 1024 * 1024 + 1), 0);
    EXPECT_FALSE(cdm::FormatTypeHelper::IsFixedLayoutBook(big, "v", "b"));
}

class MetadataHandlerTest : public ::testing::Test {
protected:
    std::string SdrOf(const std::string& type = "EBOK") {
        const std::string sdr = dir_.path() + "/Title_K1" + (type == "EBSP" ? "_sample" : "") + ".sdr";
        mkdir(sdr.c_str(), 0755);
        return sdr;
    }
    std::map<std::string, cdm::AssetMetadata> Read(const std::string& type = "EBOK") {
        return cdm::MetadataHandler().ReadMetadata(dir_.path(), "Title", "K1", type);
    }
    fetchwelltest::TempDir dir_;
};

TEST_F(MetadataHandlerTest, ReadsTheFirstMemberOfEachElementAndTheFirstEntryOfAKey) {
    std::ofstream(SdrOf() + "/AssetDownloadMetadata.meta")
        << R"([{"A1": {"ETag": "x", "Last-Modified": "Mon", "Last-Downloaded": "1"}},
               {"A2": {"ETag": true}},
               {"A1": {"ETag": "later"}},
               {"A3": {"ETag": "first"}, "A4": {"ETag": "second"}},
               {}, 7, "text",
               {"A5": {"ETag": 5, "Last-Modified": null}}])";
    const auto entries = Read();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.at("A1").GetAssetKey(), "A1");
    EXPECT_EQ(entries.at("A1").GetETag(), "x");
    EXPECT_EQ(entries.at("A1").GetLastModified(), "Mon");
    EXPECT_EQ(entries.at("A2").GetETag(), "");
    EXPECT_EQ(entries.at("A3").GetETag(), "first");
    EXPECT_EQ(entries.count("A4"), 0u);
    EXPECT_EQ(entries.at("A5").GetETag(), "");
    EXPECT_EQ(entries.at("A5").GetLastModified(), "");
}

TEST_F(MetadataHandlerTest, UnreadableFilesGiveNothing) {
    const std::string file = SdrOf() + "/AssetDownloadMetadata.meta";
    {
        fetchwelltest::LogCapture log;
        EXPECT_TRUE(Read().empty());
        EXPECT_EQ(log.count("File does not exists for new book download exiting without reading " + file,
                            "UpdateMetadata", 2),
                  1u);
    }
    {
        std::ofstream(file, std::ios::trunc);
        fetchwelltest::LogCapture log;
        EXPECT_TRUE(Read().empty());
        EXPECT_EQ(log.count("Empty metadata file", "UpdateMetadata", 10), 1u);
    }
    for (const char* text : {"[{\"A1\": {\"ETag\": \"x\"}", "not json", "{\"A1\": {\"ETag\": \"x\"}}", "null"}) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_TRUE(Read().empty()) << text;
    }
    std::ofstream(file, std::ios::trunc) << "[{\"A1\": {\"ETag\": \"x\"}}]";
    ASSERT_EQ(truncate(file.c_str(), 16 * 1024 * 1024 + 1), 0);
    EXPECT_TRUE(Read().empty()) << "a file over 16 MiB is not read";
    unlink(file.c_str());
    mkdir(file.c_str(), 0755);
    EXPECT_TRUE(Read().empty()) << "a folder in the file's place";
}

TEST_F(MetadataHandlerTest, SampleBooksReadFromTheirOwnFolder) {
    std::ofstream(SdrOf("EBSP") + "/AssetDownloadMetadata.meta") << R"([{"S1": {"ETag": "s"}}])";
    std::ofstream(SdrOf() + "/AssetDownloadMetadata.meta") << R"([{"B1": {"ETag": "b"}}])";
    EXPECT_EQ(Read("EBSP").count("S1"), 1u);
    EXPECT_EQ(Read("EBOK").count("B1"), 1u);
}

class MetadataWriteTest : public MetadataHandlerTest {
protected:
    void SetUp() override {
        manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", dir_.path(), nullptr);
        Add("A1", Requirement::Required, 8, 200, {{"ETag", "\"e1\""}, {"Last-Modified", "Tue"}, {"X", "y"}});
        Add("A2", Requirement::Required, 8, 200, {{"etag", "lower"}, {"last-modified", "lower"}});
        Add("A3", Requirement::Required, 304, 200, {{"ETag", "unchanged"}});
        Add("A0", Requirement::Optional, 8, 200, {{"ETag", "o"}});
        Add("A4", Requirement::Optional, 9, 200, {{"ETag", "failed"}});
        // Completed, but its file could not be placed.
        Add("A6", Requirement::Optional, 8, 200, {{"ETag", "unplaced"}});
        // Placed, then taken away again by a clean-up.
        Add("A7", Requirement::Optional, 8, 200, {{"ETag", "removed"}});
        manager_->GetPlacedFiles()->AddAsset("A7");
        for (const char* key : {"A1", "A2", "A3", "A0", "A4"}) {
            Place(key);
        }
    }
    // An attachable of the book, its download at `key` in the folder.
    void Add(const std::string& key, Requirement requirement, int code, int http,
             const std::map<std::string, std::string>& headers) {
        auto response = MakeResponse(key, static_cast<int>(manager_->GetAllFileTransferIds().size()) + 1,
                                     dir_.file(key),
                                     {{"title", "Title"},
                                      {"assetid", key},
                                      {"assettype", "PAGORA_MAIN_ATTACHABLE"},
                                      {"isOptionalAttachable", "0"}});
        response->SetFileTransferStatus(MakeStatus(code, 1, http, headers));
        manager_->AddFileTransferResponse(response, requirement);
    }
    // As a placement leaves the asset: its file in place, and noted.
    void Place(const std::string& key) {
        const std::string folder = SdrOf() + "/assets/attachables";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + key + ".bin") << key;
        manager_->GetPlacedFiles()->AddAsset(key);
    }
    // The file's entries in order: key and the entry's object as text.
    std::vector<std::pair<std::string, std::string>> Entries(const std::string& file) {
        std::vector<std::pair<std::string, std::string>> entries;
        std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(fetchwelltest::Content(file).c_str()), cJSON_Delete);
        EXPECT_TRUE(cJSON_IsArray(json.get())) << fetchwelltest::Content(file);
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, json.get()) {
            std::unique_ptr<char, void (*)(void*)> text(cJSON_PrintUnformatted(element->child), cJSON_free);
            entries.emplace_back(element->child->string, text.get());
        }
        return entries;
    }
    std::shared_ptr<cdm::ContentStateManager> manager_;
};

TEST_F(MetadataWriteTest, WritesTheValidatorsOfThePlacedTransfersInTheManagersOrder) {
    const std::string sdr = SdrOf();
    manager_->GetContentState()->SetFinalBookPath(sdr);
    const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    cdm::MetadataHandler().WriteMetadata(manager_.get());
    const std::string text = fetchwelltest::Content(sdr + "/AssetDownloadMetadata.meta");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n\t"), std::string::npos) << "not the formatted form: " << text;
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(text.c_str()), cJSON_Delete);
    ASSERT_TRUE(cJSON_IsArray(json.get())) << text;
    std::vector<std::string> keys;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, json.get()) {
        keys.push_back(element->child->string);
        std::vector<std::string> members;
        for (const cJSON* m = element->child->child; m != nullptr; m = m->next) {
            members.push_back(m->string);
        }
        const std::string downloaded = cJSON_GetStringValue(cJSON_GetObjectItem(element->child, "Last-Downloaded"));
        EXPECT_GE(std::stoll(downloaded), before);
        if (keys.back() == "A1") {
            EXPECT_EQ(members, (std::vector<std::string>{"ETag", "Last-Modified", "Last-Downloaded"}));
            EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(element->child, "ETag")), "\"e1\"");
            EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(element->child, "Last-Modified")), "Tue");
        } else if (keys.back() == "A2") {
            EXPECT_EQ(members, (std::vector<std::string>{"ETag", "Last-Modified", "Last-Downloaded"}))
                << "header names match in any case";
        }
    }
    // Required before Optional, keys in order; 304, failures and what is
    // not in place get no entry.
    EXPECT_EQ(keys, (std::vector<std::string>{"A1", "A2", "A0"}));
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(sdr)) {
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "AssetDownloadMetadata.meta")
            << entry.path();
    }
}

// Each download records what it placed anew and leaves every other entry as
// it was: the validators always stand for the file in place.
TEST_F(MetadataWriteTest, ALaterDownloadRenewsTheEntriesOfWhatItPlacedOnly) {
    const std::string sdr = SdrOf();
    const std::string file = sdr + "/AssetDownloadMetadata.meta";
    manager_->GetContentState()->SetFinalBookPath(sdr);
    cdm::MetadataHandler().WriteMetadata(manager_.get());
    const auto first = Entries(file);
    ASSERT_EQ(first.size(), 3u);

    manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", dir_.path(), nullptr);
    manager_->GetContentState()->SetFinalBookPath(sdr);
    Add("A1", Requirement::Required, 8, 200, {{"ETag", "\"e2\""}});
    Add("A2", Requirement::Required, 8, 304, {{"ETag", "lower"}});
    Add("A0", Requirement::Optional, 8, 200, {{"ETag", "o2"}});  // not placed: the old file stays
    Add("A5", Requirement::Optional, 8, 200, {{"ETag", "new"}});
    Place("A1");
    Place("A5");
    cdm::MetadataHandler().WriteMetadata(manager_.get());
    const auto second = Entries(file);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0].first, "A1");
    EXPECT_NE(second[0].second.find("\"ETag\":\"\\\"e2\\\"\""), std::string::npos) << second[0].second;
    EXPECT_EQ(second[0].second.find("Last-Modified"), std::string::npos) << "the old entry is replaced whole";
    EXPECT_EQ(second[1], first[1]);
    EXPECT_EQ(second[2], first[2]);
    EXPECT_EQ(second[3].first, "A5");
    EXPECT_NE(second[3].second.find("\"ETag\":\"new\""), std::string::npos) << second[3].second;

    // A download that placed nothing anew leaves the file byte for byte.
    const std::string text = fetchwelltest::Content(file);
    manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", dir_.path(), nullptr);
    manager_->GetContentState()->SetFinalBookPath(sdr);
    Add("A1", Requirement::Required, 8, 304, {{"ETag", "\"e2\""}});
    cdm::MetadataHandler().WriteMetadata(manager_.get());
    EXPECT_EQ(fetchwelltest::Content(file), text);
}

TEST_F(MetadataWriteTest, NothingIsWrittenWithoutAFolder) {
    {
        fetchwelltest::LogCapture log;
        cdm::MetadataHandler().WriteMetadata(manager_.get());  // no final path yet
        EXPECT_EQ(log.count("no final book path, metadata not written", "UpdateMetadata", 2), 1u);
        EXPECT_EQ(access("/AssetDownloadMetadata.meta", F_OK), -1);
    }
    manager_->GetContentState()->SetFinalBookPath(dir_.file("missing.sdr"));
    fetchwelltest::LogCapture log;
    cdm::MetadataHandler().WriteMetadata(manager_.get());
    EXPECT_EQ(access(dir_.file("missing.sdr").c_str(), F_OK), -1);
    for (const auto& line : log.lines()) {
        EXPECT_NE(line.level, 10) << line.message;
    }
}

TEST(ContentStateManagerTest, ReadersFollowRequirementThenKeyOrder) {
    fetchwelltest::TempDir dir;
    auto manager = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", dir.path(),
                                                              new pncdm::TodoItem("t", "i", "h", "d", "s", "c", "T"));
    EXPECT_EQ(manager->GetContentState()->GetCdeKey(), "K1");
    EXPECT_EQ(manager->GetContentState()->GetCdeType(), "EBOK");
    EXPECT_EQ(manager->GetTodoItem()->GetId(), "i");
    manager->AddFileTransferResponse(MakeResponse("d1", 4, "/p/d1"), Requirement::Deferred);
    manager->AddFileTransferResponse(MakeResponse("r2", 2, "/p/r2"), Requirement::Required);
    manager->AddFileTransferResponse(MakeResponse("r1", 1, "/p/r1"), Requirement::Required);
    manager->AddFileTransferResponse(MakeResponse("o1", 3, "/p/o1"), Requirement::Optional);
    manager->AddFileTransferResponse(MakeResponse("r1", 5, "/p/r1b"), Requirement::Required);  // replaces
    EXPECT_EQ(manager->GetAllFileTransferIds(), (std::vector<std::int32_t>{5, 2, 3, 4}));
    EXPECT_EQ(manager->GetAllDownloadPaths(), (std::vector<std::string>{"/p/r1b", "/p/r2", "/p/o1", "/p/d1"}));

    EXPECT_EQ(manager->GetFileTransferResponse("d1", static_cast<Requirement>(4))->GetFileTransferId(), 4);
    EXPECT_EQ(manager->GetFileTransferResponse("nope", static_cast<Requirement>(4)), nullptr);
    EXPECT_EQ(manager->GetFileTransferResponse("o1", Requirement::Optional)->GetFileTransferId(), 3);
    EXPECT_EQ(manager->GetFileTransferResponse("o1", Requirement::Required), nullptr);
    fetchwelltest::LogCapture log;
    EXPECT_EQ(manager->GetFileTransferResponse("d1", Requirement::Preferred), nullptr);
    EXPECT_EQ(log.count("Unable to find AssetType in StateManager : Preferred", "ContentStateManager", 10), 1u);

    manager->MarkAssetMoved("r1");
    EXPECT_TRUE(manager->IsAssetMoved("r1"));
    EXPECT_FALSE(manager->IsAssetMoved("r2"));
    EXPECT_FALSE(manager->IsManifestMoved());
    manager->SetManifestMoved(true);
    EXPECT_TRUE(manager->IsManifestMoved());
}

TEST(ContentStateManagerTest, PreferredCountDrivesTheFlagAndRemovalLowersCounts) {
    auto manager = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", "/b", nullptr);
    manager->SetRequirementCounts({{Requirement::Required, 1}, {Requirement::Preferred, 1}});
    EXPECT_TRUE(manager->GetContentState()->GetHasPreferred());
    manager->AddFileTransferResponse(MakeResponse("p1", 1, "/p"), Requirement::Preferred);
    EXPECT_TRUE(manager->RemoveAsset("unknown", Requirement::Preferred));
    EXPECT_TRUE(manager->GetContentState()->GetHasPreferred());
    EXPECT_TRUE(manager->RemoveAsset("p1", Requirement::Preferred));
    EXPECT_FALSE(manager->GetContentState()->GetHasPreferred());
    EXPECT_EQ(manager->GetFileTransferResponse("p1", Requirement::Preferred), nullptr);
    manager->SetRequirementCounts({{Requirement::Preferred, 2}});
    EXPECT_TRUE(manager->GetContentState()->GetHasPreferred());
    manager->SetRequirementCounts({});
    EXPECT_FALSE(manager->GetContentState()->GetHasPreferred());
}

TEST(ContentStateManagerTest, GroupStatusAndFinishedDownloads) {
    auto manager = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", "/b", nullptr);
    manager->SetRequirementCounts({{Requirement::Required, 3}});
    auto group = [](std::vector<int> codes) {
        cdm::ContentStateManager::ResponseMap map;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            auto response = MakeResponse("k" + std::to_string(i), static_cast<int>(i), "/p");
            if (codes[i] >= 0) {
                response->SetFileTransferStatus(MakeStatus(codes[i]));
            }
            map["k" + std::to_string(i)] = response;
        }
        return map;
    };
    struct Case {
        std::vector<int> codes;  // -1: no status yet
        cdm::GroupStatusEnum status;
        std::int32_t completed;
    };
    const Case cases[] = {
        {{8, 304, 8}, cdm::GroupStatusEnum::SUCCEEDED, 3},
        {{1000, 9, 8}, cdm::GroupStatusEnum::CANCEL, 1},
        {{9, 2, 6}, cdm::GroupStatusEnum::ERROR, 0},
        {{6, 2, -1}, cdm::GroupStatusEnum::PAUSED, 0},
        {{0, 1, 2}, cdm::GroupStatusEnum::DOWNLOADING, 0},
        {{8, 8}, cdm::GroupStatusEnum::DOWNLOADING, 2},
    };
    for (const Case& c : cases) {
        std::int32_t completed = -1;
        EXPECT_EQ(manager->GetGroupStatus(group(c.codes), Requirement::Required, completed), c.status);
        EXPECT_EQ(completed, c.completed);
    }

    // Finished: every registered transfer ended and each group is complete.
    auto state = manager->GetContentState();
    auto r1 = MakeResponse("r1", 1, "/p");
    auto r2 = MakeResponse("r2", 2, "/p");
    manager->AddFileTransferResponse(r1, Requirement::Required);
    manager->AddFileTransferResponse(r2, Requirement::Required);
    manager->SetRequirementCounts({{Requirement::Required, 2}});
    state->SetContentStatus(ContentStatusEnum::DOWNLOADING_OPENABLE);
    EXPECT_FALSE(manager->IsDownloadFinished());
    state->SetContentStatus(ContentStatusEnum::SUCCEEDED);
    EXPECT_TRUE(manager->IsDownloadFinished());
    state->SetContentStatus(ContentStatusEnum::CANCEL);
    EXPECT_FALSE(manager->IsDownloadFinished()) << "no statuses yet";
    r1->SetFileTransferStatus(MakeStatus(9));
    r2->SetFileTransferStatus(MakeStatus(2));
    EXPECT_FALSE(manager->IsDownloadFinished());
    state->SetContentStatus(ContentStatusEnum::ERROR_OPENABLE);
    EXPECT_TRUE(manager->IsDownloadFinished()) << "the Required responses are not examined at 54";
    state->SetContentStatus(ContentStatusEnum::ERROR);
    r2->SetFileTransferStatus(MakeStatus(0));
    EXPECT_TRUE(manager->IsDownloadFinished());
    manager->SetRequirementCounts({{Requirement::Required, 3}});
    EXPECT_FALSE(manager->IsDownloadFinished()) << "fewer responses than expected";
    manager->SetRequirementCounts({{Requirement::Required, 2}, {Requirement::Optional, 1}});
    EXPECT_FALSE(manager->IsDownloadFinished()) << "an Optional asset not yet submitted";
}

TEST(AssetTransferListenerTest, AReportAfterTheManagerIsGoneOnlyLogs) {
    auto manager = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", "/b", nullptr);
    cdm::AssetTransferListener listener(manager, "A1", Requirement::Optional);
    manager.reset();
    fetchwelltest::LogCapture log;
    listener.OnStatusUpdate(MakeStatus(9));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count("update called after state manager destroyed.", "AssetTransferListener", 2), 1u);
}

TEST(AssetTransferListenerTest, DumpOfADroppedAsset) {
    auto status = MakeStatus(9, 0, 503, {{"b", "2"}, {"a", "1"}}, 15, 7);
    status->SetErrorMessage("boom");
    status->SetErrorServerName("srv");
    status->SetFileTransferResponseBody("body");
    status->SetNumberOfServerFailures(3);
    EXPECT_EQ(cdm::AssetTransferListener::DescribeStatus(*status, Requirement::Preferred),
              "Status :\n Requirement: Preferred\n ErrorMsg ; boom\n ErrorServerNamesrv\n DeferredCode15"
              "\n ErrorCode0\n ResponseBodybody\n ResponseCode503\n ResponseHeadera:1, b:2\n StatusCode9"
              "\n NoServerFailures3\n TransferId7");
}

// Stands in for a worker: the registry only shares it.
struct FakeWorker {
    explicit FakeWorker(int* destroyed) : destroyed(destroyed) {}
    ~FakeWorker() { ++*destroyed; }
    int* destroyed;
};

std::shared_ptr<cdm::ContentDownloadWorker> AsWorker(std::shared_ptr<FakeWorker> fake) {
    // The registry never looks inside a worker; the aliasing constructor
    // lets it share a stand-in.
    return std::shared_ptr<cdm::ContentDownloadWorker>(fake, reinterpret_cast<cdm::ContentDownloadWorker*>(fake.get()));
}

TEST(ContentDownloadManagerTest, OneWorkerPerKeyAndRemovalReleasesIt) {
    cdm::ContentDownloadManager manager;
    int destroyed = 0;
    {
        auto first = AsWorker(std::make_shared<FakeWorker>(&destroyed));
        auto second = AsWorker(std::make_shared<FakeWorker>(&destroyed));
        manager.AddWorker("a_b_c", first);
        manager.AddWorker("a_b_c", second);  // kept: the first stays
        EXPECT_EQ(manager.GetWorker("a_b", "c"), first);
        EXPECT_EQ(manager.GetWorker("a", "b_c"), first) << "keys are not escaped";
        EXPECT_EQ(manager.GetWorker("a", "c"), nullptr);
    }
    EXPECT_EQ(destroyed, 1) << "the refused worker is not kept";
    fetchwelltest::LogCapture log;
    manager.RemoveWorker("nobody");
    EXPECT_TRUE(log.lines().empty());
    manager.RemoveWorker("a_b_c");
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(manager.GetWorker("a_b", "c"), nullptr);
    EXPECT_EQ(log.count("Removed worker", "ContentDownloadManager", 2), 1u);
}

TEST(ContentDownloadManagerTest, MemoryPressureLastsUntilTheRegistryEmpties) {
    cdm::ContentDownloadManager manager;
    int destroyed = 0;
    manager.SetMemoryPressure(true);
    manager.AddWorker("k1_t", AsWorker(std::make_shared<FakeWorker>(&destroyed)));
    manager.AddWorker("k2_t", AsWorker(std::make_shared<FakeWorker>(&destroyed)));
    manager.RemoveWorker("k1_t");
    EXPECT_TRUE(manager.GetMemoryPressure());
    manager.RemoveWorker("k2_t");
    EXPECT_FALSE(manager.GetMemoryPressure());

    auto* shared = cdm::ContentDownloadManager::GetInstance();
    EXPECT_EQ(shared, cdm::ContentDownloadManager::GetInstance());
    shared->SetMemoryPressure(false);
    const auto listener = std::make_shared<cdm::MemoryListener>();
    for (const char* other : {"systemMemoryLow", "systemMemoryNormal", "processTooLarg", "processTooLargeX"}) {
        listener->OnMemoryEvent(other);
        EXPECT_FALSE(shared->GetMemoryPressure()) << other;
    }
    fetchwelltest::LogCapture log;
    listener->OnMemoryEvent("processTooLarge");
    EXPECT_TRUE(shared->GetMemoryPressure()) << "set even without a worker";
    EXPECT_EQ(log.count("received memory event: processTooLarge", "MemoryListener", 2), 1u);
    shared->SetMemoryPressure(false);
}

}  // namespace
