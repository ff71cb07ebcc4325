// The ready-to-open finalisation run by hand on real files: what it places,
// when and how often. Runs that would ask the scanner are end-to-end tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "TransferFixtures.h"
#include "cdm/ContentStateManager.h"
#include "cdm/ReadyToOpenStateHandler.h"

namespace {

using fetchwelltest::MakeResponse;
using fetchwelltest::MakeStatus;
using Requirement = pncdm::AssetRequirementEnum;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class ReadyToOpenStateHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Books());
        manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", Books(), nullptr);
    }
    std::string Books() const { return dir_.path() + "/books"; }
    std::string Sdr() const { return Books() + "/Title_K1.sdr"; }

    // A completed transfer of `id` whose download holds "data of <id>".
    std::shared_ptr<ftm::FileTransferResponse> Completed(const std::string& id, int transferId,
                                                         const std::string& assetType, int http = 200,
                                                         const std::string& contentType = "image/png") {
        const std::string path = dir_.write(id + ".part", "data of " + id);
        std::map<std::string, std::string> clientData{{"title", "Title"}, {"assetid", id}};
        if (!assetType.empty()) {
            clientData["assettype"] = assetType;
        }
        auto response = MakeResponse(id, transferId, path, clientData);
        response->SetFileTransferStatus(MakeStatus(8, 1, http, {{"Content-Type", contentType}}));
        manager_->AddFileTransferResponse(response, Requirement::Required);
        return response;
    }
    void Run() { handler_.OnStateChange(nullptr, manager_.get()); }

    fetchwelltest::TempDir dir_;
    std::shared_ptr<cdm::ContentStateManager> manager_;
    cdm::ReadyToOpenStateHandler handler_;
};

TEST_F(ReadyToOpenStateHandlerTest, WithoutAManifestAssetsAreStillPlaced) {
    Completed("img", 1, "PAGORA_MAIN_IMG");
    Run();
    EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.png"), "data of img");
    EXPECT_EQ(manager_->GetContentState()->GetFinalBookPath(), "");
    EXPECT_TRUE(manager_->IsAssetMoved(1));
}

TEST_F(ReadyToOpenStateHandlerTest, AFailedManifestMoveIsTriedAgainAndRecordsThePathEachTime) {
    auto manifest = std::make_shared<pncdm::ManifestAsset>();
    manifest->SetPath(dir_.file("K1.mf"));  // not there yet: the move fails
    manifest->SetClientData({{"title", "Title"}});
    manager_->SetManifestAsset(manifest);
    {
        fetchwelltest::LogCapture log;
        Run();
        EXPECT_EQ(log.count("Unable to move manifest asset to final location", "ReadyToOpenStateHandler", 10), 1u);
    }
    EXPECT_FALSE(manager_->IsManifestMoved());
    EXPECT_EQ(manager_->GetContentState()->GetFinalBookPath(), Sdr());

    manager_->GetContentState()->SetFinalBookPath("changed");
    dir_.write("K1.mf", "manifest");
    Run();
    EXPECT_TRUE(manager_->IsManifestMoved());
    EXPECT_EQ(manager_->GetContentState()->GetFinalBookPath(), Sdr());
    EXPECT_EQ(fetchwelltest::Content(Sdr() + "/K1.mf"), "manifest");

    // Once in place the path is no longer written.
    manager_->GetContentState()->SetFinalBookPath("kept");
    Run();
    EXPECT_EQ(manager_->GetContentState()->GetFinalBookPath(), "kept");
}

TEST_F(ReadyToOpenStateHandlerTest, EachTransferIsFinalisedInOneRunTheLaterMainBookFirst) {
    Completed("b1", 1, "PAGORA_MAIN_BASE", 200, "application/x-zvx");
    Completed("b2", 2, "PAGORA_MAIN_BASE", 200, "application/x-zvx");
    Completed("c", 3, "PAGORA_MAIN_IMG", 304);
    Completed("d", 4, "");  // no asset type: refused by the layout, yet marked
    Run();
    EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of b2");
    EXPECT_TRUE(Exists(dir_.file("b1.part")));
    EXPECT_FALSE(manager_->IsAssetMoved(1));
    EXPECT_TRUE(manager_->IsAssetMoved(2));
    EXPECT_FALSE(Exists(dir_.file("c.part"))) << "an unchanged asset's download is discarded";
    EXPECT_FALSE(Exists(Books() + "/Title_K1.png"));
    EXPECT_TRUE(manager_->IsAssetMoved(3));
    EXPECT_TRUE(Exists(dir_.file("d.part")));
    EXPECT_TRUE(manager_->IsAssetMoved(4));

    Run();
    EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of b1");
    EXPECT_TRUE(manager_->IsAssetMoved(1));

    // Everything marked: a run touches nothing and logs nothing.
    dir_.write("d.part", "again");
    fetchwelltest::LogCapture log;
    Run();
    EXPECT_EQ(fetchwelltest::Content(dir_.file("d.part")), "again");
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
