// The download manager's and worker's refusals that need neither the bus nor
// the catalog.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "cdm/ContentDownloadManager.h"
#include "cdm/ContentDownloadWorker.h"

namespace {

TEST(ContentDownloadWorkerTest, AStartWithAnEmptyTextLeavesTheWorkerEmpty) {
    struct Case {
        const char* key;
        const char* type;
        const char* base;
        const char* manifest;
    };
    const Case cases[] = {
        {"", "EBOK", "/b", "/b/m.mf"},
        {"K", "", "/b", "/b/m.mf"},
        {"K", "EBOK", "", "/b/m.mf"},
        {"K", "EBOK", "/b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "|" + c.type + "|" + c.base + "|" + c.manifest);
        fetchwelltest::LogCapture log;
        auto worker = std::make_shared<cdm::ContentDownloadWorker>();
        EXPECT_FALSE(worker->StartDownload(pncdm::DownloadPayload(c.key, c.type, c.base, c.manifest, nullptr)));
        EXPECT_FALSE(
            worker->StartDownloadOnDemand(pncdm::DownloadPayload(c.key, c.type, c.base, c.manifest, nullptr), "a"));
        EXPECT_EQ(worker->GetStateManager(), nullptr);
        EXPECT_EQ(worker->GetPayload(), nullptr);
        EXPECT_EQ(log.count("Unable to start download of the as downloadPayload params were empty",
                            "ContentDownloadWorker", 10),
                  2u);
    }
}

TEST(ContentDownloadManagerRequestsTest, AFailedCancelStillRetiresTheWorker) {
    cdm::ContentDownloadManager manager;
    // A worker that never started has no state to cancel.
    manager.AddWorker("K_EBOK", std::make_shared<cdm::ContentDownloadWorker>());
    fetchwelltest::LogCapture log;
    EXPECT_FALSE(manager.CancelDownload(pncdm::CancelPayload("K", "EBOK")));
    EXPECT_EQ(log.count("----Cancel Request Failed----", "ContentDownloadManager", 10), 1u);
    EXPECT_EQ(manager.GetWorker("K", "EBOK"), nullptr);
    EXPECT_FALSE(manager.IsDownloadActive(pncdm::ActiveQueryPayload("K", "EBOK")));
}

TEST(ContentDownloadManagerRequestsTest, OnDemandWithoutBookPathIsRefused) {
    cdm::ContentDownloadManager manager;
    fetchwelltest::LogCapture log;
    EXPECT_FALSE(manager.DownloadAssetOnDemand(pncdm::OnDemandPayload("K", "EBOK", "a", "")));
    EXPECT_EQ(log.count("Unable to initiate on demand download as book path was empty.", "ContentDownloadManager", 10),
              1u);
    EXPECT_EQ(manager.GetWorker("K", "EBOK"), nullptr);
}

}  // namespace
