#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pncdm/ActiveQueryPayload.h"
#include "pncdm/CancelPayload.h"
#include "pncdm/DownloadPayload.h"
#include "pncdm/OnDemandPayload.h"
#include "pncdm/TodoItem.h"

namespace {

TEST(PayloadTest, TextForms) {
    pncdm::TodoItem emptyHash("topic-a", "id-7", "", "dedup-9", "", "cust-3", "A Quiet Harbour");
    pncdm::TodoItem allEmpty("", "", "", "", "", "", "");

    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"plain download: nothing after the manifest path",
         pncdm::DownloadPayload("K1", "T1", "/b", "/m.mf", nullptr).toString(),
         "cde_key = K1, cde_type = T1, base_path = /b, manifest_path = /m.mf"},
        {"todo download carries the item's text",
         pncdm::DownloadPayload("K1", "T1", "/b", "/m.mf", &emptyHash).toString(),
         "cde_key = K1, cde_type = T1, base_path = /b, manifest_path = /m.mf, todo_item = topic_ = topic-a, "
         "id_ = id-7, hash_ = , local_dedup_key_ = dedup-9, schedule_reason_ = , customer_id_ = cust-3, "
         "title = A Quiet Harbour"},
        {"todo item with every field empty",
         allEmpty.toString(),
         "topic_ = , id_ = , hash_ = , local_dedup_key_ = , schedule_reason_ = , customer_id_ = , title = "},
        {"values kept unchanged", pncdm::DownloadPayload("a, b", "=", "", "", nullptr).toString(),
         "cde_key = a, b, cde_type = =, base_path = , manifest_path = "},
        {"on demand", pncdm::OnDemandPayload("K2", "T2", "asset-1", "/books/K2").toString(),
         "cde_key = K2, cde_type = T2, asset_id = asset-1, book_path = /books/K2"},
        {"on demand without a book path", pncdm::OnDemandPayload("K2", "T2", "asset-1", "").toString(),
         "cde_key = K2, cde_type = T2, asset_id = asset-1, book_path = "},
        {"cancel", pncdm::CancelPayload("K3", "T3").toString(), "cde_key = K3, cde_type = T3"},
        {"active query", pncdm::ActiveQueryPayload("K4", "T4").toString(), "cde_key = K4, cde_type = T4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected) << c.what;
    }
}

// Constructor arguments land in the fields of the same name: a swap of two
// texts would send a book's files to the wrong place.
TEST(PayloadTest, ConstructorsKeepFieldOrder) {
    pncdm::TodoItem item("topic", "id", "hash", "dedup", "reason", "customer", "title");
    EXPECT_EQ(item.GetTopic(), "topic");
    EXPECT_EQ(item.GetId(), "id");
    EXPECT_EQ(item.GetHash(), "hash");
    EXPECT_EQ(item.GetLocalDedupKey(), "dedup");
    EXPECT_EQ(item.GetScheduleReason(), "reason");
    EXPECT_EQ(item.GetCustomerId(), "customer");
    EXPECT_EQ(item.GetTitle(), "title");

    pncdm::DownloadPayload download("key", "type", "base", "manifest", &item);
    EXPECT_EQ(download.GetCdeKey(), "key");
    EXPECT_EQ(download.GetCdeType(), "type");
    EXPECT_EQ(download.GetBasePath(), "base");
    EXPECT_EQ(download.GetManifestPath(), "manifest");
    EXPECT_EQ(download.GetTodoItem(), &item);

    pncdm::OnDemandPayload onDemand("key", "type", "asset", "book");
    EXPECT_EQ(onDemand.GetCdeKey(), "key");
    EXPECT_EQ(onDemand.GetCdeType(), "type");
    EXPECT_EQ(onDemand.GetAssetId(), "asset");
    EXPECT_EQ(onDemand.GetBookPath(), "book");

    pncdm::CancelPayload cancel("key", "type");
    EXPECT_EQ(cancel.GetCdeKey(), "key");
    EXPECT_EQ(cancel.GetCdeType(), "type");
    pncdm::ActiveQueryPayload active("key", "type");
    EXPECT_EQ(active.GetCdeKey(), "key");
    EXPECT_EQ(active.GetCdeType(), "type");
}

// The payload never owns its todo item: copies share the pointer and
// destroying them all leaves the item for the state manager to adopt.
// Under the address sanitizer a delete in any destructor fails this test.
TEST(PayloadTest, CopiesShareTheTodoItemAndNeverDeleteIt) {
    auto* item = new pncdm::TodoItem("topic", "id", "hash", "dedup", "reason", "customer", "Lantern Tales");
    {
        auto original = std::make_unique<pncdm::DownloadPayload>("K1", "T1", "/b", "/m.mf", item);
        pncdm::DownloadPayload first(*original);
        auto second = std::make_unique<pncdm::DownloadPayload>(first);
        EXPECT_EQ(first.GetTodoItem(), item);
        EXPECT_EQ(second->GetTodoItem(), item);
        original.reset();
        second.reset();
    }
    EXPECT_EQ(item->GetTitle(), "Lantern Tales");
    std::shared_ptr<pncdm::TodoItem> adopted(item);
    EXPECT_EQ(adopted->GetId(), "id");
}

}  // namespace
