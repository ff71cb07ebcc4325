// The bus service's request handlers, driven directly with hash arrays and
// a recording download manager; no bus involved.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RecordingCallback.h"
#include "TestSupport.h"
#include "fetchwell/NameRule.h"
#include "pncdm/DownloadManagerTransportInterface.h"
#include "vesk/vesk.h"

namespace {

using Transport = pncdm::DownloadManagerTransportInterface;
using Hash = std::vector<std::pair<std::string, std::string>>;
using Handler = int (*)(VeskHandleStruct*, const char*, VeskHasharrayStruct*, VeskHasharrayStruct*, void*);

const char* const kTag = "TransportAdaptor";

struct ArrayFree {
    void operator()(VeskHasharrayStruct* array) const { VeskHasharrayFree(array); }
};
using Array = std::unique_ptr<VeskHasharrayStruct, ArrayFree>;

Array MakeArray(const std::vector<Hash>& hashes) {
    Array array(VeskHasharrayNew());
    for (const Hash& hash : hashes) {
        int index = -1;
        EXPECT_EQ(VeskHasharrayAddHash(array.get(), &index), VESK_OK);
        for (const auto& entry : hash) {
            EXPECT_EQ(VeskHasharrayPutString(array.get(), index, entry.first.c_str(), entry.second.c_str()), VESK_OK);
        }
    }
    return array;
}

// Every key of each property, with values that show where each one went.
const Hash kDownloadKeys{{"cdekey", "K1"}, {"cdetype", "T1"}, {"manifestpath", "/m.mf"}, {"basepath", "/b"}};
const Hash kTodoKeys{{"cdekey", "K1"},        {"cdetype", "T1"},         {"manifestpath", "/m.mf"},
                     {"basepath", "/b"},      {"customerid", "cust-3"},  {"hash", "h-5"},
                     {"id", "id-7"},          {"localdedupkey", "dd-9"}, {"schedulereason", "nightly"},
                     {"topic", "topic-a"},    {"title", "A Quiet Harbour"}};
const Hash kBookKeys{{"cdekey", "K1"}, {"cdetype", "T1"}};
const Hash kOnDemandKeys{{"cdekey", "K1"}, {"cdetype", "T1"}, {"assetid", "asset-1"}, {"bookpath", "/bk"}};

Hash Without(Hash hash, const std::string& key) {
    for (auto it = hash.begin(); it != hash.end(); ++it) {
        if (it->first == key) {
            hash.erase(it);
            break;
        }
    }
    return hash;
}

Hash With(Hash hash, const std::string& key, const std::string& value) {
    for (auto& entry : hash) {
        if (entry.first == key) {
            entry.second = value;
            return hash;
        }
    }
    hash.emplace_back(key, value);
    return hash;
}

class TransportHandlersTest : public ::testing::Test {
protected:
    void SetUp() override { pncdm::download_manager_callback = &manager_; }
    void TearDown() override { pncdm::download_manager_callback = nullptr; }

