#include "fetchwell/LeftoverSweep.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RootOnly.h"
#include "TestSupport.h"
#include "fetchwell/InFlightRecord.h"

namespace {

namespace fs = std::filesystem;
using fetchwell::LeftoverSweep;

constexpr int kDetail = 4;
const std::string kSdr = "Harbour Lights_K1.sdr";

// Every path below `root` (links not followed), relative to it.
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.insert(entry.path().lexically_relative(root).string());
    }
    return paths;
}

void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Each path below the documents folder and whether the sweep removes it.
struct Row {
    std::string path;
    bool removed;
};

const Row kRows[] = {
    // A book's base path: its transfers' files and the book file's copy.
    {"K1-main.temp_content", true},
    {"K1-main.temp_content.partial", true},
    {".Harbour Lights_K1.zvx.moving-a1B2c3", true},
    // An earlier file a placement kept until its download ended.
    {".Harbour Lights_K1.zvx.kept-a1B2c3", true},
    // The record of a new name, its placement finished: the book file's,
    // or a file placed where nothing stood.
    {".Harbour Lights-cdeKey_K1.pdf.new-a1B2c3", true},
    {kSdr + "/.K1.mf.new-a1B2c3", true},
    {kSdr + "/assets/attachables/.K1-map.png.new-abcdef", true},
    {"Reader Notes/.chapter1.txt.new-abcdef", false},
    {"Harbour Lights_K1.zvx.kept-a1B2c3", false},  // no leading dot
    {".Harbour Lights_K1.zvx.kept-a1B2c", false},
    {".Harbour Lights_K1.zvx.kept-a1B_c3", false},
    {".kept-a1B2c3", false},  // no name between dot and marker
    {"Harbour Lights_K1.zvx", false},
    {".temp_content", false},  // no name before the suffix
    {"K1.temp_content.old", false},
    {"K1.partial", false},
    {"notes.temp_contents", false},
    {"AssetDownloadMetadata.meta.Ab12Cd", false},  // only written in a book's folder
    // The book's folder: copies beside the manifest and the annotations,
    // the metadata being rewritten.
    {kSdr + "/.K1.mf.moving-a1B2c3", true},
    {kSdr + "/.0123456789abcdef0123456789abcdef.txt.moving-000000", true},
    {kSdr + "/AssetDownloadMetadata.meta.Ab12Cd", true},
    {kSdr + "/.K1.mf.kept-a1B2c3", true},
    {kSdr + "/.0123456789abcdef0123456789abcdef.txt.kept-000000", true},
    {kSdr + "/.K1.mf.kept-a1B2c3d", false},
    {kSdr + "/.K1.mf.kept-", false},
    {kSdr + "/AssetDownloadMetadata.meta", false},
    {kSdr + "/K1.mf", false},
    {kSdr + "/AssetDownloadMetadata.meta.Ab12C", false},  // five characters, not six
    {kSdr + "/AssetDownloadMetadata.meta.Ab12Cd.old", false},
    {kSdr + "/AssetDownloadMetadata.meta.Ab_2Cd", false},
    {kSdr + "/K1-main.temp_content", false},  // transfers write in the base path only
    {kSdr + "/K1.mf.moving-a1B2c3", false},   // no leading dot
    {kSdr + "/.moving-a1B2c3", false},        // no name between dot and marker
    {kSdr + "/.K1.mf.moving-a1B2c", false},
    {kSdr + "/.K1.mf.moving-a1B2c3d", false},
    {kSdr + "/.K1.mf.moving-a1B_c3", false},
    // Its assets and attachables.
    {kSdr + "/assets/.voucher.moving-ZZ9zz9", true},
    {kSdr + "/assets/.metadata.zvx.moving-ZZ9zz9", true},
    {kSdr + "/assets/attachables/.K1-map.png.moving-abcdef", true},
    {kSdr + "/assets/opt_attachables/.K1-map.png.moving-000000", true},
    {kSdr + "/assets/.voucher.kept-ZZ9zz9", true},
    {kSdr + "/assets/.metadata.zvx.kept-ZZ9zz9", true},
    {kSdr + "/assets/attachables/.K1-map.png.kept-abcdef", true},
    {kSdr + "/assets/opt_attachables/.K1-map.png.kept-000000", true},
    {kSdr + "/assets/other/.voucher.kept-ZZ9zz9", false},
    {kSdr + "/assets/voucher", false},
    {kSdr + "/assets/AssetDownloadMetadata.meta.Ab12Cd", false},
    {kSdr + "/assets/attachables/deeper/.K1-map.png.moving-abcdef", false},
    {kSdr + "/assets/other/.K1-map.png.moving-abcdef", false},
    {kSdr + "/notes/.K1-map.png.moving-abcdef", false},
    // A reader's own folders, whatever their files are called.
    {"Reader Notes/chapter1.temp_content", false},
    {"Reader Notes/.chapter1.txt.moving-abcdef", false},
    {"Reader Notes/.chapter1.txt.kept-abcdef", false},
    {"shelf/K3-voucher.temp_content.partial", false},
    {"shelf/" + kSdr + "/.K1.mf.moving-a1B2c3", false},  // a book folder not in the base path
    {"sdr/.K1.mf.moving-a1B2c3", false},
};

