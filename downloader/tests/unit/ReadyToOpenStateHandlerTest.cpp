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
#include <vector>

#include "TestSupport.h"
#include "TransferFixtures.h"
#include "cdm/ContentStateManager.h"
#include "cdm/MetadataHandler.h"
#include "cdm/ReadyToOpenStateHandler.h"
#include "pncdm/ContentReplacer.h"

namespace {

using fetchwelltest::MakeResponse;
using fetchwelltest::MakeStatus;
using Requirement = pncdm::AssetRequirementEnum;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every entry below `root` (links not followed) with its content, "<folder>"
// for a folder.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        tree[entry.path().lexically_relative(root).string()] =
            entry.is_directory() ? "<folder>" : fetchwelltest::Content(entry.path().string());
    }
    return tree;
}

class ReadyToOpenStateHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Books());
        manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", Books(), nullptr);
    }
    std::string Books() const { return dir_.path() + "/books"; }
    std::string Sdr() const { return Books() + "/Title_K1.sdr"; }

    // A completed transfer of `id` whose download holds "data of <id>", with
    // the ETag "<id>".
    std::shared_ptr<ftm::FileTransferResponse> Completed(const std::string& id, int transferId,
                                                         const std::string& assetType, int http = 200,
                                                         const std::string& contentType = "image/png",
                                                         Requirement requirement = Requirement::Required) {
        const std::string path = dir_.write(id + ".part", "data of " + id);
        std::map<std::string, std::string> clientData{{"title", "Title"}, {"assetid", id}};
        if (!assetType.empty()) {
            clientData["assettype"] = assetType;
        }
        auto response = MakeResponse(id, transferId, path, clientData);
        response->SetFileTransferStatus(
            MakeStatus(8, 1, http, {{"Content-Type", contentType}, {"ETag", "\"" + id + "\""}}));
        manager_->AddFileTransferResponse(response, requirement);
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
    EXPECT_TRUE(manager_->IsAssetMoved("img"));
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
    // No asset type: refused by the layout, yet marked (and, not Required,
    // left out of the book).
    Completed("d", 4, "", 200, "image/png", Requirement::Optional);
    Run();
    EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of b2");
    EXPECT_TRUE(Exists(dir_.file("b1.part")));
    EXPECT_FALSE(manager_->IsAssetMoved("b1"));
    EXPECT_TRUE(manager_->IsAssetMoved("b2"));
    EXPECT_FALSE(Exists(dir_.file("c.part"))) << "an unchanged asset's download is discarded";
    EXPECT_FALSE(Exists(Books() + "/Title_K1.png"));
    EXPECT_TRUE(manager_->IsAssetMoved("c"));
    EXPECT_TRUE(Exists(dir_.file("d.part")));
    EXPECT_TRUE(manager_->IsAssetMoved("d"));

    Run();
    EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of b1");
    EXPECT_TRUE(manager_->IsAssetMoved("b1"));

    // Everything marked: a run touches nothing and logs nothing.
    dir_.write("d.part", "again");
    fetchwelltest::LogCapture log;
    Run();
    EXPECT_EQ(fetchwelltest::Content(dir_.file("d.part")), "again");
    EXPECT_TRUE(log.lines().empty());
}