    fetchwelltest::RecordingCallback manager_;
    fetchwelltest::LogCapture log_;
};

TEST_F(TransportHandlersTest, EachPropertyAcceptsRefusesAndPassesItsKeys) {
    const std::string downloadText = "DownloadContent cde_key = K1, cde_type = T1, base_path = /b, manifest_path = /m.mf";
    const std::string todoText = downloadText +
                                 ", todo_item = topic_ = topic-a, id_ = id-7, hash_ = h-5, local_dedup_key_ = dd-9, "
                                 "schedule_reason_ = nightly, customer_id_ = cust-3, title = A Quiet Harbour";
    const std::string emptyTodo = downloadText +
                                  ", todo_item = topic_ = , id_ = , hash_ = , local_dedup_key_ = , "
                                  "schedule_reason_ = , customer_id_ = , title = ";
    const std::string onDemandText = "DownloadAssetOnDemand cde_key = K1, cde_type = T1, asset_id = asset-1, book_path = /bk";

    struct Case {
        const char* what;
        Handler handler;
        std::vector<Hash> request;
        int status;
        std::string call;  // empty: the manager is not called
    };
    const Case cases[] = {
        // "download"
        {"download: every key", Transport::OnDownloadProperty, {kDownloadKeys}, 0, downloadText},
        {"download: no basepath (optional to the unpack, mandatory here)", Transport::OnDownloadProperty,
         {Without(kDownloadKeys, "basepath")}, 12, ""},
        {"download: no cdekey", Transport::OnDownloadProperty, {Without(kDownloadKeys, "cdekey")}, 12, ""},
        {"download: empty manifestpath", Transport::OnDownloadProperty, {With(kDownloadKeys, "manifestpath", "")}, 12,
         ""},
        {"download: cdekey with a slash", Transport::OnDownloadProperty, {With(kDownloadKeys, "cdekey", "../K1")}, 12,
         ""},
        {"download: cdetype ..", Transport::OnDownloadProperty, {With(kDownloadKeys, "cdetype", "..")}, 12, ""},
        {"download: two hashes, the first counts", Transport::OnDownloadProperty,
         {kDownloadKeys, With(kDownloadKeys, "cdekey", "K2")}, 0, downloadText},
        {"download: the second hash does not complete the first", Transport::OnDownloadProperty,
         {Without(kDownloadKeys, "basepath"), kDownloadKeys}, 12, ""},
        {"download: no hash", Transport::OnDownloadProperty, {}, 12, ""},
        // "tododownload"
        {"todo: every key", Transport::OnTodoDownloadProperty, {kTodoKeys}, 0, todoText},
        {"todo: mandatory keys only, seven empty item fields", Transport::OnTodoDownloadProperty, {kDownloadKeys}, 0,
         emptyTodo},
        {"todo: no basepath", Transport::OnTodoDownloadProperty, {Without(kTodoKeys, "basepath")}, 12, ""},
        {"todo: empty cdetype", Transport::OnTodoDownloadProperty, {With(kTodoKeys, "cdetype", "")}, 12, ""},
        {"todo: empty optional title", Transport::OnTodoDownloadProperty,
         {With(kDownloadKeys, "title", "")}, 0, emptyTodo},
        {"todo: cdekey with a backslash", Transport::OnTodoDownloadProperty, {With(kTodoKeys, "cdekey", "a\\b")}, 12,
         ""},
        {"todo: cdekey .", Transport::OnTodoDownloadProperty, {With(kTodoKeys, "cdekey", ".")}, 12, ""},
        {"todo: two hashes", Transport::OnTodoDownloadProperty, {kTodoKeys, kBookKeys}, 0, todoText},
        {"todo: no hash", Transport::OnTodoDownloadProperty, {}, 12, ""},
        // "cancel": nothing checked, always 0
        {"cancel: every key", Transport::OnCancelProperty, {kBookKeys}, 0, "CancelDownload cde_key = K1, cde_type = T1"},
        {"cancel: no keys at all", Transport::OnCancelProperty, {{}}, 0, "CancelDownload cde_key = , cde_type = "},
        // The unpack stops at the absent key, so the type after it stays empty.
        {"cancel: no cdekey", Transport::OnCancelProperty, {Without(kBookKeys, "cdekey")}, 0,
         "CancelDownload cde_key = , cde_type = "},
        {"cancel: empty cdetype", Transport::OnCancelProperty, {With(kBookKeys, "cdetype", "")}, 0,
         "CancelDownload cde_key = K1, cde_type = "},
        {"cancel: names are only looked up", Transport::OnCancelProperty, {With(kBookKeys, "cdekey", "../K1")}, 0,
         "CancelDownload cde_key = ../K1, cde_type = T1"},
        {"cancel: two hashes", Transport::OnCancelProperty, {kBookKeys, With(kBookKeys, "cdekey", "K9")}, 0,
         "CancelDownload cde_key = K1, cde_type = T1"},
        {"cancel: no hash", Transport::OnCancelProperty, {}, 12, ""},
        // "active"
        {"active: every key", Transport::OnActiveProperty, {kBookKeys}, 0, "IsDownloadActive cde_key = K1, cde_type = T1"},
        {"active: no cdetype", Transport::OnActiveProperty, {Without(kBookKeys, "cdetype")}, 12, ""},
        {"active: empty cdekey", Transport::OnActiveProperty, {With(kBookKeys, "cdekey", "")}, 12, ""},
        {"active: names are only looked up", Transport::OnActiveProperty, {With(kBookKeys, "cdetype", "a/b")}, 0,
         "IsDownloadActive cde_key = K1, cde_type = a/b"},
        {"active: two hashes", Transport::OnActiveProperty, {kBookKeys, {}}, 0,
         "IsDownloadActive cde_key = K1, cde_type = T1"},
        {"active: no hash", Transport::OnActiveProperty, {}, 12, ""},
        // "ondemand"
        {"ondemand: every key", Transport::OnOnDemandProperty, {kOnDemandKeys}, 0, onDemandText},
        {"ondemand: no bookpath", Transport::OnOnDemandProperty, {Without(kOnDemandKeys, "bookpath")}, 0,
         "DownloadAssetOnDemand cde_key = K1, cde_type = T1, asset_id = asset-1, book_path = "},
        {"ondemand: empty bookpath", Transport::OnOnDemandProperty, {With(kOnDemandKeys, "bookpath", "")}, 0,
         "DownloadAssetOnDemand cde_key = K1, cde_type = T1, asset_id = asset-1, book_path = "},
        {"ondemand: no assetid", Transport::OnOnDemandProperty, {Without(kOnDemandKeys, "assetid")}, 12, ""},
        {"ondemand: empty cdekey", Transport::OnOnDemandProperty, {With(kOnDemandKeys, "cdekey", "")}, 12, ""},
        {"ondemand: cdetype with a slash", Transport::OnOnDemandProperty, {With(kOnDemandKeys, "cdetype", "/")}, 12,
         ""},
        {"ondemand: two hashes", Transport::OnOnDemandProperty, {kOnDemandKeys, kBookKeys}, 0, onDemandText},
        {"ondemand: no hash", Transport::OnOnDemandProperty, {}, 12, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fetchwelltest::RecordingCallback manager;
        pncdm::download_manager_callback = &manager;
        Array request = MakeArray(c.request);
        Array reply(VeskHasharrayNew());
        EXPECT_EQ(c.handler(nullptr, "p", request.get(), reply.get(), nullptr), c.status);
        const std::vector<std::string> expected =
            c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
        EXPECT_EQ(manager.Calls(), expected);
    }
}

TEST_F(TransportHandlersTest, RefusalsAndTheUnpackLogTheirTexts) {
    Array request = MakeArray({Without(kDownloadKeys, "basepath")});
    EXPECT_EQ(Transport::OnDownloadProperty(nullptr, "download", request.get(), nullptr, nullptr), 12);
    EXPECT_EQ(log_.count("Error in invoking method: missing mandatory parameters", kTag, 10), 1u);

    // A name refused at the door reads like a missing key.
    Array unsafe = MakeArray({With(kOnDemandKeys, "cdekey", "..")});
    EXPECT_EQ(Transport::OnOnDemandProperty(nullptr, "ondemand", unsafe.get(), nullptr, nullptr), 12);
    EXPECT_EQ(log_.count("Error in invoking OnDemandPayload: missing mandatory parameters", kTag, 10), 1u);

    Array noBasepath = MakeArray({Without(kTodoKeys, "basepath")});
    EXPECT_EQ(Transport::OnTodoDownloadProperty(nullptr, "tododownload", noBasepath.get(), nullptr, nullptr), 12);
    EXPECT_EQ(log_.count("Unpack missing key = basepath", kTag, 2), 1u);
    EXPECT_EQ(log_.count("Error in invoking tododownload: missing mandatory parameters", kTag, 10), 1u);
    EXPECT_TRUE(manager_.Calls().empty());
}

std::string ActiveAnswer(VeskHasharrayStruct* reply) {
    const char* text = nullptr;
    if (VeskHasharrayGetHashCount(reply) != 1 || VeskHasharrayGetString(reply, 0, "isDownloadActive", &text) != 0) {
        return "<no answer>";
    }
    return text;
}

TEST_F(TransportHandlersTest, ActiveAnswersInTheReply) {
    for (bool active : {true, false}) {
        manager_.SetResult(active);
        Array request = MakeArray({kBookKeys});
        Array reply(VeskHasharrayNew());
        EXPECT_EQ(Transport::OnActiveProperty(nullptr, "active", request.get(), reply.get(), nullptr), 0);
        EXPECT_EQ(ActiveAnswer(reply.get()), active ? "true" : "false");
    }
    // The other handlers leave the reply alone.
    Array request = MakeArray({kDownloadKeys});
    Array reply(VeskHasharrayNew());
    Transport::OnDownloadProperty(nullptr, "download", request.get(), reply.get(), nullptr);
    EXPECT_EQ(VeskHasharrayGetHashCount(reply.get()), 0);

    // Without a reply to write to, the manager was still asked: status 0.
    Array again = MakeArray({kBookKeys});
    EXPECT_EQ(Transport::OnActiveProperty(nullptr, "active", again.get(), nullptr, nullptr), 0);
    EXPECT_EQ(log_.count("unable to add hash to hash array for isdownloadactive", kTag, 10), 1u);
    EXPECT_EQ(log_.count("unable to add key isDownloadActive", kTag, 10), 1u);
}

TEST_F(TransportHandlersTest, ARefusingOrFailingManagerIsNotReportedAsAccepted) {
    struct Case {
        Handler handler;
        Hash request;
        int refused;  // status when the manager answers false
        int thrown;   // status when the manager throws
    };
    const Case cases[] = {
        {Transport::OnDownloadProperty, kDownloadKeys, 12, 12},
        {Transport::OnTodoDownloadProperty, kTodoKeys, 12, 12},
        {Transport::OnOnDemandProperty, kOnDemandKeys, 12, 12},
        {Transport::OnActiveProperty, kBookKeys, 0, 12},  // false is an answer here
        {Transport::OnCancelProperty, kBookKeys, 0, 0},   // a cancel always answers 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.front().first + " / " + std::to_string(c.request.size()) + " keys");
        manager_.SetThrows(false);
        manager_.SetResult(false);
        Array request = MakeArray({c.request});
        Array reply(VeskHasharrayNew());
        EXPECT_EQ(c.handler(nullptr, "p", request.get(), reply.get(), nullptr), c.refused);
        manager_.SetThrows(true);
        EXPECT_EQ(c.handler(nullptr, "p", request.get(), reply.get(), nullptr), c.thrown);
    }
    EXPECT_EQ(log_.count("Failed to serve the request download. Error type: St13runtime_error", kTag, 10), 1u);

    // No manager registered is a failure too, not a crash.
    pncdm::download_manager_callback = nullptr;
    Array request = MakeArray({kDownloadKeys});
    EXPECT_EQ(Transport::OnDownloadProperty(nullptr, "download", request.get(), nullptr, nullptr), 12);
}

TEST(NameRuleTest, RefusesNamesThatLeaveTheirFolder) {
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"B00K1", true},       {"PDOC", true},   {"", true},        {"...", true},     {"a..b", true},
        {".hidden", true},     {"a b", true},    {"/", false},      {"a/b", false},    {"../x", false},
        {"x/", false},         {"a\\b", false},  {"\\", false},     {".", false},      {"..", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fetchwell::IsSafeName(c.name), c.safe) << "\"" << c.name << "\"";
    }
}

}  // namespace
