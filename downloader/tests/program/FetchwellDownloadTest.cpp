// The download road end to end with real processes: fetchwell, the fixture
// books on the transfer daemon stand-in's test server, the catalog stand-in
// on 9101, and the todo service, scanner and household played by vesk-cli.
#include "FetchwellDownloadFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::Content;
using fetchwelltest::FetchwellDownloadTest;
using fetchwelltest::Files;
using fetchwelltest::InFlightRecords;
using fetchwelltest::Md5;
using fetchwelltest::StatusEvent;
using fetchwelltest::Write;
using fetchwelltest::kFixtures;
using fetchwelltest::kProfile;
using namespace std::chrono_literals;

TEST_F(FetchwellDownloadTest, ABookArrivesIsNotFetchedTwiceAndACancelLeavesNoTrace) {
    const std::vector<std::string> todo = {"tododownload", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + books_,
                                           "topic=library", "id=todo-1", "hash=h-1", "localdedupkey=dedup-1",
                                           "schedulereason=run", "customerid=customer-1", "title=Harbour Lights"};
    std::vector<std::string> first = todo;
    first.push_back("manifestpath=" + Manifest("A"));
    ASSERT_EQ(Request(first), "status 0");

    // (1) The events up to the finished one; the book in its layout.
    std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8");
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].finished, "0") << i;
    }
    const std::map<std::string, std::string> expected = BookAPlaced();
    ExpectTodoReport("todo-1", "success", 1);
    // The worker goes last, after the metadata and the catalog change.
    WaitUntilInactive("FWBOOKA01");
    // The catalog hears that the book is no longer downloading (once the
    // Required and Deferred assets are in, and again when the download ends).
    const std::vector<std::string> changes = RecordLines(dir_.file("catalog.jsonl"), "\"/change\"");
    EXPECT_FALSE(changes.empty());
    for (const std::string& change : changes) {
        EXPECT_NE(change.find("fixture-a"), std::string::npos) << change;
        EXPECT_NE(change.find("isDownloading"), std::string::npos) << change;
    }
    std::map<std::string, std::string> placed = Files(books_);
    for (const auto& [path, content] : expected) {
        EXPECT_EQ(placed.count(path), 1u) << path;
        EXPECT_EQ(placed[path], content) << path;
    }
    EXPECT_EQ(placed.count("Harbour Lights_FWBOOKA01.sdr/FWBOOKA01.mf"), 1u);
    EXPECT_EQ(placed.count("Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta"), 1u);
    EXPECT_EQ(placed.size(), expected.size() + 2) << "unexpected files under " << books_;

    const std::string meta = Content(books_ + "/Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta");
    for (const char* asset : {"FWBOOKA01-main", "FWBOOKA01-voucher", "FWBOOKA01-metadata", "FWBOOKA01-notes",
                              "FWBOOKA01-map"}) {
        EXPECT_NE(meta.find(asset), std::string::npos) << asset << " not in " << meta;
    }

    // (2) The same again: the main book file is not modified, so it is not
    // fetched, and the scanner is asked to look at the book again.
    std::vector<std::string> second = todo;
    second.push_back("manifestpath=" + Manifest("A"));
    ASSERT_EQ(Request(second), "status 0");
    events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8");
    const std::vector<std::string> mainBook = RecordLines(dir_.file("served.jsonl"), "\"/A/book.zvx\"");
    ASSERT_EQ(mainBook.size(), 2u);
    EXPECT_NE(mainBook[0].find("\"If-None-Match\":null"), std::string::npos) << mainBook[0];
    EXPECT_NE(mainBook[1].find("\"If-None-Match\":\"\\\"" + Md5(Content(kFixtures + "/content/A/book.zvx")) + "\\\"\""),
              std::string::npos)
        << mainBook[1];
    EXPECT_NE(mainBook[1].find("\"status\":304"), std::string::npos) << mainBook[1];
    EXPECT_EQ(peers_["com.tamsel.scanner"]->ReadLine(20s),
              "set\treScanFile\ts:" + books_ + "/Harbour Lights_FWBOOKA01.zvx");
    WaitUntilInactive("FWBOOKA01");
    // The unchanged assets' downloads were never made: nothing to remove.
    EXPECT_EQ(Content(dir_.file("fetchwell.log")).find("ERROR DELETING FROM FILE SYSTEM"), std::string::npos);
    placed = Files(books_);
    for (const auto& [path, content] : expected) {
        EXPECT_EQ(placed[path], content) << path;
    }

    // (3) Book B, cancelled once it can be opened while its deferred
    // attachable still trickles in: nothing of B stays, not even the record
    // of its download, and A is untouched.
    ASSERT_EQ(Request({"download", "cdekey=FWBOOKB02", "cdetype=EBOK", "basepath=" + books_,
                       "manifestpath=" + Manifest("B")}),
              "status 0");
    events = EventsUntil("FWBOOKB02", Openable);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().status, "contentStatus:50");
    EXPECT_EQ(Request({"cancel", "cdekey=FWBOOKB02", "cdetype=EBOK"}), "status 0");
    EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the cancel";
    events = EventsUntil("FWBOOKB02", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:9");
    EXPECT_FALSE(fs::exists(books_ + "/Meadow Notes_FWBOOKB02.sdr"));
    EXPECT_FALSE(fs::exists(books_ + "/Meadow Notes_FWBOOKB02.zvx"));
    EXPECT_EQ(Files(books_), placed);
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// A Required asset the server does not have: the book fails, and the other
// assets' finished downloads do not stay behind.
TEST_F(FetchwellDownloadTest, ARequiredAssetAnswered404EndsInErrorWithNoTempFileLeft) {
    const std::string manifest = Manifest("A");
    Write(manifest, std::regex_replace(Content(manifest), std::regex("/A/voucher\\.bin"), "/A/missing.bin"));
    ASSERT_EQ(Request({"tododownload", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + books_, "topic=library",
                       "id=todo-404", "hash=h-1", "localdedupkey=dedup-1", "schedulereason=run",
                       "customerid=customer-1", "title=Harbour Lights", "manifestpath=" + manifest}),
              "status 0");
    ExpectFailedWithNothingLeft("FWBOOKA01", "todo-404");
    EXPECT_FALSE(RecordLines(dir_.file("served.jsonl"), "\"/A/missing.bin\"").empty());
    // An ERROR ending still tells the catalog that the book stopped downloading.
    EXPECT_FALSE(RecordLines(dir_.file("catalog.jsonl"), "\"/change\"").empty());
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// A body against the manifest's size. Where HTTP marked its end (a length
// announced and met, or the last chunk) the body is the file, whatever the
// size says; one that only the server's closing ended must have that size,
// unless the size is the manifest reader's limit, which says nothing. A body
// that fails so fails a Required asset's book with nothing placed, is left
// out of a book that is otherwise whole when Optional, and ends the book 54
// when Deferred. Nothing of the download stays beside the book.
struct SizeRow {
    const char* name;
    const char* asset;       // the asset whose body or size the row changes
    const char* from;        // its URL path in the manifest...
    const char* to;          // ...and the one it asks for instead
    const char* size;        // its size in the manifest; nullptr: as it is
    const char* attachable;  // the attachable's requirement in the manifest
    const char* ends;        // the book's last status
    long placed;             // bytes of the asset's file placed; -1: none
    const char* placedAs;    // where, when not its usual place (nullptr)
};

void PrintTo(const SizeRow& row, std::ostream* out) { *out << row.name; }

class FetchwellManifestSizeTest : public FetchwellDownloadTest, public ::testing::WithParamInterface<SizeRow> {};

// Where book A's asset `id` is placed, and the fixture file it comes from.
std::pair<std::string, std::string> PlaceOf(const std::string& id) {
    const std::string sdr = "Harbour Lights_FWBOOKA01.sdr/";
    if (id == "FWBOOKA01-main") {
        return {"Harbour Lights_FWBOOKA01.zvx", "book.zvx"};
    }
    if (id == "FWBOOKA01-voucher") {
        return {sdr + "assets/voucher", "voucher.bin"};
    }
    return {sdr + "assets/opt_attachables/FWBOOKA01-map.png", "map.png"};
}

TEST_P(FetchwellManifestSizeTest, DecidesOnlyWhereHttpDoesNot) {
    const SizeRow& row = GetParam();
    const std::string path = Manifest("A");
    std::string manifest = Content(path);
    manifest = std::regex_replace(manifest, std::regex(row.from), row.to);
    if (row.size != nullptr) {
        const std::regex size("(\"id\": \"" + std::string(row.asset) + "\"[^}]*\"size\": )[0-9]+");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(manifest, found, size)) << "no size of " << row.asset;
        manifest.replace(found.position(0), found.length(0), found[1].str() + row.size);
    }
    Write(path, fetchwelltest::WithRequirement(manifest, "FWBOOKA01-map", row.attachable));
    ASSERT_EQ(RequestA(books_, "todo-size", path), "status 0");
    if (std::string(row.ends) == "contentStatus:53") {
        ExpectFailedWithNothingLeft("FWBOOKA01", "todo-size");
    } else {
        const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, row.ends);
        const bool done = std::string(row.ends) == "contentStatus:8";
        ExpectTodoReport("todo-size", done ? "success" : "ContentDownloadFailed", done ? 1 : 3);
        WaitUntilInactive("FWBOOKA01");
        std::map<std::string, std::string> expected = BookAPlaced();
        const auto [placedAt, fixture] = PlaceOf(row.asset);
        expected.erase(placedAt);
        if (row.placed < 0 && std::string(row.asset) == "FWBOOKA01-map") {
            expected.erase("Harbour Lights_FWBOOKA01.sdr/assets/opt_attachables/");
        }
        if (row.placed >= 0) {
            expected[row.placedAs != nullptr ? row.placedAs : placedAt] =
                Md5(Content(kFixtures + "/content/A/" + fixture).substr(0, row.placed));
        }
        std::map<std::string, std::string> placed = Files(books_);
        for (const std::string name : {"FWBOOKA01.mf", "AssetDownloadMetadata.meta"}) {
            EXPECT_EQ(placed.erase("Harbour Lights_FWBOOKA01.sdr/" + name), 1u) << name;
        }
        EXPECT_EQ(placed, expected);
    }
    EXPECT_FALSE(RecordLines(dir_.file("served.jsonl"), std::string("\"") + row.to + "\"").empty());
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, FetchwellManifestSizeTest,
    ::testing::Values(
        // The voucher of 512 bytes against its size of 512.
        SizeRow{"LengthMetShorterThanTheSize", "FWBOOKA01-voucher", "/A/voucher\\.bin",
                "/first/12/A/voucher.bin", nullptr, "Optional", "contentStatus:8", 12, nullptr},
        SizeRow{"LengthMetLongerThanTheSize", "FWBOOKA01-voucher", "/A/voucher\\.bin", "/A/voucher.bin", "507",
                "Optional", "contentStatus:8", 512, nullptr},
        SizeRow{"LastChunkOtherThanTheSize", "FWBOOKA01-voucher", "/A/voucher\\.bin", "/chunked/A/voucher.bin",
                "600", "Optional", "contentStatus:8", 512, nullptr},
        // Half of the book's 48000 bytes, then the server closes.
        SizeRow{"ClosedShortOfTheSize", "FWBOOKA01-main", "/A/book\\.zvx", "/unsized/A/book.zvx", nullptr,
                "Optional", "contentStatus:53", -1, nullptr},
        SizeRow{"ClosedOneByteShortOfTheSize", "FWBOOKA01-main", "/A/book\\.zvx", "/unsized/A/book.zvx", "24001",
                "Optional", "contentStatus:53", -1, nullptr},
        SizeRow{"ClosedOneByteBeyondTheSize", "FWBOOKA01-main", "/A/book\\.zvx", "/unsized/A/book.zvx", "23999",
                "Optional", "contentStatus:53", -1, nullptr},
        // Sent as "application/octet-stream", the book file takes its extension.
        SizeRow{"ClosedAtTheSize", "FWBOOKA01-main", "/A/book\\.zvx", "/unsized/A/book.zvx", "24000", "Optional",
                "contentStatus:8", 24000, "Harbour Lights_FWBOOKA01.bin"},
        SizeRow{"ClosedWithASizeBeyond32Bits", "FWBOOKA01-main", "/A/book\\.zvx", "/unsized/A/book.zvx",
                "5000000000", "Optional", "contentStatus:8", 24000, "Harbour Lights_FWBOOKA01.bin"},
        SizeRow{"OptionalClosedShortOfTheSize", "FWBOOKA01-map", "/A/map\\.png", "/unsized/A/map.png", nullptr,
                "Optional", "contentStatus:8", -1, nullptr},
        SizeRow{"DeferredClosedShortOfTheSize", "FWBOOKA01-map", "/A/map\\.png", "/unsized/A/map.png", nullptr,
                "Deferred", "contentStatus:54", -1, nullptr}),
    [](const ::testing::TestParamInfo<SizeRow>& info) { return std::string(info.param.name); });