TEST(LeftoverSweepTest, RemovesTheServicesOwnLeftoversOnlyWhereItWrites) {
    fetchwelltest::TempDir dir;
    fetchwelltest::TempDir outside;
    const std::string docs = dir.file("documents");
    fs::create_directories(docs + "/shelf/K2.temp_content");  // a folder of that name
    fs::create_directories(outside.file("elsewhere"));
    std::set<std::string> expected = {"shelf", "shelf/K2.temp_content", "K4.temp_content", "linked",
                                      kSdr + ".link"};
    std::size_t leftovers = 0;
    for (const Row& row : kRows) {
        Put(docs + "/" + row.path, row.removed ? "left" : "kept");
        const fs::path path = row.path;
        const std::string name = path.filename().string();
        const std::size_t marker = name.rfind(".kept-");
        if (row.removed && marker != std::string::npos) {
            // The file in place of a placement that had finished: its kept
            // earlier file goes.
            const std::string original = (path.parent_path() / name.substr(1, marker - 1)).string();
            Put(docs + "/" + original, "in place");
            expected.insert(original);
        }
        for (fs::path kept = row.path; !kept.empty(); kept = kept.parent_path()) {
            if (!row.removed || kept != fs::path(row.path)) {
                expected.insert(kept.string());
            }
        }
        leftovers += row.removed;
    }
    // Links of a leftover name stay, and so do their targets; a linked
    // folder is not entered, even under a book folder's name.
    const std::string target = outside.write("elsewhere/K4.temp_content", "not below the documents");
    outside.write("elsewhere/.K1.mf.moving-a1B2c3", "not below the documents");
    ASSERT_EQ(symlink(target.c_str(), (docs + "/K4.temp_content").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("elsewhere").c_str(), (docs + "/linked").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("elsewhere").c_str(), (docs + "/" + kSdr + ".link").c_str()), 0);

    fetchwelltest::LogCapture log;
    EXPECT_EQ(LeftoverSweep::RemoveLeftovers(docs), leftovers);

    EXPECT_EQ(Tree(docs), expected);
    EXPECT_EQ(fetchwelltest::Content(target), "not below the documents");
    EXPECT_TRUE(fs::exists(outside.file("elsewhere/.K1.mf.moving-a1B2c3")));
    for (const Row& row : kRows) {
        EXPECT_EQ(log.count("removed what an earlier run left: " + docs + "/" + row.path, "LeftoverSweep", kDetail),
                  row.removed ? 1u : 0u)
            << row.path;
    }
}

// Killed while placing an update of one book (its mark left, some files
// new, one renamed away, one kept but not yet replaced), after another book's update had finished (its
// kept file left), and with a kept file whose name holds nothing else: the
// unfinished book is its earlier copy again, the finished one stays new,
// the only copy comes back, and every mark and kept file is gone; a
// reader's folder keeps its files whatever their names.
TEST(LeftoverSweepTest, PutsBackWhatAnUnfinishedPlacementKeptBeforeRemovingAnything) {
    fetchwelltest::TempDir dir;
    const std::string docs = dir.file("documents");
    const std::map<std::string, std::string> before = {
        {".K1.placing-Tail01", ""},
        {"Harbour Lights_K1.zvx", "new book"},
        {".Harbour Lights_K1.zvx.kept-Tail01", "earlier book"},
        {kSdr + "/K1.mf", "new manifest"},
        {kSdr + "/.K1.mf.kept-Tail01", "earlier manifest"},
        {kSdr + "/assets/.voucher.kept-Tail01", "earlier voucher"},  // renamed away
        {kSdr + "/assets/attachables/.K1-map.png.kept-Tail01", "earlier map"},
        {kSdr + "/assets/attachables/K1-map.png", "new map"},
        {"Other_K2.zvx", "new other"},
        {".Other_K2.zvx.kept-Done01", "earlier other"},
        {"Third_K3.sdr/assets/.voucher.kept-Done02", "only voucher"},
        {"Reader Notes/.chapter1.txt.kept-Tail01", "the reader's"},
    };
    for (const auto& [path, content] : before) {
        Put(docs + "/" + path, content);
    }
    // Kept as a second link, killed before its replacement.
    Put(docs + "/" + kSdr + "/assets/metadata.zvx", "earlier metadata");
    ASSERT_EQ(link((docs + "/" + kSdr + "/assets/metadata.zvx").c_str(),
                   (docs + "/" + kSdr + "/assets/.metadata.zvx.kept-Tail01").c_str()),
              0);
    fetchwelltest::LogCapture log;
    EXPECT_EQ(LeftoverSweep::RemoveLeftovers(docs), 2u) << "the finished book's kept file and the mark";

    std::map<std::string, std::string> after;
    for (const std::string& path : Tree(docs)) {
        if (!fs::is_directory(docs + "/" + path)) {
            after[path] = fetchwelltest::Content(docs + "/" + path);
        }
    }
    EXPECT_EQ(after, (std::map<std::string, std::string>{
                         {"Harbour Lights_K1.zvx", "earlier book"},
                         {kSdr + "/K1.mf", "earlier manifest"},
                         {kSdr + "/assets/voucher", "earlier voucher"},
                         {kSdr + "/assets/metadata.zvx", "earlier metadata"},
                         {kSdr + "/assets/attachables/K1-map.png", "earlier map"},
                         {"Other_K2.zvx", "new other"},
                         {"Third_K3.sdr/assets/voucher", "only voucher"},
                         {"Reader Notes/.chapter1.txt.kept-Tail01", "the reader's"},
                     }));
    EXPECT_EQ(log.count("put back what an unfinished placement replaced: " + docs + "/" + kSdr + "/assets/voucher",
                        "LeftoverSweep", kDetail),
              1u);
    EXPECT_EQ(log.count("put back the only copy of " + docs + "/Third_K3.sdr/assets/voucher", "LeftoverSweep",
                        kDetail),
              1u);
}

