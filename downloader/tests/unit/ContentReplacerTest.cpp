#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ReplacerFixture.h"
#include "TestSupport.h"
#include "pncdm/ContentReplacer.h"
#include "pncdm/EinkContentReplacerHelper.h"

namespace {

using fetchwelltest::AllLines;
using fetchwelltest::ClientData;
using fetchwelltest::Content;
using fetchwelltest::Exists;
using fetchwelltest::Headers;
using fetchwelltest::MakeDir;
using fetchwelltest::ReplacerFolders;
using fetchwelltest::Request;
using fetchwelltest::Status;

const char kTag[] = "ContentReplacer";
const char kHelperTag[] = "ContentReplacerHelper";
constexpr int kError = 10;

// True when a line with this tag and level starts with `prefix`.
bool Logged(const fetchwelltest::LogCapture& log, const std::string& prefix, const std::string& tag,
            int level = kError) {
    for (const PagoraUtils::LogLine& line : log.lines()) {
        if (line.tag == tag && line.level == level && line.message.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

class ContentReplacerTest : public ReplacerFolders {
protected:
    // Moves a downloaded manifest of the book "Book" into place through
    // `replacer`; `downloaded` is where it was.
    bool PlaceManifest(pncdm::ContentReplacer& replacer, std::string& downloaded) {
        pncdm::ManifestAsset manifest;
        downloaded = dir.write("dl/K1.mf.part", "new manifest");
        manifest.SetPath(downloaded);
        manifest.SetClientData({{"title", "Book"}});
        std::string sdr;
        return replacer.ReplaceManifest(manifest, sdr);
    }
};

TEST_F(ContentReplacerTest, NamesTheBookAndItsSdrFolder) {
    struct Case {
        const char* type;
        const char* extension;
        const char* bookFile;
        const char* sdr;
    };
    const Case cases[] = {
        {"EBSP", "zvx", "Book_K1_sample.zvx", "Book_K1_sample.sdr"},
        {"EBOK", "pdf", "Book-cdeKey_K1.pdf", "Book_K1.sdr"},
        {"EBSP", "pdf", "Book-cdeKey_K1_sample.pdf", "Book_K1_sample.sdr"},
        // Both comparisons are exact.
        {"ebsp", "PDF", "Book_K1.PDF", "Book_K1.sdr"},
    };
    for (const Case& c : cases) {
        pncdm::ContentReplacer replacer("K1", c.type, base);
        pncdm::EinkContentReplacerHelper helper(&replacer);
        EXPECT_EQ("Book" + helper.GetBookFileSuffix("K1", c.extension, c.type), c.bookFile) << c.type;
        EXPECT_EQ(replacer.GetSdrDirectoryPath("Book", false), base + "/" + c.sdr) << c.type;
        EXPECT_FALSE(Exists(base + "/" + c.sdr));
        EXPECT_EQ(replacer.GetSdrDirectoryPath("Book", true), base + "/" + c.sdr);
        EXPECT_TRUE(replacer.IsDirectory(base + "/" + c.sdr));
        ASSERT_EQ(rmdir((base + "/" + c.sdr).c_str()), 0);
    }
}

// The manifest and the assets of a title with double quotes meet in one
// sdr folder.
TEST_F(ContentReplacerTest, QuotedTitlePlacesManifestAndAssetsTogether) {
    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    pncdm::ManifestAsset manifest;
    manifest.SetPath(dir.write("dl/manifest.part", "manifest"));
    manifest.SetClientData({{"title", "The \"Best\" Book"}});
    std::string sdr = "unset";
    ASSERT_TRUE(replacer.ReplaceManifest(manifest, sdr)) << AllLines(log);
    EXPECT_EQ(sdr, base + "/The Best Book_K1.sdr");
    EXPECT_EQ(Content(sdr + "/K1.mf"), "manifest");
    EXPECT_EQ(log.count("manifest file replaced succesfully", kTag, 2), 1u);

    const std::string source = dir.write("dl/voucher.part", "voucher");
    ASSERT_TRUE(replacer.ReplaceAsset(
        Status({{"Content-Type", "application/octet-stream"}}),
        Request(source, {{"title", "The \"Best\" Book"}, {"assetid", "V1"}, {"assettype", "DRM_VOUCHER"}})));
    EXPECT_EQ(Content(sdr + "/assets/voucher"), "voucher");
    EXPECT_EQ(log.count("Asset file replaced succesfully", kTag, 2), 1u);
    EXPECT_EQ(log.count("Successfully obtained the extention for the following mimetype application/octet-stream",
                        "FileExtention", 2),
              1u);
}

TEST_F(ContentReplacerTest, ManifestMoveFailures) {
    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    pncdm::ManifestAsset manifest;
    manifest.SetPath(dir.write("dl/manifest.part", "manifest"));
    manifest.SetClientData({{"name", "Book"}});
    std::string sdr = "unset";
    EXPECT_FALSE(replacer.ReplaceManifest(manifest, sdr));
    EXPECT_EQ(sdr, "unset");
    EXPECT_TRUE(Logged(log, "Exception in Getting title for replace manifest: ", kTag)) << AllLines(log);
    EXPECT_TRUE(Exists(dir.file("dl/manifest.part")));
    EXPECT_FALSE(Exists(base + "/Book_K1.sdr"));

    manifest.SetClientData({{"title", "Book"}});
    manifest.SetPath(dir.file("dl/gone.part"));
    EXPECT_FALSE(replacer.ReplaceManifest(manifest, sdr));
    EXPECT_EQ(sdr, base + "/Book_K1.sdr");
    EXPECT_EQ(log.count("Error moving manifest file", kTag, kError), 1u);
}

TEST_F(ContentReplacerTest, ReplaceAssetByTypeAndClientData) {
    const ClientData book = {{"title", "Book"}, {"assetid", "A1"}};
    auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> more,
                    const std::vector<std::string>& drop = {}) {
        ClientData data = book;
        for (const auto& entry : more) {
            data[entry.first] = entry.second;
        }
        for (const std::string& key : drop) {
            data.erase(key);
        }
        return data;
    };
    const Headers zvx = {{"Content-Type", "application/x-zvx"}};
    const Headers png = {{"Content-Type", "image/png; charset=binary"}};
    struct Case {
        const char* name;
        const char* type;  // content type of the book
        ClientData clientData;
        Headers headers;
        bool moved;
        std::string destination;  // under the base path when moved
        std::string logPrefix;    // an error line expected, "" for none
        const char* logTag;
    };
    const Case cases[] = {
        {"main book", "EBOK", with({{"assettype", "PAGORA_MAIN_BASE"}}), zvx, true, "Book_K1.zvx", "", kTag},
        {"sample book", "EBSP", with({{"assettype", "PAGORA_MAIN_BASE"}}), zvx, true, "Book_K1_sample.zvx", "",
         kTag},
        {"pdf book", "EBOK", with({{"assettype", "PAGORA_MAIN_BASE"}}), {{"Content-Type", "application/pdf"}}, true,
         "Book-cdeKey_K1.pdf", "", kTag},
        {"book without Content-Type", "EBOK", with({{"assettype", "PAGORA_MAIN_BASE"}}), {{"X-Type", "x"}},
         true, "Book_K1.ebook", "Key not present in map for Content-Type", kHelperTag},
        {"main image", "EBOK", with({{"assettype", "PAGORA_MAIN_IMG"}}), {{"Content-Type", "image/jpeg"}}, true,
         "Book_K1.jpg", "", kTag},
        {"manifest type", "EBOK", with({{"assettype", "MANIFEST"}}), zvx, true, "Book_K1.zvx", "", kTag},
        {"unknown asset", "EBOK", with({{"assettype", "UNKNOWN_ASSET"}}), zvx, true, "Book_K1.zvx", "", kTag},
        {"voucher", "EBOK", with({{"assettype", "DRM_VOUCHER"}}), zvx, true, "Book_K1.sdr/assets/voucher", "", kTag},
        {"voucher without Content-Type", "EBOK", with({{"assettype", "DRM_VOUCHER"}}), {}, true,
         "Book_K1.sdr/assets/voucher", "Key not present in map for Content-Type", kHelperTag},
        {"metadata", "EBOK", with({{"assettype", "PAGORA_MAIN_METADATA"}}), png, true,
         "Book_K1.sdr/assets/metadata.zvx", "", kTag},
        {"attachable, flag absent", "EBOK", with({{"assettype", "PAGORA_MAIN_ATTACHABLE"}}), png, true,
         "Book_K1.sdr/assets/attachables/A1.png", " Key not present in map for isOptionalAttachable", kHelperTag},
        {"attachable, flag 0", "EBOK", with({{"assettype", "PAGORA_MAIN_ATTACHABLE"}, {"isOptionalAttachable", "0"}}),
         png, true, "Book_K1.sdr/assets/attachables/A1.png", "", kTag},
        {"attachable, flag false", "EBOK",
         with({{"assettype", "PAGORA_MAIN_ATTACHABLE"}, {"isOptionalAttachable", "false"}}), png, true,
         "Book_K1.sdr/assets/opt_attachables/A1.png", "", kTag},
        {"attachable, flag 1", "EBOK", with({{"assettype", "PAGORA_MAIN_ATTACHABLE"}, {"isOptionalAttachable", "1"}}),
         png, true, "Book_K1.sdr/assets/opt_attachables/A1.png", "", kTag},
        {"attachable, flag empty", "EBOK",
         with({{"assettype", "PAGORA_MAIN_ATTACHABLE"}, {"isOptionalAttachable", ""}}), png, true,
         "Book_K1.sdr/assets/opt_attachables/A1.png", "", kTag},
        {"unknown media type", "EBOK", with({{"assettype", "PAGORA_MAIN_BASE"}}),
         {{"Content-Type", "application/x-unknown"}}, false, "", "Failed to get extension: ", kTag},
        {"no title", "EBOK", with({{"assettype", "PAGORA_MAIN_BASE"}}, {"title"}), zvx, false, "",
         "Key not present in map for title", kTag},
        {"no asset id", "EBOK", with({{"assettype", "PAGORA_MAIN_BASE"}}, {"assetid"}), zvx, false, "",
         "Key not present in map for asset id", kTag},
        {"no asset type", "EBOK", with({}), zvx, false, "", "Key not present in map for asset type", kTag},
        {"asset type in lower case", "EBOK", with({{"assettype", "drm_voucher"}}), zvx, false, "",
         "EBOK Key not present in map", kTag},
        {"asset id ..", "EBOK", with({{"assettype", "PAGORA_MAIN_ATTACHABLE"}, {"assetid", ".."}}), png, false, "",
         "Exception occured in moving file: asset id \"..\"", kTag},
        {"asset id with a slash", "EBOK", with({{"assettype", "PAGORA_MAIN_ATTACHABLE"}, {"assetid", "../../x"}}),
         png, false, "", "Exception occured in moving file: asset id \"../../x\"", kTag},
        {"asset id with a backslash", "EBOK", with({{"assettype", "DRM_VOUCHER"}, {"assetid", "a\\b"}}), zvx, false,
         "", "Exception occured in moving file: asset id \"a\\b\"", kTag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetchwelltest::TempDir scratch;
        const std::string caseBase = scratch.file("books");
        MakeDir(caseBase);
        const std::string source = scratch.write("asset.part", "payload");
        fetchwelltest::LogCapture log;
        pncdm::ContentReplacer replacer("K1", c.type, caseBase);
        bool moved = false;
        EXPECT_NO_THROW(moved = replacer.ReplaceAsset(Status(c.headers), Request(source, c.clientData)));
        EXPECT_EQ(moved, c.moved) << AllLines(log);
        if (c.moved) {
            EXPECT_EQ(Content(caseBase + "/" + c.destination), "payload");
            EXPECT_FALSE(Exists(source));
        } else {
            EXPECT_EQ(Content(source), "payload");
        }
        if (!c.logPrefix.empty()) {
            EXPECT_TRUE(Logged(log, c.logPrefix, c.logTag)) << AllLines(log);
        }
    }
}

TEST_F(ContentReplacerTest, ReplaceAssetReplacesAnExistingFileAndReportsAFailedRename) {
    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const ClientData data = {{"title", "Book"}, {"assetid", "A1"}, {"assettype", "PAGORA_MAIN_BASE"}};
    const Headers zvx = {{"Content-Type", "application/x-zvx"}};
    const std::string placed = dir.write("books/Book_K1.zvx", "old");
    ASSERT_TRUE(replacer.ReplaceAsset(Status(zvx), Request(dir.write("dl/book.part", "new"), data)));
    EXPECT_EQ(Content(placed), "new");

    EXPECT_FALSE(replacer.ReplaceAsset(Status(zvx), Request(dir.file("dl/none.part"), data)));
    // The line says why: here the source is gone.
    EXPECT_EQ(log.count("error moving file " + dir.file("dl/none.part") + " to " + placed +
                            ": No such file or directory",
                        kTag, kError),
              1u);
    EXPECT_EQ(Content(placed), "new");
}

// What an earlier download placed is found where ReplaceAsset put it, of the
// size the caller expects, whatever extension its media type gave it.
TEST_F(ContentReplacerTest, AnAssetIsInPlaceExactlyWhereAndAsItWasPlaced) {
    struct Case {
        const char* name;
        const char* type;
        const char* assetType;
        const char* optional;  // isOptionalAttachable
        const char* contentType;
    };
    const Case cases[] = {
        {"main book", "EBOK", "PAGORA_MAIN_BASE", "0", "application/x-zvx"},
        {"main book without Content-Type", "EBOK", "PAGORA_MAIN_BASE", "0", nullptr},
        {"pdf book", "EBOK", "PAGORA_MAIN_BASE", "0", "application/pdf"},
        {"sample book", "EBSP", "PAGORA_MAIN_BASE", "0", "application/x-zvx"},
        {"main image", "EBOK", "PAGORA_MAIN_IMG", "0", "image/jpeg"},
        {"voucher", "EBOK", "DRM_VOUCHER", "0", "application/octet-stream"},
        {"metadata", "EBOK", "PAGORA_MAIN_METADATA", "0", "application/json"},
        {"attachable", "EBOK", "PAGORA_MAIN_ATTACHABLE", "0", "image/png"},
        {"optional attachable", "EBOK", "PAGORA_MAIN_ATTACHABLE", "1", "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetchwelltest::TempDir scratch;
        const std::string caseBase = scratch.file("books");
        MakeDir(caseBase);
        const ClientData data = {{"title", "Book"},
                                 {"assetid", "A1"},
                                 {"assettype", c.assetType},
                                 {"isOptionalAttachable", c.optional}};
        pncdm::ContentReplacer replacer("K1", c.type, caseBase);
        EXPECT_FALSE(replacer.IsAssetInPlace(data, 0)) << "nothing placed yet";
        Headers headers;
        if (c.contentType != nullptr) {
            headers["Content-Type"] = c.contentType;
        }
        ASSERT_TRUE(replacer.ReplaceAsset(Status(headers), Request(scratch.write("asset.part", "payload"), data)));
        EXPECT_TRUE(replacer.IsAssetInPlace(data, 7));
        EXPECT_TRUE(replacer.IsAssetInPlace(data, 0)) << "no size to compare";
        EXPECT_FALSE(replacer.IsAssetInPlace(data, 8)) << "another size";
        const std::vector<std::string> created = replacer.CreatedPaths();
        ASSERT_FALSE(created.empty());
        ASSERT_EQ(unlink(created.back().c_str()), 0) << created.back();
        EXPECT_FALSE(replacer.IsAssetInPlace(data, 0)) << "removed";
    }

    // The sdr folder shares the book file's name up to its extension; a
    // folder is no book.
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    MakeDir(base + "/Book_K1.sdr");
    EXPECT_FALSE(replacer.IsAssetInPlace({{"title", "Book"}, {"assetid", "A1"}, {"assettype", "PAGORA_MAIN_BASE"}}, 0));
}

// Every replacer keeps to its own book even after another one was made.
TEST_F(ContentReplacerTest, EachReplacerUsesItsOwnHelper) {
    const std::string otherBase = dir.file("other");
    MakeDir(otherBase);
    pncdm::ContentReplacer first("K1", "EBOK", base);
    pncdm::ContentReplacer second("K2", "EBSP", otherBase);
    ASSERT_TRUE(pncdm::eink_content_replacer_helper);
    ASSERT_TRUE(first.ReplaceAsset(
        Status({{"Content-Type", "image/png"}}),
        Request(dir.write("dl/a.part", "one"), {{"title", "Book"}, {"assetid", "A1"}, {"assettype", "DRM_VOUCHER"}})));
    EXPECT_EQ(Content(base + "/Book_K1.sdr/assets/voucher"), "one");
    EXPECT_FALSE(Exists(otherBase + "/Book_K2_sample.sdr"));
}

// What a cancelled download of one book leaves behind: the folders and files
// it made, its partial downloads and its manifest, still where it was given.
struct CancelledBook {
    std::string sdr;
    std::string manifest;
    std::vector<std::string> downloadPaths;
    std::vector<std::string> created;  // as the book's placements recorded them
    std::vector<std::string> removed;  // every file the clean-up must remove
};

CancelledBook MakeCancelledBook(const fetchwelltest::TempDir& dir, const std::string& base, const std::string& title) {
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    CancelledBook book;
    book.sdr = replacer.GetSdrDirectoryPath(title, true);
    MakeDir(book.sdr + "/assets");
    MakeDir(book.sdr + "/assets/attachables");
    dir.write("books/" + title + "_K1.sdr/K1.mf", "m");
    dir.write("books/" + title + "_K1.sdr/assets/voucher", "v");
    dir.write("books/" + title + "_K1.sdr/assets/attachables/A1.png", "a");
    const std::string bookFile = dir.write("books/" + title + "_K1.zvx", "book");
    book.created = replacer.CreatedPaths();
    book.created.push_back(bookFile);
    book.manifest = dir.write("dl/K1.mf.part", "manifest");
    book.downloadPaths = {base + "/K1-main.temp_content", base + "/K1-voucher.temp_content"};
    book.removed = {bookFile, book.manifest, dir.write("books/K1-main.temp_content", "t")};
    return book;
}

TEST_F(ContentReplacerTest, CancelRemovesWhatTheDownloadMadeWithoutAShell) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string title = "A $(touch PWNED) `touch PWNED` \\\" B";
    fetchwelltest::LogCapture log;
    CancelledBook book = MakeCancelledBook(dir, base, title);
    ASSERT_EQ(book.created.front(), book.sdr);
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    EXPECT_TRUE(replacer.UndoDownload(book.downloadPaths, book.created, {}));
    EXPECT_TRUE(replacer.RemoveUnplacedManifest(book.manifest));
    EXPECT_FALSE(Exists(book.sdr));
    for (const std::string& path : book.removed) {
        EXPECT_FALSE(Exists(path)) << path;
    }
    EXPECT_TRUE(log.lines().empty()) << AllLines(log);
    for (const std::string& folder : {base, dir.path(), dir.file("dl"), std::string(cwd)}) {
        EXPECT_FALSE(Exists(folder + "/PWNED")) << folder;
    }
}

// A cancelled re-download: the book in place before it began is whole
// again, the files the download replaced back; what it added goes.
TEST_F(ContentReplacerTest, CancelPutsBackTheBookThatWasInPlaceBefore) {
    const std::map<std::string, std::string> before = {
        {"books/Book_K1.sdr/K1.mf", "earlier manifest"},
        {"books/Book_K1.sdr/assets/voucher", "earlier voucher"},
        {"books/Book_K1.zvx", "earlier book"},
        {"books/Book-cdeKey_K1.pdf", "earlier pdf"},
    };
    MakeDir(base + "/Book_K1.sdr");
    MakeDir(base + "/Book_K1.sdr/assets");
    for (const auto& [name, content] : before) {
        dir.write(name, content);
    }
    pncdm::ContentReplacer placing("K1", "EBOK", base);
    std::string manifest;
    ASSERT_TRUE(PlaceManifest(placing, manifest));
    const Headers png = {{"Content-Type", "image/png"}};
    ASSERT_TRUE(placing.ReplaceAsset(
        Status(png), Request(dir.write("books/K1-voucher.temp_content", "new voucher"),
                             {{"title", "Book"}, {"assetid", "V1"}, {"assettype", "DRM_VOUCHER"}})));
    ASSERT_TRUE(placing.ReplaceAsset(Status(png), Request(dir.write("books/K1-A1.temp_content", "new attachable"),
                                                          {{"title", "Book"},
                                                           {"assetid", "A1"},
                                                           {"assettype", "PAGORA_MAIN_ATTACHABLE"},
                                                           {"isOptionalAttachable", "0"}})));
    const std::string partial = dir.write("books/K1-main.temp_content", "half a book");
    EXPECT_EQ(placing.CreatedPaths(), (std::vector<std::string>{base + "/Book_K1.sdr/assets/attachables",
                                                                base + "/Book_K1.sdr/assets/attachables/A1.png"}));

    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::vector<pncdm::KeptCopy> kept = placing.KeptCopies();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].path, base + "/Book_K1.sdr/K1.mf");
    EXPECT_EQ(Content(kept[0].kept), "earlier manifest");
    EXPECT_EQ(kept[1].path, base + "/Book_K1.sdr/assets/voucher");
    EXPECT_EQ(Content(kept[1].kept), "earlier voucher");
    EXPECT_TRUE(replacer.UndoDownload({partial}, placing.CreatedPaths(), kept));
    for (const pncdm::KeptCopy& copy : kept) {
        EXPECT_FALSE(Exists(copy.kept)) << copy.kept;
    }
    EXPECT_FALSE(Exists(partial));
    EXPECT_FALSE(Exists(base + "/Book_K1.sdr/assets/attachables"));
    for (const auto& [name, content] : before) {
        EXPECT_EQ(Content(dir.file(name)), content) << name;
    }
    EXPECT_TRUE(log.lines().empty()) << AllLines(log);
}

// An update that brings files the book in place had none of (its manifest,
// an attachable, an image beside the book file) records each under its
// mark before placing it, and places it again over its own file without
// keeping that; each ending leaves the earlier book whole (an ERROR, a
// cancel) or the new files (a success), and no record.
TEST_F(ContentReplacerTest, FilesPlacedWhereNothingStoodAreRecordedUnderTheMarkUntilTheEnd) {
    enum class End { Error, Success, Cancel };
    const std::pair<End, const char*> ends[] = {{End::Error, "error"}, {End::Success, "success"}, {End::Cancel, "cancel"}};
    const std::map<std::string, std::string> earlier = {
        {"Book_K1.zvx", "earlier book"},
        {"Book_K1.sdr/assets/voucher", "earlier voucher"},
    };
    const std::vector<std::string> newFiles = {"Book_K1.sdr/K1.mf", "Book_K1.sdr/assets/attachables/A1.png",
                                               "Book_K1.png"};
    // Every regular file below the base folder.
    const auto files = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
            if (entry.is_regular_file()) {
                found[entry.path().lexically_relative(base).string()] = Content(entry.path().string());
            }
        }
        return found;
    };
    for (const auto& [end, name] : ends) {
        SCOPED_TRACE(name);
        EmptyBase();
        MakeDir(base + "/Book_K1.sdr/assets");
        for (const auto& [file, content] : earlier) {
            dir.write("books/" + file, content);
        }
        const auto mark = std::make_shared<pncdm::PlacementMark>("K1");
        pncdm::ContentReplacer placing("K1", "EBOK", base);
        placing.SetPlacementMark(mark);
        std::string manifest;
        ASSERT_TRUE(PlaceManifest(placing, manifest));
        const Headers png = {{"Content-Type", "image/png"}};
        const ClientData attachable = {
            {"title", "Book"}, {"assetid", "A1"}, {"assettype", "PAGORA_MAIN_ATTACHABLE"}, {"isOptionalAttachable", "0"}};
        ASSERT_TRUE(placing.ReplaceAsset(Status(png), Request(dir.write("dl/A1.part", "first attachable"), attachable)));
        ASSERT_TRUE(placing.ReplaceAsset(Status(png), Request(dir.write("dl/A1.part", "new attachable"), attachable)));
        ASSERT_TRUE(placing.ReplaceAsset(
            Status(png), Request(dir.write("dl/img.part", "new image"),
                                 {{"title", "Book"}, {"assetid", "I1"}, {"assettype", "PAGORA_MAIN_IMG"}})));
        ASSERT_TRUE(placing.ReplaceAsset(
            Status(png), Request(dir.write("dl/voucher.part", "new voucher"),
                                 {{"title", "Book"}, {"assetid", "V1"}, {"assettype", "DRM_VOUCHER"}})));
        EXPECT_TRUE(Exists(base + "/.K1.placing-" + mark->Tail()));
        for (const std::string& file : newFiles) {
            EXPECT_TRUE(Exists(pncdm::KeptCopy::NewNameRecord(base + "/" + file, mark->Tail()))) << file;
        }
        // The voucher alone was in place; the attachable placed twice is
        // this download's own.
        ASSERT_EQ(placing.KeptCopies().size(), 1u);
        EXPECT_EQ(placing.KeptCopies()[0].path, base + "/Book_K1.sdr/assets/voucher");

        fetchwelltest::LogCapture log;
        pncdm::ContentReplacer ending("K1", "EBOK", base);
        ending.SetPlacementMark(mark);
        std::map<std::string, std::string> expected = earlier;
        if (end == End::Error) {
            EXPECT_TRUE(ending.PutBackKept(placing.KeptCopies()));
            ending.RemoveCreated(placing.CreatedPaths());
            EXPECT_TRUE(mark->Clear());
            ending.DiscardNewFileRecords(placing.CreatedPaths());
        } else if (end == End::Cancel) {
            EXPECT_TRUE(ending.UndoDownload({}, placing.CreatedPaths(), placing.KeptCopies()));
            EXPECT_FALSE(Exists(base + "/.K1.placing-" + mark->Tail()));
        } else {
            expected = {{"Book_K1.zvx", "earlier book"},
                        {"Book_K1.sdr/assets/voucher", "new voucher"},
                        {"Book_K1.sdr/K1.mf", "new manifest"},
                        {"Book_K1.sdr/assets/attachables/A1.png", "new attachable"},
                        {"Book_K1.png", "new image"}};
            EXPECT_TRUE(mark->Clear());
            ending.DiscardKept(placing.KeptCopies());
            ending.DiscardNewFileRecords(placing.CreatedPaths());
        }
        EXPECT_EQ(files(), expected);
        EXPECT_TRUE(log.lines().empty()) << AllLines(log);
    }
}