// A book is done only with every Required file in place. A Required file
// that cannot be placed (the book file, the voucher, the metadata, an
// annotation asked for as Required) fails the book, and nothing after it is
// placed; so does a manifest not placed by the end (the one in place
// describes the earlier copy). At the download's end the copy already there is as it was, file
// for file, also those replaced before the failing one (the manifest, the
// side files before it in key order, all of them when the book file fails)
// and its download metadata, and what the download added is gone. Any other
// file is left out of a book that still ends finished, and nothing of the
// earlier files is left beside the new ones. The failure is swept over every
// asset, each made unplaceable by a media type the device does not know, or
// by a folder in its way.
TEST_F(ReadyToOpenStateHandlerTest, ARequiredFileThatCannotBePlacedFailsTheBookOthersAreLeftOut) {
    struct Case {
        const char* name;
        const char* failing;  // the asset that cannot be placed, or none
        bool folderInTheWay;  // instead of an unknown media type
        bool notesRequired;
        bool manifestThere;
        cdm::ContentStatusEnum ends;
    };
    using S = cdm::ContentStatusEnum;
    const Case cases[] = {
        {"everything placed", "", false, false, true, S::SUCCEEDED},
        {"main book", "main", false, false, true, S::ERROR},
        {"voucher", "voucher", false, false, true, S::ERROR},
        {"voucher behind a folder", "voucher", true, false, true, S::ERROR},
        {"metadata", "metadata", false, false, true, S::ERROR},
        {"required annotation", "notes", false, true, true, S::ERROR},
        {"optional annotation", "notes", false, false, true, S::SUCCEEDED},
        {"optional attachable", "map", false, false, true, S::SUCCEEDED},
        {"manifest that cannot be placed", "", false, false, false, S::ERROR},
    };
    const std::map<std::string, std::string> destinations = {
        {"main", Books() + "/Title_K1.zvx"},
        {"voucher", Sdr() + "/assets/voucher"},
        {"metadata", Sdr() + "/assets/metadata.zvx"},
        {"map", Sdr() + "/assets/attachables/map.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Books());
        std::filesystem::create_directories(Sdr() + "/assets");
        // The copy of the book already in place, but for its attachable.
        for (const char* id : {"main", "voucher", "metadata"}) {
            std::ofstream(destinations.at(id)) << "old " << id;
        }
        std::ofstream(Sdr() + "/K1.mf") << "old manifest";
        const std::string storedMetadata = "[{\"main\":{\"ETag\":\"\\\"old\\\"\"}}]";
        std::ofstream(Sdr() + "/" + cdm::MetadataHandler::kFileName) << storedMetadata;
        manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", Books(), nullptr);
        auto manifest = std::make_shared<pncdm::ManifestAsset>();
        manifest->SetPath(c.manifestThere ? dir_.write("K1.mf", "manifest") : dir_.file("none.mf"));
        manifest->SetClientData({{"title", "Title"}});
        manager_->SetManifestAsset(manifest);
        if (c.folderInTheWay) {
            std::filesystem::remove(destinations.at(c.failing));
            std::filesystem::create_directories(destinations.at(c.failing) + "/taken");
        }
        auto type = [&](const std::string& id, const char* usual) {
            return id == c.failing && !c.folderInTheWay ? "application/x-unknown" : usual;
        };
        Completed("main", 1, "PAGORA_MAIN_BASE", 200, type("main", "application/x-zvx"));
        Completed("voucher", 2, "DRM_VOUCHER", 200, type("voucher", "image/png"));
        Completed("metadata", 3, "PAGORA_MAIN_METADATA", 200, type("metadata", "image/png"));
        // Annotations, named after a household profile, fail here only by
        // their media type: the profile is an end-to-end matter.
        if (std::string(c.failing) == "notes") {
            Completed("notes", 4, "PAGORA_USER_ANOT", 200, "application/x-unknown",
                      c.notesRequired ? Requirement::Required : Requirement::Optional);
        }
        Completed("map", 5, "PAGORA_MAIN_ATTACHABLE", 200, type("map", "image/png"), Requirement::Optional);
        manager_->GetContentState()->SetContentStatus(cdm::ContentStatusEnum::SUCCEEDED);
        const std::map<std::string, std::string> earlier = Tree(Books());
        Run();
        EXPECT_EQ(manager_->GetContentState()->GetContentStatus(), c.ends);
        EXPECT_EQ(manager_->IsPlacementFailed(), *c.failing != '\0' || !c.manifestThere);
        // What cannot be placed keeps the earlier file, and its download
        // stays for the end of the book to remove.
        const std::string failing = c.failing;
        if (!failing.empty()) {
            EXPECT_TRUE(Exists(dir_.file(failing + ".part")));
            if (c.folderInTheWay) {
                EXPECT_TRUE(std::filesystem::is_directory(destinations.at(failing)));
            } else if (failing != "notes" && failing != "map") {
                EXPECT_EQ(fetchwelltest::Content(destinations.at(failing)), "old " + failing);
            }
        }
        if (c.ends == cdm::ContentStatusEnum::ERROR && !failing.empty()) {
            // The book file the reader opens is the one that was there.
            EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "old main");
            // The book file comes last: a failing sidecar holds back all
            // after it.
            EXPECT_EQ(Exists(destinations.at("map")), failing == "main");
            EXPECT_TRUE(Exists(dir_.file("main.part")));
        } else if (c.ends == cdm::ContentStatusEnum::SUCCEEDED) {
            EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of main");
            for (const char* id : {"voucher", "metadata"}) {
                EXPECT_EQ(fetchwelltest::Content(destinations.at(id)), std::string("data of ") + id);
            }
            EXPECT_EQ(Exists(destinations.at("map")), failing != "map");
        }

        // The download's end, as its completion runs it.
        cdm::ReadyToOpenStateHandler::EndPlacement(*manager_);
        cdm::MetadataHandler().WriteMetadata(manager_.get());
        const std::map<std::string, std::string> after = Tree(Books());
        if (c.ends == cdm::ContentStatusEnum::ERROR) {
            EXPECT_EQ(after, earlier);
        } else {
            for (const auto& [path, content] : after) {
                EXPECT_EQ(path.find(".kept-"), std::string::npos) << path;
            }
            EXPECT_EQ(after.at("Title_K1.sdr/K1.mf"), "manifest");
            EXPECT_NE(after.at("Title_K1.sdr/" + std::string(cdm::MetadataHandler::kFileName)), storedMetadata);
        }
    }
}