// A plain download of a book the catalog does not know: no title, so its
// files have no name to be placed under. It fails instead of reporting a
// success with nothing in place.
TEST_F(FetchwellDownloadTest, ABookWhoseFilesCannotBePlacedEndsInError) {
    const std::string manifest = Manifest("A");
    Write(manifest, std::regex_replace(Content(manifest), std::regex("FWBOOKA01"), "FWBOOKZ09"));
    ASSERT_EQ(Request({"download", "cdekey=FWBOOKZ09", "cdetype=EBOK", "basepath=" + books_,
                       "manifestpath=" + manifest}),
              "status 0");
    ExpectFailedWithNothingLeft("FWBOOKZ09", "");
    // Every file was fetched: what failed was the placing.
    EXPECT_FALSE(RecordLines(dir_.file("served.jsonl"), "\"/A/book.zvx\"").empty());
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// The device's layout: the documents on a file system of their own, the
// manifest on another ("/tmp"), where rename() cannot move it.
TEST_F(FetchwellDownloadTest, ABookWhoseDocumentsLieOnAnotherFileSystemIsPlacedAndAskedForConditionallyNext) {
    const fetchwelltest::TempDir documents(fetchwelltest::RamFolder());
    const std::string manifest = Manifest("A");
    struct stat books {}, manifests {};
    ASSERT_EQ(stat(documents.path().c_str(), &books), 0);
    ASSERT_EQ(stat(manifest.c_str(), &manifests), 0);
    ASSERT_NE(books.st_dev, manifests.st_dev) << documents.path() << " and " << manifest << " share a file system";

    ASSERT_EQ(RequestA(documents.path(), "todo-1", manifest), "status 0");
    std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8");
    ExpectTodoReport("todo-1", "success", 1);
    WaitUntilInactive("FWBOOKA01");
    const std::map<std::string, std::string> placed = Files(documents.path());
    EXPECT_EQ(placed.count("Harbour Lights_FWBOOKA01.zvx"), 1u);
    EXPECT_EQ(placed.count("Harbour Lights_FWBOOKA01.sdr/FWBOOKA01.mf"), 1u);
    EXPECT_EQ(placed.count("Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta"), 1u);
    EXPECT_FALSE(fs::exists(manifest));

    ASSERT_EQ(RequestA(documents.path(), "todo-1", Manifest("A")), "status 0");
    events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8");
    const std::vector<std::string> mainBook = RecordLines(dir_.file("served.jsonl"), "\"/A/book.zvx\"");
    ASSERT_EQ(mainBook.size(), 2u);
    EXPECT_NE(mainBook[1].find("\"status\":304"), std::string::npos) << mainBook[1];
    WaitUntilInactive("FWBOOKA01");
    EXPECT_EQ(Files(documents.path()), placed);
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// A new request for a book already placed, cancelled while its book file
// still downloads: the book the reader had stays and still opens, and no
// record of the cancelled download is left.
TEST_F(FetchwellDownloadTest, ACancelledReDownloadKeepsTheBookThatWasThere) {
    ASSERT_EQ(RequestA(books_, "todo-1", Manifest("A")), "status 0");
    std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().status, "contentStatus:8");
    WaitUntilInactive("FWBOOKA01");
    const std::map<std::string, std::string> before = Files(books_);
    ASSERT_EQ(before.count("Harbour Lights_FWBOOKA01.zvx"), 1u);

    // The server sends half the book file and holds the rest.
    const std::string manifest = Manifest("A");
    Write(manifest, std::regex_replace(Content(manifest), std::regex("/A/book\\.zvx"), "/hold/A/book.zvx"));
    ASSERT_EQ(Request({"download", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + books_,
                       "manifestpath=" + manifest}),
              "status 0");
    ASSERT_TRUE(WaitUntilAsked("/hold/A/book.zvx")) << "the book file was not asked for";
    EXPECT_EQ(Request({"cancel", "cdekey=FWBOOKA01", "cdetype=EBOK"}), "status 0");
    EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the cancel";
    events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:9");
    WaitUntilInactive("FWBOOKA01");
    EXPECT_EQ(Files(books_), before);
    EXPECT_EQ(Content(books_ + "/Harbour Lights_FWBOOKA01.zvx"), Content(kFixtures + "/content/A/book.zvx"));
    server_->releaseHeld();
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// A todo service that holds its bus name but never answers (stopped): each
// report to it waits out the bus's 20 s call time-out. A cancel still
// answers at once (not after the time-out, nor with vesk-cli's own "status
// 87"), another book still ends and is retired, and every report reaches
// the todo service, in order, once it answers again.
TEST_F(FetchwellDownloadTest, AStalledTodoServiceHoldsUpNeitherACancelNorAnotherBook) {
    ChildProcess& todo = *peers_["com.tamsel.todo"];
    todo.Signal(SIGSTOP);
    struct Resume {
        ChildProcess& peer;
        ~Resume() { peer.Signal(SIGCONT); }
    } resume{todo};

    // Book A, held in its book file, then cancelled: its report meets the
    // stalled service.
    const std::string manifest = Manifest("A");
    Write(manifest, std::regex_replace(Content(manifest), std::regex("/A/book\\.zvx"), "/hold/A/book.zvx"));
    ASSERT_EQ(RequestA(books_, "todo-stalled-a", manifest), "status 0");
    ASSERT_TRUE(WaitUntilAsked("/hold/A/book.zvx")) << "the book file was not asked for";
    EXPECT_EQ(Request({"cancel", "cdekey=FWBOOKA01", "cdetype=EBOK"}), "status 0");
    EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the cancel";
    std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:9");
    server_->releaseHeld();

    // Book B, a todo download too (its attachable served at full speed),
    // ends and is retired meanwhile.
    const std::string other = Manifest("B");
    Write(other, std::regex_replace(Content(other), std::regex("\\?rate=[0-9]+"), ""));
    ASSERT_EQ(Request({"tododownload", "cdekey=FWBOOKB02", "cdetype=EBOK", "basepath=" + books_, "topic=library",
                       "id=todo-stalled-b", "hash=h-2", "localdedupkey=dedup-1", "schedulereason=run",
                       "customerid=customer-1", "title=Meadow Notes", "manifestpath=" + other}),
              "status 0");
    events = EventsUntil("FWBOOKB02", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8");
    WaitUntilInactive("FWBOOKB02");

    todo.Signal(SIGCONT);
    ExpectTodoReport("todo-stalled-a", "ContentDownloadCancelled", 3);
    ExpectTodoReport("todo-stalled-b", "success", 1);
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// The stored validators stand for the files in place. A file a reader
// removed since the last download, or one that is no longer whole, is
// fetched again unconditionally, and the book ends finished with it there.
TEST_F(FetchwellDownloadTest, AFileGoneSinceTheLastDownloadIsFetchedWholeAgain) {
    const std::string sdr = "Harbour Lights_FWBOOKA01.sdr/";
    struct Case {
        std::string name;
        std::string file;    // under the base folder
        std::string served;  // the asset's path on the server
        bool cut;            // cut to half its size instead of removed
    };
    const Case cases[] = {
        {"book file removed", "Harbour Lights_FWBOOKA01.zvx", "/A/book.zvx", false},
        {"book file cut short", "Harbour Lights_FWBOOKA01.zvx", "/A/book.zvx", true},
        {"voucher removed", sdr + "assets/voucher", "/A/voucher.bin", false},
        {"metadata removed", sdr + "assets/metadata.zvx", "/A/metadata.json", false},
        {"attachable removed", sdr + "assets/opt_attachables/FWBOOKA01-map.png", "/A/map.png", false},
        {"annotations removed", sdr + Md5(kProfile) + ".txt", "/A/notes.txt", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(books_);
        fs::create_directories(books_);
        ++n;
        ASSERT_NO_FATAL_FAILURE(DownloadA("todo-gone-" + std::to_string(n) + "a"));
        const std::map<std::string, std::string> placed = FilesButMetadata(books_);
        ASSERT_EQ(placed.count(c.file), 1u);
        const std::string path = books_ + "/" + c.file;
        if (c.cut) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 2)), 0);
        } else {
            ASSERT_TRUE(fs::remove(path));
        }
        const std::string file = dir_.file("served.jsonl");
        const std::size_t before = RecordLines(file, "\"" + c.served + "\"").size();

        ASSERT_NO_FATAL_FAILURE(DownloadA("todo-gone-" + std::to_string(n) + "b"));
        EXPECT_EQ(FilesButMetadata(books_), placed);
        const std::vector<std::string> asked = RecordLines(file, "\"" + c.served + "\"");
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_NE(asked.back().find("\"If-None-Match\":null,\"If-Modified-Since\":null"), std::string::npos)
            << asked.back();
        EXPECT_NE(asked.back().find("\"status\":200"), std::string::npos) << asked.back();
    }
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// The server changes the book file and changes it back between requests:
// each download records the validators of the content it placed, so every
// request asks about the version the reader holds.
TEST_F(FetchwellDownloadTest, AnUpdateThenARollbackReachTheReader) {
    const std::string first = Content(content_ + "/A/book.zvx");
    // The same size: the manifest gives it.
    const std::string second(first.rbegin(), first.rend());
    ASSERT_NE(second, first);
    struct Step {
        const std::string& served;
        int status;
        const std::string* asked;  // the version asked about, none for null
    };
    const Step steps[] = {
        {first, 200, nullptr},
        {second, 200, &first},
        {first, 200, &second},
        {first, 304, &first},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("request " + std::to_string(++n));
        Serve("A/book.zvx", step.served);
        ASSERT_NO_FATAL_FAILURE(DownloadA("todo-version-" + std::to_string(n)));
        EXPECT_EQ(Md5(Content(books_ + "/Harbour Lights_FWBOOKA01.zvx")), Md5(step.served));
        const std::vector<std::string> asked = RecordLines(dir_.file("served.jsonl"), "\"/A/book.zvx\"");
        ASSERT_EQ(asked.size(), static_cast<std::size_t>(n));
        const std::string tag = step.asked ? "\"\\\"" + Md5(*step.asked) + "\\\"\"" : "null";
        EXPECT_NE(asked.back().find("\"If-None-Match\":" + tag), std::string::npos) << asked.back();
        EXPECT_NE(asked.back().find("\"status\":" + std::to_string(step.status)), std::string::npos) << asked.back();
    }
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

}  // namespace