TEST_F(ContentReplacerTest, RemovalNeverFollowsLinks) {
    const std::string outside = dir.file("outside");
    MakeDir(outside);
    const std::string kept = dir.write("outside/keep.txt", "keep");

    // A link inside a folder the download made.
    CancelledBook book = MakeCancelledBook(dir, base, "Book");
    ASSERT_EQ(symlink(outside.c_str(), (book.sdr + "/assets/link").c_str()), 0);
    ASSERT_EQ(symlink(kept.c_str(), (book.sdr + "/file-link").c_str()), 0);
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    replacer.RemoveCreated(book.created);
    EXPECT_FALSE(Exists(book.sdr));
    EXPECT_EQ(Content(kept), "keep");

    // A path it made became a link meanwhile.
    const std::string linked = base + "/Linked_K1.sdr";
    ASSERT_EQ(symlink(outside.c_str(), linked.c_str()), 0);
    replacer.RemoveCreated({linked});
    EXPECT_FALSE(Exists(linked));
    EXPECT_EQ(Content(kept), "keep");
    EXPECT_TRUE(replacer.IsDirectory(outside));
}

TEST_F(ContentReplacerTest, RemovalStaysBelowTheBasePath) {
    const std::string elsewhere = dir.file("elsewhere");
    MakeDir(elsewhere);
    MakeDir(elsewhere + "/Book_K1.sdr");
    MakeDir(base + "/sub");
    MakeDir(base + "/sub/Book_K1.sdr");
    const std::string refused[] = {
        elsewhere + "/Book_K1.sdr",
        base,
        base + "/",
        base + "/..",
        base + "/.",
        base + "/sub/../../elsewhere/Book_K1.sdr",
        base + "/../books/sub",
        base + "books/sub",
        "sub",
    };
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    for (const std::string& path : refused) {
        fetchwelltest::LogCapture log;
        replacer.RemoveCreated({path});
        EXPECT_TRUE(Logged(log, "not a file of this book: " + path, kTag)) << path << "\n" << AllLines(log);
    }
    for (const std::string& path : {elsewhere + "/Book_K1.sdr", base + "/sub/Book_K1.sdr"}) {
        EXPECT_TRUE(Exists(path)) << path;
    }

    // Doubled slashes name the same folder.
    replacer.RemoveCreated({dir.path() + "//books//sub/"});
    EXPECT_FALSE(Exists(base + "/sub"));
    EXPECT_TRUE(Exists(base));
}