// An update whose main book file now comes as a pdf, beside an image of the
// earlier revision: the earlier book file goes with a success whatever else
// the update brings, and the image is never taken for it, whether the
// update brings an image too (placed before or after the book file, in a
// later run) or not. An ERROR and a cancel undo the whole update: the
// earlier revision is back, whole.
TEST_F(ReadyToOpenStateHandlerTest, AFormatChangeReplacesTheEarlierBookFileAndNeverAnImage) {
    enum class Image { None, BeforeTheBook, AfterTheBook };
    const std::pair<Image, const char*> images[] = {
        {Image::None, "no image"}, {Image::BeforeTheBook, "image first"}, {Image::AfterTheBook, "image last"}};
    const std::pair<cdm::ContentStatusEnum, const char*> ends[] = {{cdm::ContentStatusEnum::SUCCEEDED, "8"},
                                                                   {cdm::ContentStatusEnum::ERROR, "53"},
                                                                   {cdm::ContentStatusEnum::CANCEL, "cancel"}};
    for (const auto& [image, imageName] : images) {
        for (const auto& [end, endName] : ends) {
            SCOPED_TRACE(std::string(imageName) + ", ending " + endName);
            std::filesystem::remove_all(Books());
            std::filesystem::create_directories(Sdr() + "/assets");
            std::ofstream(Books() + "/Title_K1.zvx") << "earlier book";
            std::ofstream(Books() + "/Title_K1.png") << "earlier image";
            std::ofstream(Sdr() + "/assets/voucher") << "earlier voucher";
            const std::map<std::string, std::string> earlier = Tree(Books());
            manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", Books(), nullptr);
            manager_->GetContentState()->SetContentStatus(cdm::ContentStatusEnum::DOWNLOADING_OPENABLE);
            Completed("voucher", 1, "DRM_VOUCHER");
            if (image == Image::BeforeTheBook) {
                Completed("image", 2, "PAGORA_MAIN_IMG");
            }
            Completed("main", 3, "PAGORA_MAIN_BASE", 200, "application/pdf");
            Run();
            if (image == Image::AfterTheBook) {
                Completed("image", 2, "PAGORA_MAIN_IMG");
                Run();
            }
            manager_->GetContentState()->SetContentStatus(end);
            if (end == cdm::ContentStatusEnum::SUCCEEDED) {
                Run();
            }
            cdm::ReadyToOpenStateHandler::EndPlacement(*manager_);
            EXPECT_EQ(manager_->GetContentState()->GetContentStatus(), end);
            std::map<std::string, std::string> expected = earlier;
            if (end == cdm::ContentStatusEnum::SUCCEEDED) {
                expected = {
                    {"Title-cdeKey_K1.pdf", "data of main"},
                    {"Title_K1.png", image == Image::None ? "earlier image" : "data of image"},
                    {"Title_K1.sdr", "<folder>"},
                    {"Title_K1.sdr/assets", "<folder>"},
                    {"Title_K1.sdr/assets/voucher", "data of voucher"},
                };
            }
            EXPECT_EQ(Tree(Books()), expected);
            EXPECT_TRUE(manager_->GetPlacedFiles()->Assets().empty() == (end != cdm::ContentStatusEnum::SUCCEEDED));
        }
    }
}