// A book whose file took another name (its extension changed), found at a
// start: where the placement had not finished (its mark there), the new
// name its record names goes and the earlier file comes back under its
// own; where it had, the earlier file goes. Either way the book lies under
// one name, with nothing beside it, and the book's image under a name of
// the same form, another key, title or the sample stay.
TEST(LeftoverSweepTest, ABookFileGivenANewNameLiesUnderOneNameAfterTheSweep) {
    using Files = std::map<std::string, std::string>;
    const Files others = {
        {"Book_K1.jpg", "the book's image"},
        {"Book_K2.zvx", "another key"},
        {"Other_K1.pdf", "another title"},
        {"Book-cdeKey_K1_sample.pdf", "the sample"},
    };
    struct Case {
        const char* name;
        Files before;
        Files after;
    };
    const Case cases[] = {
        {"unfinished, the new name placed",
         {{".K1.placing-Tail01", ""},
          {".Book-cdeKey_K1.pdf.new-Tail01", ""},
          {".Book_K1.zvx.kept-Tail01", "earlier"},
          {"Book-cdeKey_K1.pdf", "new"}},
         {{"Book_K1.zvx", "earlier"}}},
        {"unfinished, killed between setting aside and placing, or in its put-back",
         {{".K1.placing-Tail01", ""}, {".Book-cdeKey_K1.pdf.new-Tail01", ""}, {".Book_K1.zvx.kept-Tail01", "earlier"}},
         {{"Book_K1.zvx", "earlier"}}},
        {"unfinished, killed after recording the new name",
         {{".K1.placing-Tail01", ""}, {".Book-cdeKey_K1.pdf.new-Tail01", ""}, {"Book_K1.zvx", "earlier"}},
         {{"Book_K1.zvx", "earlier"}}},
        {"unfinished, the book under both names before",
         {{".K1.placing-Tail01", ""},
          {".Book_K1.zvx.kept-Tail01", "earlier zvx"},
          {".Book-cdeKey_K1.pdf.kept-Tail01", "earlier pdf"},
          {"Book-cdeKey_K1.pdf", "new"}},
         {{"Book_K1.zvx", "earlier zvx"}, {"Book-cdeKey_K1.pdf", "earlier pdf"}}},
        {"finished",
         {{".Book-cdeKey_K1.pdf.new-Done01", ""}, {".Book_K1.zvx.kept-Done01", "earlier"}, {"Book-cdeKey_K1.pdf", "new"}},
         {{"Book-cdeKey_K1.pdf", "new"}}},
        {"finished, another placement's mark there",
         {{".K1.placing-Other1", ""},
          {".Book-cdeKey_K1.pdf.new-Done01", ""},
          {".Book_K1.zvx.kept-Done01", "earlier"},
          {"Book-cdeKey_K1.pdf", "new"}},
         {{"Book-cdeKey_K1.pdf", "new"}}},
        {"an ERROR whose put-back failed after its new name went",
         {{".Book_K1.zvx.kept-Done01", "earlier"}},
         {{"Book_K1.zvx", "earlier"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetchwelltest::TempDir dir;
        const std::string docs = dir.file("documents");
        Files before = c.before;
        before.insert(others.begin(), others.end());
        for (const auto& [path, content] : before) {
            Put(docs + "/" + path, content);
        }
        LeftoverSweep::RemoveLeftovers(docs);
        Files after;
        for (const std::string& path : Tree(docs)) {
            after[path] = fetchwelltest::Content(docs + "/" + path);
        }
        Files expected = c.after;
        expected.insert(others.begin(), others.end());
        EXPECT_EQ(after, expected);
    }
}

// A file an update placed where the book had none, in each folder a
// placement writes: its record and its mark there, the file goes (killed
// before it came, only the record) and the earlier files come back; its
// placement finished, the file stays and the record goes.
TEST(LeftoverSweepTest, AFilePlacedWhereNothingStoodGoesWithItsUnfinishedPlacement) {
    using Files = std::map<std::string, std::string>;
    const Files others = {
        {"Book_K1.zvx", "the book in place"},
        {"Book_K1.sdr/assets/voucher", "the voucher in place"},
        {"Book_K1.sdr/notes.txt", "the reader's"},
    };
    const char* const files[] = {"Book_K1.jpg", "Book_K1.sdr/K1.mf", "Book_K1.sdr/assets/attachables/map.png",
                                 "Book_K1.sdr/assets/opt_attachables/map.png"};
    struct Case {
        const char* name;
        const char* tail;
        bool placed;    // the new file is there
        bool finished;  // and its placement ended: no mark
    };
    const Case cases[] = {
        {"unfinished", "Tail01", true, false},
        {"unfinished, killed between the record and the file", "Tail01", false, false},
        {"finished", "Done01", true, true},
    };
    for (const char* file : files) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            fetchwelltest::TempDir dir;
            const std::string docs = dir.file("documents");
            Files before = others;
            const fs::path path(file);
            const std::string record =
                (path.parent_path() / ("." + path.filename().string() + ".new-" + c.tail)).string();
            before[record] = "";
            if (c.placed) {
                before[file] = "new";
            }
            if (!c.finished) {
                before[".K1.placing-Tail01"] = "";
                before["Book_K1.sdr/assets/.voucher.kept-Tail01"] = "the voucher before";
            }
            for (const auto& [name, content] : before) {
                Put(docs + "/" + name, content);
            }
            LeftoverSweep::RemoveLeftovers(docs);
            Files after;
            for (const std::string& name : Tree(docs)) {
                if (fs::is_regular_file(docs + "/" + name)) {
                    after[name] = fetchwelltest::Content(docs + "/" + name);
                }
            }
            Files expected = others;
            if (c.finished) {
                expected[file] = "new";
            } else {
                expected["Book_K1.sdr/assets/voucher"] = "the voucher before";
            }
            EXPECT_EQ(after, expected);
        }
    }
}

// The folders a first download made where nothing stood (the book's
// folder, its "assets" and attachables folders), each recorded under its
// mark: where the mark is there, each goes once empty, and one that holds a
// file of someone else's stays with it; a folder that stood before (no
// record), or one whose placement finished (no mark), stays.
TEST(LeftoverSweepTest, AFolderMadeWhereNothingStoodGoesWhenEmptyWithItsUnfinishedPlacement) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // a name ending in "/" is a folder
        std::set<std::string> after;
    };
    const std::string sdr = "Book_K1.sdr";
    const std::vector<std::string> made = {
        ".K1.placing-Tail01",         "." + sdr + ".new-Tail01", sdr + "/", sdr + "/.assets.new-Tail01",
        sdr + "/assets/",             sdr + "/assets/.opt_attachables.new-Tail01", sdr + "/assets/opt_attachables/",
        sdr + "/assets/opt_attachables/.map.png.new-Tail01", sdr + "/assets/opt_attachables/map.png"};
    const auto with = [](std::vector<std::string> paths, const std::vector<std::string>& more) {
        paths.insert(paths.end(), more.begin(), more.end());
        return paths;
    };
    const Case cases[] = {
        {"unfinished", made, {}},
        {"unfinished, killed between the record and the folder", {".K1.placing-Tail01", "." + sdr + ".new-Tail01"}, {}},
        {"unfinished, a reader's file in the book's folder",
         with(made, {sdr + "/notes.txt"}),
         {sdr, sdr + "/notes.txt"}},
        {"unfinished, the book's folder stood before",
         {".K1.placing-Tail01", sdr + "/", sdr + "/notes.txt", sdr + "/.assets.new-Tail01", sdr + "/assets/"},
         {sdr, sdr + "/notes.txt"}},
        {"finished",
         {"." + sdr + ".new-Done01", sdr + "/", sdr + "/.assets.new-Done01", sdr + "/assets/"},
         {sdr, sdr + "/assets"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetchwelltest::TempDir dir;
        const std::string docs = dir.file("documents");
        fs::create_directories(docs);
        for (const std::string& path : c.before) {
            if (path.back() == '/') {
                fs::create_directories(docs + "/" + path);
            } else {
                Put(docs + "/" + path, path.find(".new-") == std::string::npos ? "data" : "");
            }
        }
        LeftoverSweep::RemoveLeftovers(docs);
        EXPECT_EQ(Tree(docs), c.after);
    }
}

// Runs `body` on a thread of its own in a private mount namespace: what it
// mounts is gone with the thread, and nobody else on the machine sees it.
void InPrivateMounts(const std::function<void()>& body) {
    std::thread thread([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ADD_FAILURE() << "no private mount namespace: " << std::strerror(errno);
            return;
        }
        body();
    });
    thread.join();
}