TEST_F(ContentReplacerTest, RemoveFileReportsAFailureButNotAFileNeverMade) {
    fetchwelltest::LogCapture log;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::string file = dir.write("dl/x", "x");
    EXPECT_TRUE(replacer.RemoveFile(file));
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(replacer.RemoveFile(file));
    EXPECT_TRUE(log.lines().empty()) << AllLines(log);
    EXPECT_FALSE(replacer.RemoveFile(dir.file("dl")));
    EXPECT_TRUE(replacer.IsDirectory(dir.file("dl")));
    EXPECT_EQ(log.count("ERROR DELETING FROM FILE SYSTEM", kTag, kError), 1u);
}

}  // namespace

namespace {

TEST_F(ContentReplacerTest, TempFileRemovalStaysWithTheBooksNamesInTheBaseFolder) {
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::string own = dir.write("books/K1-main.temp_content", "partial book");
    const std::string kept = dir.write("books/K1-main.zvx", "a placed file");
    const std::string elsewhere = dir.write("dl/K1-other.temp_content", "not in the base folder");
    MakeDir(base + "/K1-dir.temp_content");
    fetchwelltest::LogCapture log;
    replacer.RemoveTempFiles({base + "/K1-main.temp_content", base + "/K1-gone.temp_content",
                              dir.file("dl/K1-other.temp_content"), base + "/../dl/K1-other.temp_content",
                              base + "/K1-dir.temp_content"});
    EXPECT_FALSE(Exists(own));
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(Exists(elsewhere));
    EXPECT_TRUE(replacer.IsDirectory(base + "/K1-dir.temp_content"));
    EXPECT_TRUE(Logged(log, "not a temporary file of this book: " + dir.file("dl/K1-other.temp_content"), kTag));
}

// The request's manifest goes once its download is over; the placed one
// that an on-demand download read from the book's folder stays.
TEST_F(ContentReplacerTest, AnUnplacedManifestIsRemovedUnlessItIsBelowTheBasePath) {
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const std::string request = dir.write("dl/K1.mf", "the request's manifest");
    MakeDir(base + "/Book_K1.sdr");
    const std::string placed = dir.write("books/Book_K1.sdr/K1.mf", "the placed manifest");
    EXPECT_TRUE(replacer.RemoveUnplacedManifest(request));
    EXPECT_FALSE(Exists(request));
    EXPECT_TRUE(replacer.RemoveUnplacedManifest(request));
    EXPECT_TRUE(replacer.RemoveUnplacedManifest(placed));
    EXPECT_EQ(Content(placed), "the placed manifest");
}

TEST_F(ContentReplacerTest, PlacedFoldersAreFlushedAndAGoneFolderIsAFailure) {
    std::vector<std::string> flushed;
    pncdm::ContentReplacer::SetFolderFlushedHook([&](const std::string& folder) { flushed.push_back(folder); });
    struct Unhook {
        ~Unhook() { pncdm::ContentReplacer::SetFolderFlushedHook(nullptr); }
    } unhook;
    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    const ClientData voucher = {{"title", "Book"}, {"assetid", "V1"}, {"assettype", "DRM_VOUCHER"}};
    const Headers headers = {{"Content-Type", "application/octet-stream"}};
    ASSERT_TRUE(replacer.ReplaceAsset(Status(headers), Request(dir.write("dl/v1.part", "voucher"), voucher)));
    EXPECT_TRUE(replacer.SyncPlacedFolders());
    // The voucher's folder and the new folders above it, up to the base.
    EXPECT_EQ(flushed, (std::vector<std::string>{base + "/Book_K1.sdr/assets", base + "/Book_K1.sdr", base}));
    // Nothing placed since: nothing to flush.
    flushed.clear();
    EXPECT_TRUE(replacer.SyncPlacedFolders());
    EXPECT_TRUE(flushed.empty());

    ASSERT_TRUE(replacer.ReplaceAsset(Status(headers), Request(dir.write("dl/v2.part", "voucher 2"), voucher)));
    ASSERT_EQ(rename((base + "/Book_K1.sdr").c_str(), dir.file("moved-away").c_str()), 0);
    fetchwelltest::LogCapture log;
    EXPECT_FALSE(replacer.SyncPlacedFolders());
    EXPECT_TRUE(Logged(log, "Cannot flush folder " + base + "/Book_K1.sdr/assets", kTag)) << AllLines(log);
}

// On the device the downloads and the documents lie on different file
// systems, where rename() cannot move a file: it is copied into place.
TEST_F(ContentReplacerTest, MovesAcrossFileSystems) {
    const fetchwelltest::TempDir other(fetchwelltest::RamFolder());
    struct stat here {}, there {};
    ASSERT_EQ(stat(base.c_str(), &here), 0);
    ASSERT_EQ(stat(other.path().c_str(), &there), 0);
    ASSERT_NE(here.st_dev, there.st_dev) << other.path() << " must lie on another file system than " << base;

    pncdm::ContentReplacer replacer("K1", "EBOK", base);
    pncdm::ManifestAsset manifest;
    manifest.SetPath(other.write("K1.mf", "manifest"));
    manifest.SetClientData({{"title", "Book"}});
    std::string sdr;
    ASSERT_TRUE(replacer.ReplaceManifest(manifest, sdr));
    EXPECT_EQ(Content(sdr + "/K1.mf"), "manifest");
    EXPECT_FALSE(Exists(manifest.GetPath()));

    const Headers zvx = {{"Content-Type", "application/x-zvx"}};
    const ClientData main = {{"title", "Book"}, {"assetid", "M1"}, {"assettype", "PAGORA_MAIN_BASE"}};
    const std::string big(300 * 1024, 'b');  // more than one buffer of the copy
    dir.write("books/Book_K1.zvx", "the book in place");
    const std::string source = other.write("main.part", big);
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    ASSERT_TRUE(replacer.ReplaceAsset(Status(zvx), Request(source, main)));
    EXPECT_EQ(Content(base + "/Book_K1.zvx"), big);
    EXPECT_FALSE(Exists(source));
    struct stat placed {};
    ASSERT_EQ(stat((base + "/Book_K1.zvx").c_str(), &placed), 0);
    EXPECT_EQ(placed.st_mode & 07777, 0640u);
    // Only the new files count as made; the replaced book file does not.
    EXPECT_EQ(replacer.CreatedPaths(), (std::vector<std::string>{sdr, sdr + "/K1.mf"}));

    // A copy that cannot be put in place leaves the source and no stray file.
    MakeDir(base + "/Book_K1.sdr/assets");
    MakeDir(base + "/Book_K1.sdr/assets/voucher");
    dir.write("books/Book_K1.sdr/assets/voucher/inside", "x");
    const std::string voucher = other.write("voucher.part", "voucher");
    fetchwelltest::LogCapture log;
    EXPECT_FALSE(replacer.ReplaceAsset(
        Status(zvx), Request(voucher, {{"title", "Book"}, {"assetid", "V1"}, {"assettype", "DRM_VOUCHER"}})));
    EXPECT_EQ(log.count("error moving file " + voucher + " to " + sdr + "/assets/voucher: Is a directory", kTag,
                        kError),
              1u)
        << AllLines(log);
    EXPECT_EQ(Content(voucher), "voucher");
    for (const std::string& folder : {base, sdr, sdr + "/assets"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".moving-"), std::string::npos) << entry.path();
        }
    }
}

}  // namespace