// The worker registers each response with the id -1 and stores the daemon's
// id only once the submission returns, while the daemon's reports already
// arrive on threads of their own. An asset reported complete in between is
// placed once, the run after its id is stored leaves it alone, and a second
// asset still at -1 is placed too: the book is whole and its download
// metadata is written.
TEST_F(ReadyToOpenStateHandlerTest, AnAssetReportedBeforeItsTransferIdIsStoredIsPlacedOnce) {
    auto manifest = std::make_shared<pncdm::ManifestAsset>();
    manifest->SetPath(dir_.write("K1.mf", "manifest"));
    manifest->SetClientData({{"title", "Title"}});
    manager_->SetManifestAsset(manifest);
    const auto voucher = Completed("voucher", -1, "DRM_VOUCHER");
    Run();
    ASSERT_EQ(fetchwelltest::Content(Sdr() + "/assets/voucher"), "data of voucher");
    voucher->SetFileTransferId(7);  // the submission returns

    fetchwelltest::LogCapture log;
    Completed("metadata", -1, "PAGORA_MAIN_METADATA");
    Completed("main", 8, "PAGORA_MAIN_BASE", 200, "application/x-zvx");
    manager_->GetContentState()->SetContentStatus(cdm::ContentStatusEnum::SUCCEEDED);
    Run();
    for (const auto& line : log.lines()) {
        EXPECT_NE(line.level, 10) << line.message;
    }
    EXPECT_EQ(fetchwelltest::Content(Sdr() + "/assets/voucher"), "data of voucher");
    EXPECT_EQ(fetchwelltest::Content(Sdr() + "/assets/metadata.zvx"), "data of metadata");
    EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of main");
    EXPECT_EQ(manager_->GetContentState()->GetContentStatus(), cdm::ContentStatusEnum::SUCCEEDED);
    // The completion writes the metadata only for a book placed whole.
    ASSERT_FALSE(manager_->IsPlacementFailed());
    cdm::MetadataHandler().WriteMetadata(manager_.get());
    const std::string meta = fetchwelltest::Content(Sdr() + "/" + cdm::MetadataHandler::kFileName);
    for (const char* key : {"voucher", "metadata", "main"}) {
        EXPECT_NE(meta.find(std::string("\"") + key + "\":"), std::string::npos) << key << " not in " << meta;
    }
}

TEST_F(ReadyToOpenStateHandlerTest, APlacementFlushesTheFoldersItWroteInto) {
    std::vector<std::string> flushed;
    pncdm::ContentReplacer::SetFolderFlushedHook([&](const std::string& folder) { flushed.push_back(folder); });
    struct Unhook {
        ~Unhook() { pncdm::ContentReplacer::SetFolderFlushedHook(nullptr); }
    } unhook;
    Completed("voucher", 1, "DRM_VOUCHER");
    Completed("main", 2, "PAGORA_MAIN_BASE", 200, "application/x-zvx");
    Run();
    ASSERT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of main");
    EXPECT_EQ(flushed, (std::vector<std::string>{Sdr() + "/assets", Sdr(), Books()}));
}

// Header names are compared as HTTP compares them, without regard to case:
// however a server spells them, the book file takes its media type's
// extension and the metadata keeps both validators.
TEST_F(ReadyToOpenStateHandlerTest, HeaderNamesAreFoundInAnyCase) {
    struct Case {
        const char* type;
        const char* eTag;
        const char* lastModified;
    };
    const Case cases[] = {
        {"Content-Type", "ETag", "Last-Modified"},
        {"Content-type", "Etag", "Last-modified"},  // python3's http.server
        {"content-type", "etag", "last-modified"},  // any HTTP/2 server
        {"CONTENT-TYPE", "ETAG", "LAST-MODIFIED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::filesystem::remove_all(Books());
        std::filesystem::create_directories(Sdr());
        manager_ = std::make_shared<cdm::ContentStateManager>("K1", "EBOK", Books(), nullptr);
        auto response = MakeResponse("main", 1, dir_.write("main.part", "data of main"),
                                     {{"title", "Title"}, {"assetid", "main"}, {"assettype", "PAGORA_MAIN_BASE"}});
        response->SetFileTransferStatus(MakeStatus(8, 12, 200,
                                                   {{c.type, "application/x-zvx"},
                                                    {c.eTag, "\"v1\""},
                                                    {c.lastModified, "Mon, 01 Jan 2024 00:00:00 GMT"}}));
        manager_->AddFileTransferResponse(response, Requirement::Required);
        manager_->GetContentState()->SetFinalBookPath(Sdr());
        Run();
        cdm::MetadataHandler().WriteMetadata(manager_.get());

        EXPECT_EQ(fetchwelltest::Content(Books() + "/Title_K1.zvx"), "data of main");
        const auto stored = cdm::MetadataHandler().ReadMetadata(Books(), "Title", "K1", "EBOK");
        ASSERT_EQ(stored.count("main"), 1u);
        EXPECT_EQ(stored.at("main").GetETag(), "\"v1\"");
        EXPECT_EQ(stored.at("main").GetLastModified(), "Mon, 01 Jan 2024 00:00:00 GMT");
    }
}

}  // namespace