void MountTmpfs(const std::string& at) {
    fs::create_directories(at);
    ASSERT_EQ(mount("leftover-sweep-test", at.c_str(), "tmpfs", 0, "size=64k"), 0)
        << at << ": " << std::strerror(errno);
}

// A card mounted below the documents folder, even under a book folder's
// name or over one file of a leftover name, keeps its files.
TEST(LeftoverSweepTest, NeverCrossesOntoAnotherFileSystem) {
    PAGORA_SKIP_UNLESS_ROOT("mounting needs root, as scripts/test runs the tests");
    fetchwelltest::TempDir dir;
    const std::string docs = dir.file("documents");
    const std::string ours = docs + "/K1-main.temp_content";
    Put(ours, "left");
    InPrivateMounts([&] {
        const std::string card = docs + "/sdcard";
        const std::string cardBook = docs + "/Card Book_K9.sdr";
        const std::string elsewhere = dir.file("elsewhere");
        ASSERT_NO_FATAL_FAILURE(MountTmpfs(card));
        ASSERT_NO_FATAL_FAILURE(MountTmpfs(cardBook));
        ASSERT_NO_FATAL_FAILURE(MountTmpfs(elsewhere));
        const std::set<std::string> onCards = {
            card + "/sd.temp_content",
            cardBook + "/.K9.mf.moving-abcdef",
            cardBook + "/AssetDownloadMetadata.meta.abcdef",
            cardBook + "/assets/.voucher.moving-abcdef",
            cardBook + "/assets/.voucher.kept-abcdef",
        };
        for (const std::string& path : onCards) {
            Put(path, "the card's");
        }
        // One file of another file system bound over a name of ours.
        const std::string bound = docs + "/K8-main.temp_content";
        Put(bound, "");
        Put(elsewhere + "/K8-main.temp_content", "the card's");
        ASSERT_EQ(mount((elsewhere + "/K8-main.temp_content").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);

        EXPECT_EQ(LeftoverSweep::RemoveLeftovers(docs), 1u);
        EXPECT_FALSE(fs::exists(ours));
        for (const std::string& path : onCards) {
            EXPECT_EQ(fetchwelltest::Content(path), "the card's") << path;
        }
        EXPECT_EQ(fetchwelltest::Content(bound), "the card's");
        umount(bound.c_str());
    });
}

TEST(LeftoverSweepTest, AMissingFolderRemovesNothing) {
    fetchwelltest::TempDir dir;
    EXPECT_EQ(LeftoverSweep::RemoveLeftovers(dir.file("no-such-folder")), 0u);
}

using fetchwell::InFlightRecord;

// The files below `root` with their contents.
std::map<std::string, std::string> Contents(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const std::string& path : Tree(root)) {
        if (!fs::is_directory(root + "/" + path)) {
            files[path] = fetchwelltest::Content(root + "/" + path);
        }
    }
    return files;
}

// Downloads at once, several in one base path, each with a record of its
// own, written from threads of their own; two of them ended (their records
// removed). A start after a kill sweeps every base path still recorded,
// each once, puts back what an unfinished placement there kept, and removes
// the records; a base path whose downloads all ended is not swept.
TEST(LeftoverSweepTest, EveryBasePathARecordNamesIsSweptOnceThenItsRecordsGo) {
    fetchwelltest::TempDir dir;
    const std::string records = dir.file("state/inflight");
    const std::string shelf = dir.file("shelf");  // two downloads
    const std::string card = dir.file("card/books");  // one
    const std::string ended = dir.file("ended");  // its download ended
    Put(shelf + "/.K1.placing-Tail01", "");
    Put(shelf + "/Harbour Lights_K1.zvx", "new book");
    Put(shelf + "/.Harbour Lights_K1.zvx.kept-Tail01", "earlier book");
    Put(shelf + "/K2-main.temp_content", "half");
    Put(shelf + "/notes.txt", "the reader's");
    Put(card + "/K3-voucher.temp_content.partial", "half");
    Put(ended + "/K4-main.temp_content", "another run's, beside a live download");

    const std::vector<std::string> bases = {shelf, shelf, card, ended, ended};
    std::vector<std::string> written(bases.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bases.size(); ++i) {
        threads.emplace_back([&, i] { written[i] = InFlightRecord::Write(records, bases[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < bases.size(); ++i) {
        ASSERT_FALSE(written[i].empty()) << bases[i];
        std::string base;
        EXPECT_TRUE(InFlightRecord::Parse(fetchwelltest::Content(written[i]), base));
        EXPECT_EQ(base, bases[i]);
    }
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), bases.size()) << "a record shared";
    EXPECT_TRUE(InFlightRecord::Remove(written[3]));
    EXPECT_TRUE(InFlightRecord::Remove(written[4]));
    // Not a record: stays.
    Put(records + "/README", "a note");

    fetchwelltest::LogCapture log;
    EXPECT_EQ(LeftoverSweep::RemoveRecordedLeftovers(records), 3u) << "the mark and the two transfers' files";
    EXPECT_EQ(Contents(shelf), (std::map<std::string, std::string>{{"Harbour Lights_K1.zvx", "earlier book"},
                                                                   {"notes.txt", "the reader's"}}));
    EXPECT_EQ(Contents(card), (std::map<std::string, std::string>{}));
    EXPECT_EQ(Contents(ended), (std::map<std::string, std::string>{
                                   {"K4-main.temp_content", "another run's, beside a live download"}}));
    EXPECT_EQ(Tree(records), (std::set<std::string>{"README"}));
    EXPECT_EQ(log.count("removed what an earlier run left: " + shelf + "/.K1.placing-Tail01", "LeftoverSweep", kDetail),
              1u);
}

// What a start may find in the records' folder, besides a record of a base
// path still there.
struct RecordRow {
    const char* name;
    std::string content;  // "@" stands for the base path; ignored for a folder
    enum Kind { File, Pending, Folder } kind;
    bool recordStays;
    const char* logged;  // the start of the error line, or "" for none
};

void PrintTo(const RecordRow& row, std::ostream* out) { *out << row.name; }

class LeftoverSweepRecordTest : public ::testing::TestWithParam<RecordRow> {};

const std::string kHeaderLine = std::string(InFlightRecord::kHeader) + "\n";
const std::string kOldHeaderLine = std::string(InFlightRecord::kOldHeader) + "\n";

// A record that names no base path (garbled), one whose base path has
// gone, one killed while written, or one that cannot be read: no crash, no
// sweep of anything it does not name, logged where it is not what it should
// be; the base path a whole record names is still swept. Only the record
// that cannot be read stays, for the next start.
TEST_P(LeftoverSweepRecordTest, ARecordThatNamesNoBasePathSweepsNothing) {
    const RecordRow& row = GetParam();
    fetchwelltest::TempDir dir;
    const std::string records = dir.file("inflight");
    const std::string base = dir.file("books");
    const std::string other = dir.file("other");
    Put(base + "/K1-main.temp_content", "half");
    Put(other + "/K2-main.temp_content", "not recorded");
    ASSERT_FALSE(InFlightRecord::Write(records, other).empty());

    std::string content = row.content;
    for (std::size_t at = content.find('@'); at != std::string::npos; at = content.find('@')) {
        content.replace(at, 1, base);
    }
    const std::string path = records + "/" + (row.kind == RecordRow::Pending ? ".inflight-Ab12Cd.tmp" : "inflight-Ab12Cd");
    if (row.kind == RecordRow::Folder) {
        fs::create_directories(path);
    } else {
        Put(path, content);
    }
    if (std::string(row.name).find("BasePathGone") != std::string::npos) {
        fs::remove_all(base);
    }

    fetchwelltest::LogCapture log;
    EXPECT_EQ(LeftoverSweep::RemoveRecordedLeftovers(records), 1u) << "only the recorded other base path's file";
    EXPECT_FALSE(fs::exists(other + "/K2-main.temp_content"));
    if (fs::exists(base)) {
        EXPECT_TRUE(fs::exists(base + "/K1-main.temp_content")) << "swept without a record naming it";
    }
    EXPECT_EQ(fs::exists(path), row.recordStays);
    EXPECT_EQ(Tree(records), row.recordStays ? std::set<std::string>{fs::path(path).filename().string()}
                                             : std::set<std::string>{});
    std::size_t errors = 0;
    for (const auto& line : log.lines()) {
        errors += line.level == 10 && line.message.rfind(row.logged, 0) == 0;
    }
    EXPECT_EQ(errors, *row.logged == '\0' ? 0u : 1u) << row.logged;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeftoverSweepRecordTest,
    ::testing::Values(RecordRow{"Empty", "", RecordRow::File, false, "skipped the record"},
                      RecordRow{"HeaderOnly", kHeaderLine, RecordRow::File, false, "skipped the record"},
                      RecordRow{"NoHeader", "@\n", RecordRow::File, false, "skipped the record"},
                      RecordRow{"RelativePath", kHeaderLine + "books\n-\n", RecordRow::File, false,
                                "skipped the record"},
                      RecordRow{"TwoPaths", kHeaderLine + "@\n@\n-\n", RecordRow::File, false, "skipped the record"},
                      RecordRow{"CutShort", kHeaderLine + "@\n-", RecordRow::File, false, "skipped the record"},
                      RecordRow{"NoIdentity", kHeaderLine + "@\n", RecordRow::File, false, "skipped the record"},
                      RecordRow{"IdentityNotNumbers", kHeaderLine + "@\n12 x4\n", RecordRow::File, false,
                                "skipped the record"},
                      RecordRow{"IdentityOfThree", kHeaderLine + "@\n12 34 56\n", RecordRow::File, false,
                                "skipped the record"},
                      RecordRow{"Huge", kHeaderLine + "@" + std::string(20000, '/') + "\n-\n", RecordRow::File, false,
                                "skipped the record"},
                      RecordRow{"Binary", std::string("\0\x01\xff@\n", 5), RecordRow::File, false,
                                "skipped the record"},
                      RecordRow{"BasePathGone", kHeaderLine + "@\n-\n", RecordRow::File, false, ""},
                      RecordRow{"OldRecordBasePathGone", kOldHeaderLine + "@\n", RecordRow::File, false, ""},
                      RecordRow{"BeingWritten", kHeaderLine, RecordRow::Pending, false, ""},
                      RecordRow{"Unreadable", "", RecordRow::Folder, true, "skipped the record"}),
    [](const ::testing::TestParamInfo<RecordRow>& info) { return std::string(info.param.name); });

// Where a record's base path stands when a start reads it.
enum class Standing {
    AsRecorded,    // the folder the record was written for
    Missing,       // nothing (a store not mounted, a folder moved away)
    AnotherFolder  // an empty mount point, or another folder bound or made there
};

struct IdentityRow {
    const char* name;
    bool oldFormat;  // written by an earlier version: no identity
    Standing standing;
    bool swept;      // what stands there is swept and the records go
    std::size_t removed;  // by that sweep
    const char* logged;  // the line said once, or "" for none
};

void PrintTo(const IdentityRow& row, std::ostream* out) { *out << row.name; }

class LeftoverSweepIdentityTest : public ::testing::TestWithParam<IdentityRow> {};

// Two downloads' records of one base path, whose earlier run left a
// placement half done there. A start settles them only where the folder
// they were written for stands: a base path that is missing, or holds
// another folder, keeps its records, is said once, and nothing there nor
// in the folder that is away is touched; the start after it is back
// settles it as it would have. A record of an earlier version, without an
// identity, is settled as records were before.
TEST_P(LeftoverSweepIdentityTest, ARecordIsSettledOnlyWhereItsFolderStandsAsItWas) {
    const IdentityRow& row = GetParam();
    fetchwelltest::TempDir dir;
    const std::string records = dir.file("inflight");
    const std::string base = dir.file("card/books");
    const std::string away = dir.file("away");
    const std::map<std::string, std::string> halfDone = {
        {".K1.placing-Tail01", ""},
        {"Harbour Lights_K1.zvx", "new book"},
        {".Harbour Lights_K1.zvx.kept-Tail01", "earlier book"},
        {"K1-map.temp_content.partial", "half"},
    };
    for (const auto& [name, content] : halfDone) {
        Put(base + "/" + name, content);
    }
    for (int i = 0; i < 2; ++i) {
        if (row.oldFormat) {
            Put(records + "/inflight-Old00" + std::to_string(i), kOldHeaderLine + base + "\n");
        } else {
            ASSERT_FALSE(InFlightRecord::Write(records, base).empty());
        }
    }
    const std::set<std::string> written = Tree(records);
    // What stands in the other folder's place: one of the service's own
    // names, which no record names there.
    const std::map<std::string, std::string> another = {{"K9-main.temp_content", "not recorded here"}};
    if (row.standing != Standing::AsRecorded) {
        fs::rename(base, away);
    }
    if (row.standing == Standing::AnotherFolder) {
        for (const auto& [name, content] : another) {
            Put(base + "/" + name, content);
        }
    }

    {
        fetchwelltest::LogCapture log;
        EXPECT_EQ(LeftoverSweep::RemoveRecordedLeftovers(records), row.removed);
        EXPECT_EQ(Tree(records), row.swept ? std::set<std::string>{} : written);
        std::size_t said = 0;
        for (const auto& line : log.lines()) {
            said += line.tag == "LeftoverSweep" && line.message.rfind("kept the record of ", 0) == 0;
        }
        EXPECT_EQ(said, *row.logged == '\0' ? 0u : 1u);
        if (*row.logged != '\0') {
            EXPECT_EQ(log.count("kept the record of " + base + row.logged + ": settled once it is back",
                                "LeftoverSweep", kDetail),
                      1u);
        }
    }
    if (row.standing == Standing::AsRecorded) {
        EXPECT_EQ(Contents(base), (std::map<std::string, std::string>{{"Harbour Lights_K1.zvx", "earlier book"}}));
        return;
    }
    EXPECT_EQ(Contents(away), halfDone) << "the folder that is away was touched";
    if (row.standing == Standing::AnotherFolder) {
        const std::map<std::string, std::string> none;
        EXPECT_EQ(Contents(base), row.swept ? none : another);
        fs::remove_all(base);
    }
    if (row.swept) {
        return;
    }

    // Back: settled, as the start would have at once.
    fs::rename(away, base);
    EXPECT_EQ(LeftoverSweep::RemoveRecordedLeftovers(records), 2u) << "the mark and the transfer's file";
    EXPECT_EQ(Contents(base), (std::map<std::string, std::string>{{"Harbour Lights_K1.zvx", "earlier book"}}));
    EXPECT_EQ(Tree(records), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeftoverSweepIdentityTest,
    ::testing::Values(IdentityRow{"SameFolder", false, Standing::AsRecorded, true, 2, ""},
                      IdentityRow{"Missing", false, Standing::Missing, false, 0, ", which is not there"},
                      IdentityRow{"AnotherFolderStandsThere", false, Standing::AnotherFolder, false, 0,
                                  ", where another folder stands than the one recorded"},
                      IdentityRow{"OldFormat", true, Standing::AsRecorded, true, 2, ""},
                      IdentityRow{"OldFormatAnotherFolderStandsThere", true, Standing::AnotherFolder, true, 1, ""}),
    [](const ::testing::TestParamInfo<IdentityRow>& info) { return std::string(info.param.name); });

// A download into a base path whose records waited for it settles them
// before it writes anything, as the start would have: the earlier run's
// half-done placement is put back, its leftovers go, and so do the
// records. While another download of this process writes there, only the
// downloading book's own earlier placement is settled: the other's files,
// another book's earlier placement and the records stay, until a download
// finds the base path free.
TEST(LeftoverSweepTest, ADownloadSettlesWhatAnEarlierRunLeftWhereItBegins) {
    fetchwelltest::TempDir dir;
    const std::string records = dir.file("inflight");
    const std::string base = dir.file("books");
    fs::create_directories(base);
    // Another download begins there, and writes.
    const std::uint64_t other = LeftoverSweep::BeginDownload(records, base, "K2");
    Put(base + "/K2-main.temp_content.partial", "the live download's");
    // What an earlier run left, recorded.
    const std::string record = InFlightRecord::Write(records, base);
    ASSERT_FALSE(record.empty());
    const std::map<std::string, std::string> earlier = {
        {".K1.placing-Tail01", ""},
        {"Harbour Lights_K1.zvx", "new book"},
        {".Harbour Lights_K1.zvx.kept-Tail01", "earlier book"},
        {kSdr + "/K1.mf", "new manifest"},
        {kSdr + "/.K1.mf.kept-Tail01", "earlier manifest"},
        {".K3.placing-Tail03", ""},
        {"Third_K3.zvx", "new third"},
        {".Third_K3.zvx.kept-Tail03", "earlier third"},
        {"K3-main.temp_content.partial", "an earlier run's"},
    };
    for (const auto& [name, content] : earlier) {
        Put(base + "/" + name, content);
    }

    // Only book K1's earlier placement is settled.
    const std::uint64_t first = LeftoverSweep::BeginDownload(records, base, "K1");
    std::map<std::string, std::string> expected = earlier;
    expected.erase(".K1.placing-Tail01");
    expected.erase(".Harbour Lights_K1.zvx.kept-Tail01");
    expected.erase(kSdr + "/.K1.mf.kept-Tail01");
    expected["Harbour Lights_K1.zvx"] = "earlier book";
    expected[kSdr + "/K1.mf"] = "earlier manifest";
    expected["K2-main.temp_content.partial"] = "the live download's";
    EXPECT_EQ(Contents(base), expected);
    EXPECT_TRUE(fs::exists(record)) << "settled while another download writes there";
    LeftoverSweep::EndDownload(first);
    LeftoverSweep::EndDownload(other);

    // Free: the next download there settles the rest and the record.
    fs::remove(base + "/K2-main.temp_content.partial");
    const std::uint64_t next = LeftoverSweep::BeginDownload(records, base, "K4");
    EXPECT_EQ(Contents(base), (std::map<std::string, std::string>{{"Harbour Lights_K1.zvx", "earlier book"},
                                                                  {kSdr + "/K1.mf", "earlier manifest"},
                                                                  {"Third_K3.zvx", "earlier third"}}));
    EXPECT_FALSE(fs::exists(record));
    LeftoverSweep::EndDownload(next);
}

}  // namespace
