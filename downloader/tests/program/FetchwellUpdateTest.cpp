// An update of a book already in place, whole or not at all: killed at any
// file step of its placement and of its put-back, then started again, and
// on documents that refuse hard links (a FAT card) with room for the old and
// the new book only. fetchwell as the device starts it, against the fixture
// books; a preloaded library kills it, or refuses links, at its file steps.
// Other books' files lie beside the book in the documents, and stay as they
// were whatever step the kill strikes.
#include "FetchwellDownloadFixture.h"
#include "RootOnly.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fetchwell/InFlightRecord.h"
#include "fetchwell/LeftoverSweep.h"

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::Content;
using fetchwelltest::Files;
using fetchwelltest::InFlightRecords;
using fetchwelltest::kFixtures;
using fetchwelltest::StatusEvent;
using fetchwelltest::Write;
using namespace std::chrono_literals;

const char* const kServedA[] = {"A/book.zvx", "A/voucher.bin", "A/metadata.json", "A/notes.txt", "A/map.png"};
const char* const kMetadata = "Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta";
const char* const kBookFile = "Harbour Lights_FWBOOKA01.zvx";
const char* const kPdfBookFile = "Harbour Lights-cdeKey_FWBOOKA01.pdf";
const char* const kManifest = "Harbour Lights_FWBOOKA01.sdr/FWBOOKA01.mf";
const char* const kBookFolder = "Harbour Lights_FWBOOKA01.sdr";
// An image beside the book file that only the update brings.
const char* const kImage = "Harbour Lights_FWBOOKA01.png";
const char* const kImageResource = R"({
      "deliveryType": "Download",
      "id": "FWBOOKA01-cover",
      "requirement": "Optional",
      "type": "PAGORA_MAIN_IMG",
      "size": 67,
      "endpoint": {"type": "zdp", "url": "http://127.0.0.1:@PORT@/A/cover.png"},
      "optimalEndpoint": {"directUrl": "http://127.0.0.1:@PORT@/A/cover.png", "expiresAfter": 3600}
    },)";
// Beside book A in the documents: the same title under other keys, in
// either form, and its sample, each with a side folder.
const std::pair<const char*, const char*> kNeighbours[] = {
    {"Harbour Lights_FWBOOKA02.zvx", "another key's book"},
    {"Harbour Lights_FWBOOKA02.sdr/FWBOOKA02.mf", "another key's manifest"},
    {"Harbour Lights-cdeKey_FWBOOKA03.pdf", "a third key's book"},
    {"Harbour Lights_FWBOOKA01_sample.zvx", "the sample"},
    {"Harbour Lights_FWBOOKA01_sample.sdr/assets/voucher", "the sample's voucher"},
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// `data` turned by `by` bytes: new content of the same size.
std::string Rotated(std::string data, std::size_t by) {
    std::rotate(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(by % data.size()), data.end());
    return data;
}

// Line `n` (from 1) of `text`, empty when there is none.
std::string LineOf(const std::string& text, std::size_t n) {
    const std::vector<std::string> lines = fetchwelltest::Split(text, '\n');
    return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string();
}

// How revision 2's book file is served.
enum class BookFile {
    Same,      // as "book.zvx", as revision 1's
    Unnamed,   // with a media type the device knows no extension for:
               // it cannot be named, after every other file is placed
    Renamed,   // as "book.pdf": the book file takes another name
    // As "book.pdf", and the update's first placement: the book in place
    // has no manifest, every other file but the attachable is unchanged, and
    // the server holds the attachable until the book file is in place (one
    // transfer held only: the engine runs two at once).
    RenamedFirst,
};

// Where a book's base path lies.
enum class Place {
    Documents,  // the documents folder, which every start sweeps
    SubFolder,  // a folder below it, which the start does not enter by itself
    Elsewhere,  // a folder on another file system (RAM)
};

// The rows in the documents folder keep the names they had before the
// place was one of their dimensions.
const char* NameOf(Place place) {
    switch (place) {
        case Place::Documents:
            return "";
        case Place::SubFolder:
            return "InASubFolder";
        case Place::Elsewhere:
            return "Elsewhere";
    }
    return "";
}

void PrintTo(Place place, std::ostream* out) { *out << NameOf(place); }

class FetchwellUpdateTest : public fetchwelltest::FetchwellDownloadTest {
protected:
    // Stops the running fetchwell and starts it anew with `environment`
    // added, through `prefix` (a command that runs the program given last);
    // returns once it announced itself: after its start-up sweep.
    void Restart(const std::vector<std::string>& environment = {}, std::vector<std::string> prefix = {}) {
        fetchwell_.reset();
        ChildProcess::Options options;
        options.stderrFile = dir_.file("fetchwell.log");
        options.environment = environment;
        prefix.push_back(FETCHWELL);
        fetchwell_ = std::make_unique<ChildProcess>(prefix, options);
        ASSERT_TRUE(fetchwelltest::WaitForStart(*watch_, *fetchwell_, dir_.file("fetchwell.log")));
    }

    // The preloaded library's settings for the file steps below `documents`.
    static std::vector<std::string> Shim(const std::string& documents, long killAt, bool refuseLinks,
                                         const std::string& log, const std::vector<std::string>& more = {}) {
        std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
        // The library comes before the sanitizer's runtime.
        asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        std::vector<std::string> settings = {std::string("LD_PRELOAD=") + FILEOPS_SHIM,
                                             "ASAN_OPTIONS=" + asan,
                                             "FILEOPS_UNDER=" + documents,
                                             "FILEOPS_KILL_AT=" + std::to_string(killAt),
                                             std::string("FILEOPS_REFUSE_LINKS=") + (refuseLinks ? "1" : "0"),
                                             "FILEOPS_LOG=" + log};
        settings.insert(settings.end(), more.begin(), more.end());
        return settings;
    }

    // The setting of the preloaded library that counts the steps of the
    // records of base paths in flight too, a download's first and last:
    // for a test whose every run begins without a record, as it does after
    // a whole download or a start.
    static std::string RecordSteps() { return "FILEOPS_ALSO_UNDER=" + fetchwell::InFlightRecord::Folder(); }

    // The update's manifest is written on a file system of its own (RAM, as
    // "/tmp" is on the device), so that it is copied into place; for a base
    // path in RAM, on the test's disk.
    std::string RequestUpdate(const std::string& documents, const std::string& manifestText) {
        const std::string folder = SameFileSystem(ram_.path(), documents) ? dir_.path() : ram_.path();
        const std::string manifest = folder + "/update-" + std::to_string(++updates_) + ".mf";
        Write(manifest, manifestText);
        return Request({"download", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + documents,
                        "manifestpath=" + manifest});
    }

    // Book A placed in `documents` beside the neighbours, with
    // `earlierImage` an image beside its book file as an earlier revision
    // brought it, and kept aside as it is (revision 1), then every asset of
    // it new on the server (but what `book` says), and with `newImage` an
    // image (new where the book had one); the update's manifest text.
    std::string PrepareUpdate(const std::string& documents, BookFile book, bool newImage = false,
                              bool earlierImage = false) {
        struct stat ram;
        struct stat disk;
        EXPECT_TRUE(stat(ram_.path().c_str(), &ram) == 0 && stat(dir_.path().c_str(), &disk) == 0 &&
                    ram.st_dev != disk.st_dev)
            << ram_.path() << " is not a file system of its own";
        NeighboursAlone(documents);
        for (const auto& neighbour : kNeighbours) {
            unchanged_.insert(neighbour.first);
        }
        DownloadA("todo-revision-1", documents);
        ExpectNeighboursAsWritten(documents);
        if (book == BookFile::RenamedFirst) {
            fs::remove(documents + "/" + kManifest);
        }
        if (earlierImage) {
            Write(documents + "/" + kImage, Rotated(Content(kFixtures + "/content/A/map.png"), 5));
            if (!newImage) {
                unchanged_.insert(kImage);
            }
        }
        revision1_ = FilesButMetadata(documents);
        for (const auto& [name, md5] : revision1_) {
            // A folder has no content to renew.
            if (name.back() == '/') {
                unchanged_.insert(name);
            }
            if (book == BookFile::RenamedFirst && name != kBookFile && name.find("attachables/") == std::string::npos) {
                unchanged_.insert(name);
            }
        }
        EXPECT_EQ(revision1_.count(kBookFile), 1u);
        earlier_ = dir_.file("revision-1");
        fs::copy(documents, earlier_, fs::copy_options::recursive);
        std::string manifest =
            ReplaceAll(Content(Manifest("A")), "\"revision\": \"1\"", "\"revision\": \"2\"");
        for (const std::string served : kServedA) {
            const bool mainBook = served == std::string("A/book.zvx");
            if (book == BookFile::RenamedFirst && served == std::string("A/map.png")) {
                manifest = ReplaceAll(manifest, "/" + served + "\"", "/hold/" + served + "\"");
            } else if (book == BookFile::RenamedFirst && !mainBook) {
                continue;
            }
            const std::string data = Rotated(Content(kFixtures + "/content/" + served), 1);
            Serve(served, data);
            if (!mainBook || book == BookFile::Same) {
                continue;
            }
            const std::string name = book == BookFile::Unnamed ? "A/book.zvx.unknown" : "A/book.pdf";
            Serve(name, data);
            manifest = ReplaceAll(manifest, "/" + served + "\"", "/" + name + "\"");
        }
        if (newImage) {
            const std::string image = Rotated(Content(kFixtures + "/content/A/map.png"), 2);
            EXPECT_EQ(image.size(), 67u);
            Serve("A/cover.png", image);
            const std::string resources = "\"resources\": [";
            manifest = ReplaceAll(manifest, resources,
                                  resources + ReplaceAll(kImageResource, "@PORT@", std::to_string(server_->port())));
        }
        return manifest;
    }

    // The documents with the neighbours alone, kept aside as they are, for
    // a first download of book A; its manifest's text.
    std::string PrepareFirstDownload(const std::string& documents) {
        revision1_ = NeighboursAlone(documents);
        earlier_ = dir_.file("revision-1");
        fs::copy(documents, earlier_, fs::copy_options::recursive);
        return Content(Manifest("A"));
    }

    // What a first download of `manifest` leaves beside the neighbours.
    std::map<std::string, std::string> FirstDownloadPlaced(const std::string& manifest) const {
        std::map<std::string, std::string> placed = revision1_;
        for (const auto& file : BookAPlaced()) {
            placed.insert(file);
        }
        placed[kManifest] = fetchwelltest::Md5(manifest);
        return placed;
    }

    // Until the book file is placed and its folder flushed, and the half of
    // the attachable that the server sends before it holds it has been
    // written, as the steps in `log` tell: the download's steps then stand
    // still.
    void WaitUntilTheBookFileIsPlaced(const std::string& log, const std::string& documents) {
        const auto placed = [&] {
            const std::string steps = Content(log);
            const std::size_t book = steps.find(" " + documents + "/" + kBookFile + "\n");
            return book != std::string::npos && steps.find(" fsync " + documents + "\n", book) != std::string::npos &&
                   steps.find(" write " + documents + "/FWBOOKA01-map.temp_content.partial\n") != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!placed() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(placed()) << "the book file was not placed: " << Content(log) << LogEnd();
    }

    // Until every file of revision 1 but those whose names hold `but` has
    // been replaced with new content in `documents` (the book file perhaps
    // under its new name). False after 30 s.
    bool WaitUntilPlacedAllBut(const std::string& documents, const std::string& but) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::map<std::string, std::string> now = FilesButMetadata(documents);
            bool placed = true;
            for (const auto& [name, md5] : revision1_) {
                const auto found = now.find(name);
                // The book file replaced under its new name.
                const bool renamed = name == kBookFile && found == now.end() && now.count(kPdfBookFile) != 0;
                placed = placed && (name.find(but) != std::string::npos || unchanged_.count(name) != 0 || renamed ||
                                    (found != now.end() && found->second != md5));
            }
            if (placed) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The files whose names hold `text`.
    static std::size_t CountNamesWith(const std::map<std::string, std::string>& files, const std::string& text) {
        return std::count_if(files.begin(), files.end(),
                             [&](const auto& file) { return file.first.find(text) != std::string::npos; });
    }

    // Empties `folder`, made when missing. The folder itself stays: a
    // record of a download in it names this very folder, as on a device,
    // where a base path is not made anew between two runs.
    static void Empty(const std::string& folder) {
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove_all(entry.path());
        }
    }

    // `documents` with the neighbours alone; what it then holds.
    static std::map<std::string, std::string> NeighboursAlone(const std::string& documents) {
        Empty(documents);
        for (const auto& [name, content] : kNeighbours) {
            fs::create_directories(fs::path(documents + "/" + name).parent_path());
            Write(documents + "/" + name, content);
        }
        return Files(documents);
    }

    // The other books' files, byte for byte as written before book A came.
    static void ExpectNeighboursAsWritten(const std::string& documents) {
        for (const auto& [name, content] : kNeighbours) {
            const std::string path = documents + "/" + name;
            EXPECT_TRUE(fs::is_regular_file(path) && Content(path) == content) << name << " was touched";
        }
    }

    // Book A updated with every asset new but a manifest that cannot be
    // placed, which fails the book only at its end, whatever order the files
    // came in: every other file is new by then. Killed before the first
    // put-back of the 53 that follows; a copy of the documents as the kill
    // left them, whose path is returned.
    std::string KilledBeforeTheFirstPutBack(const std::string& documents, BookFile book) {
        const std::string manifest = PrepareUpdate(documents, book);
        PutInPlace(earlier_, documents);
        return KilledOnTheWay(documents, manifest, {"FILEOPS_REFUSE_PLACING=.mf", "FILEOPS_KILL_ON=rename:.kept-"});
    }

    // A first download of book A beside the neighbours, killed once it has
    // made the book's folder, before anything is placed in it; as above.
    std::string KilledOnceTheBooksFolderIsMade(const std::string& documents) {
        const std::string manifest = PrepareFirstDownload(documents);
        return KilledOnTheWay(documents, manifest,
                              {"FILEOPS_KILL_ON=create:" + documents + "/" + kBookFolder + "/"});
    }

    // The download of `manifest`, killed on the way by the preloaded
    // library's `settings`; a copy of the documents as the kill left them,
    // whose path is returned.
    std::string KilledOnTheWay(const std::string& documents, const std::string& manifest,
                               const std::vector<std::string>& settings) {
        Restart(Shim(documents, 0, false, dir_.file("kill-steps.log"), settings));
        if (HasFailure()) {
            return std::string();
        }
        EXPECT_EQ(RequestUpdate(documents, manifest), "status 0");
        EXPECT_EQ(fetchwell_->Wait(30s), 128 + SIGKILL) << LogEnd();
        const std::string halfDone = dir_.file("half-done");
        fs::copy(documents, halfDone, fs::copy_options::recursive);
        return halfDone;
    }

    // Puts `copy` in place of the documents, starts fetchwell counting its
    // file steps into `log`, asks for the download of `manifest`, waits
    // with `untilPlaced`, then cancels it, killed at the cancel's
    // `killAfter`th file step when that is positive (through `killFile`);
    // the number of file steps before the cancel. `more`: further settings
    // of the preloaded library, which kill nothing.
    std::size_t DownloadThenCancel(const std::string& copy, const std::string& documents, const std::string& manifest,
                                   const std::string& log, const std::string& killFile, long killAfter,
                                   const std::function<void()>& untilPlaced,
                                   const std::vector<std::string>& killOn = {},
                                   const std::vector<std::string>& more = {}) {
        PutInPlace(copy, documents);
        fs::remove(killFile);
        fs::remove(log);
        std::vector<std::string> env{"FILEOPS_KILL_FILE=" + killFile};
        env.insert(env.end(), killOn.begin(), killOn.end());
        env.insert(env.end(), more.begin(), more.end());
        Restart(Shim(documents, 0, false, log, env));
        if (HasFatalFailure()) {
            return 0;
        }
        server_->holdAgain();
        EXPECT_EQ(RequestUpdate(documents, manifest), "status 0");
        untilPlaced();
        const std::size_t before = fetchwelltest::Split(Content(log), '\n').size();
        if (killAfter > 0) {
            Write(killFile, std::to_string(static_cast<long>(before) + killAfter));
        }
        // Not answered when killed on the way.
        const std::string answer = Request({"cancel", "cdekey=FWBOOKA01", "cdetype=EBOK"});
        if (killAfter == 0 && killOn.empty()) {
            EXPECT_EQ(answer, "status 0");
        }
        server_->releaseHeld();
        return before;
    }

    // Stops fetchwell and puts `copy` in place of the documents.
    void PutInPlace(const std::string& copy, const std::string& documents) {
        fetchwell_.reset();
        Empty(documents);
        fs::copy(copy, documents, fs::copy_options::recursive);
    }

    static bool SameFileSystem(const std::string& a, const std::string& b) {
        struct stat first;
        struct stat second;
        return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
    }

    // The book's base path at `place`, its folder made; empty when none can
    // be had here, with the reason in `why`.
    std::string BasePath(Place place, std::string& why) {
        const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
        fs::create_directories(documents);
        switch (place) {
            case Place::Documents:
                return documents;
            case Place::SubFolder:
                fs::create_directories(documents + "/Sub");
                return documents + "/Sub";
            case Place::Elsewhere:
                if (SameFileSystem(ram_.path(), documents) || SameFileSystem(ram_.path(), dir_.path())) {
                    why = ram_.path() + " is on the file system of the documents or of the test's folder";
                    return std::string();
                }
                fs::create_directories(ram_.file("books"));
                return ram_.file("books");
        }
        return std::string();
    }

    // The paths below `base` of the names the service gives its own passing
    // files: a transfer's file, a copy, a kept file, the record of a new
    // name, a placement's mark, the download metadata being rewritten.
    static std::vector<std::string> OwnNamesUnder(const std::string& base) {
        static const std::regex own(
            R"((.*\.temp_content(\.partial)?|\..+\.(moving|kept|new|placing)-[A-Za-z0-9]{6}|)"
            R"(AssetDownloadMetadata\.meta\.[A-Za-z0-9]{6}))");
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(base)) {
            if (std::regex_match(entry.path().filename().string(), own)) {
                found.push_back(entry.path().lexically_relative(base).string());
            }
        }
        return found;
    }

    fetchwelltest::TempDir ram_{fetchwelltest::RamFolder()};
    int updates_ = 0;
    std::map<std::string, std::string> revision1_;
    // The files of the documents an update leaves as they were: the other
    // books' and those of book A that are not new on the server.
    std::set<std::string> unchanged_;
    std::string earlier_;
};

struct SweepCase {
    const char* name;
    BookFile book;
    bool refuseLinks;       // the documents refuse hard links, as a FAT card does
    bool manifestRefused;   // no rename may put the manifest in place: the update ends 53
    bool newImage = false;  // the update brings an image beside the book file
    bool firstDownload = false;  // the book is not in place: its first download, not an update
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class FetchwellUpdateKillTest : public FetchwellUpdateTest,
                                public ::testing::WithParamInterface<std::tuple<SweepCase, Place>> {};

// Book A in place beside other books, then every asset of it new on the
// server (or, for a first download, the other books alone and book A as
// the server has it). The update runs once through to count its file steps
// (every rename, link, unlink, file made, write and fsync below the
// documents), then once per step from the placement's first on (its mark,
// the record of a new name or the first file kept, then the put-back's and
// the clean-up's steps), killed just before that step, over the same
// earlier copy; then the service starts again. Whatever the step, the book
// is then all of one revision: the earlier copy, or the new one where the
// update ends 8, byte for byte, folders included, with nothing beside it
// (no download, kept file, mark or copy), one book file, also where the new
// book file takes another name, and the other books as they were. A final status that went out before the kill
// holds: after an 8 the new copy, after a 53 the earlier one. Where the book
// file or the manifest cannot be placed the update ends 53, and the steps
// after that status went out, between it and the put-back, are among those
// swept. The same wherever the request's base path lies: in the documents
// folder, in a folder below it, or on another file system; no name of the
// service's own is left anywhere below it, and no record of it once the
// download has ended or the service has started again.
TEST_P(FetchwellUpdateKillTest, AKillAtAnyFileStepLeavesTheBookOfOneRevision) {
    const SweepCase& c = std::get<0>(GetParam());
    std::string why;
    // The book's base path, called the documents below.
    const std::string documents = BasePath(std::get<1>(GetParam()), why);
    if (documents.empty()) {
        GTEST_SKIP() << why;
    }
    const auto expectNothingOfItsOwn = [&](const char* when) {
        EXPECT_EQ(OwnNamesUnder(documents), std::vector<std::string>()) << "left below " << documents << " " << when;
        EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left " << when;
    };
    const std::string manifest =
        c.firstDownload ? PrepareFirstDownload(documents) : PrepareUpdate(documents, c.book, c.newImage);
    ASSERT_FALSE(HasFailure());
    const std::map<std::string, std::string> revision1 = revision1_;
    const auto restoreEarlier = [&] { PutInPlace(earlier_, documents); };
    const bool renamed = c.book == BookFile::Renamed || c.book == BookFile::RenamedFirst;
    // The server holds the attachable until the new book file is in place,
    // or the service was killed before that.
    bool released = true;
    const auto releaseOnceTheBookIsPlaced = [&](bool killed) {
        if (!released && (killed || fs::exists(documents + "/" + kPdfBookFile))) {
            server_->releaseHeld();
            released = true;
        }
    };
    const auto holdAgain = [&] {
        server_->holdAgain();
        released = c.book != BookFile::RenamedFirst;
    };
    const bool fails = c.book == BookFile::Unnamed || c.manifestRefused;
    const std::string expectedEnd = fails ? "contentStatus:53" : "contentStatus:8";
    std::vector<std::string> refusals = {RecordSteps()};
    if (c.manifestRefused) {
        refusals.push_back("FILEOPS_REFUSE_PLACING=.mf");
    }

    // Through once: its steps, and the book it leaves.
    restoreEarlier();
    const std::string countLog = dir_.file("steps.log");
    ASSERT_NO_FATAL_FAILURE(Restart(Shim(documents, 0, c.refuseLinks, countLog, refusals)));
    holdAgain();
    ASSERT_EQ(RequestUpdate(documents, manifest), "status 0");
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !released && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        releaseOnceTheBookIsPlaced(false);
    }
    ASSERT_TRUE(released) << "the new book file was not placed: " << LogEnd();
    const std::vector<StatusEvent> through = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(through.empty());
    ASSERT_EQ(through.back().status, expectedEnd) << LogEnd();
    WaitUntilInactive("FWBOOKA01");
    expectNothingOfItsOwn("once the update has ended");
    const std::map<std::string, std::string> revision2 = FilesButMetadata(documents);
    if (fails) {
        ASSERT_EQ(revision2, revision1);
    } else if (c.firstDownload) {
        ASSERT_EQ(revision2, FirstDownloadPlaced(manifest));
    } else {
        ASSERT_EQ(revision2.size(),
                  revision1.size() + (revision1.count(kManifest) != 0 ? 0u : 1u) + (c.newImage ? 1u : 0u))
            << ::testing::PrintToString(revision2);
        ASSERT_EQ(revision2.count(kImage), c.newImage ? 1u : 0u);
        ASSERT_EQ(revision2.count(kBookFile), renamed ? 0u : 1u) << "the earlier book file is left";
        ASSERT_EQ(revision2.count(kPdfBookFile), renamed ? 1u : 0u);
        for (const auto& [name, md5] : revision2) {
            const auto earlier = revision1.find(name == kPdfBookFile ? kBookFile : name);
            const bool changed = earlier == revision1.end() || earlier->second != md5;
            ASSERT_EQ(changed, unchanged_.count(name) == 0) << name << (changed ? " is new" : " is not new");
        }
    }
    // A start after the update changes nothing of what it left.
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_EQ(FilesButMetadata(documents), revision2) << "a start changed the book";
    const std::string steps = Content(countLog);
    const std::vector<std::string> lines = fetchwelltest::Split(steps, '\n');
    const std::size_t count = lines.size();
    // The placement begins with its mark, the record of a new name or the
    // first file kept, whichever comes first; before it, only the downloads'
    // own files change.
    std::size_t first = 1;
    while (first <= count && lines[first - 1].find(".kept-") == std::string::npos &&
           lines[first - 1].find(".placing-") == std::string::npos &&
           lines[first - 1].find(".new-") == std::string::npos) {
        ++first;
    }
    ASSERT_LE(first + 10, count) << "no placement of the new files: " << steps;

    std::size_t killed = 0;
    std::size_t afterTheEnd = 0;  // killed once the final status went out
    std::size_t newBooks = 0;
    for (std::size_t step = first; step <= count; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step) + " of the first run: " + LineOf(steps, step));
        restoreEarlier();
        ASSERT_NO_FATAL_FAILURE(Restart(
            Shim(documents, static_cast<long>(step), c.refuseLinks, dir_.file("kill-steps.log"), refusals)));
        holdAgain();
        ASSERT_EQ(RequestUpdate(documents, manifest), "status 0");
        // Until the kill, or the update's end when the steps fell otherwise
        // this time.
        std::string heard;  // the final status, once it went out
        const auto hear = [&](const std::string& line) {
            const std::vector<std::string> params = fetchwelltest::EventParams(line);
            if (heard.empty() && params.size() == 9 && params[0] == "FWBOOKA01" && params[7] == "1") {
                heard = "contentStatus:" + fetchwelltest::Item(params[2], "contentStatus");
                EXPECT_EQ(heard, expectedEnd);
            }
        };
        bool wasKilled = false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!wasKilled && heard.empty() && std::chrono::steady_clock::now() < deadline) {
            hear(watch_->ReadLine(20ms));
            const int status = fetchwell_->Wait(0ms);
            if (status != -1) {
                EXPECT_EQ(status, 128 + SIGKILL);
                wasKilled = true;
            }
            releaseOnceTheBookIsPlaced(wasKilled);
        }
        ASSERT_TRUE(wasKilled || !heard.empty()) << LogEnd();
        if (!wasKilled) {
            // The steps after the final status: its clean-up.
            const int status = fetchwell_->Wait(2s);
            EXPECT_TRUE(status == -1 || status == 128 + SIGKILL) << status;
            wasKilled = status != -1;
        }
        if (wasKilled) {
            // What it broadcast before it died.
            for (std::string line = watch_->ReadLine(300ms); line != "<timeout>" && heard.empty();
                 line = watch_->ReadLine(300ms)) {
                hear(line);
            }
            ++killed;
            afterTheEnd += !heard.empty();
        } else {
            WaitUntilInactive("FWBOOKA01");
        }

        ASSERT_NO_FATAL_FAILURE(Restart());
        ExpectNeighboursAsWritten(documents);
        expectNothingOfItsOwn("after the next start");
        const std::map<std::string, std::string> after = FilesButMetadata(documents);
        if (after == revision2 && after != revision1) {
            ++newBooks;
        } else {
            EXPECT_EQ(after, revision1) << "neither the earlier copy nor the new one";
        }
        // What went out is what a reader finds.
        if (heard == "contentStatus:8") {
            EXPECT_EQ(after, revision2) << "reported finished, but the earlier copy came back";
        } else if (!heard.empty()) {
            EXPECT_EQ(after, revision1) << "reported failed, but the new copy stayed";
        }
        if (!c.firstDownload) {
            EXPECT_TRUE(fs::exists(documents + "/" + kMetadata));
        } else if (after == revision1) {
            EXPECT_FALSE(fs::exists(documents + "/" + kMetadata)) << "the undone first download's metadata is left";
        }
        if (HasFailure()) {
            break;
        }
    }
    if (HasFailure()) {
        return;
    }
    const std::size_t swept = count - first + 1;
    // The downloads finish in another order each time, and with them the
    // steps; most must still be reached.
    EXPECT_GE(killed * 2, swept) << "the steps of a run fell too differently";
    EXPECT_GT(afterTheEnd, 0u) << "no kill came after the final status went out";
    if (!fails) {
        EXPECT_GT(newBooks, 0u) << "no kill came late enough to leave the new book";
    }
}

std::string KillRowName(const ::testing::TestParamInfo<std::tuple<SweepCase, Place>>& info) {
    return std::string(std::get<0>(info.param).name) + NameOf(std::get<1>(info.param));
}

using Book = BookFile;
INSTANTIATE_TEST_SUITE_P(Cases, FetchwellUpdateKillTest,
                         ::testing::Combine(::testing::Values(SweepCase{"Succeeds", Book::Same, false, false},
                                           SweepCase{"SucceedsWithoutLinks", Book::Same, true, false},
                                           SweepCase{"Fails", Book::Unnamed, false, false},
                                           SweepCase{"FailsWithoutLinks", Book::Unnamed, true, false},
                                           SweepCase{"RenamesTheBookFile", Book::Renamed, false, false},
                                           SweepCase{"RenamesTheBookFileWithoutLinks", Book::Renamed, true, false},
                                           SweepCase{"ManifestRefused", Book::Same, false, true},
                                           SweepCase{"ManifestRefusedWithoutLinks", Book::Same, true, true},
                                           SweepCase{"RenamesTheBookFileManifestRefused", Book::Renamed, false,
                                                     true},
                                           SweepCase{"RenamesTheBookFileFirst", Book::RenamedFirst, false, false},
                                           SweepCase{"BringsAnImage", Book::Same, false, false, true},
                                           SweepCase{"BringsAnImageManifestRefused", Book::Same, false, true, true},
                                           SweepCase{"FirstDownload", Book::Same, false, false, false, true}),
                                            ::testing::Values(Place::Documents)),
                         KillRowName);

// Elsewhere than in the documents folder, the cases that settle a
// placement each in its own way: the earlier files put back or discarded
// (kept as links, or renamed away where links are refused), the book file's
// new name, an ending 53 after every file is placed, and the folders of a
// first download. The others differ from these only in the documents
// folder's own ways, and each row costs some two minutes.
INSTANTIATE_TEST_SUITE_P(OtherPlaces, FetchwellUpdateKillTest,
                         ::testing::Combine(::testing::Values(SweepCase{"Succeeds", Book::Same, false, false},
                                                              SweepCase{"FailsWithoutLinks", Book::Unnamed, true,
                                                                        false},
                                                              SweepCase{"RenamesTheBookFileManifestRefused",
                                                                        Book::Renamed, false, true},
                                                              SweepCase{"FirstDownload", Book::Same, false, false,
                                                                        false, true}),
                                            ::testing::Values(Place::SubFolder, Place::Elsewhere)),
                         KillRowName);

// How the base path of a book whose update was killed half placed is away
// at the next start.
enum class Away {
    Absent,         // moved away: nothing at its path
    AnotherFolder,  // moved away, an empty folder made in its place (as an
                    // empty mount point stands where a store is not mounted)
    StoreAway,      // the documents folder's store, bound there in the row's
                    // own mount namespace, not bound: the path is missing
    // Not away: the record of the killed run is gone (as an earlier version
    // dropped it), and its marks stay until the book is downloaded again.
    StaleMarks,
};

struct AwayCase {
    const char* name;
    Away away;
    bool backByADownload;  // found back by a download into it, not a start
};

void PrintTo(const AwayCase& c, std::ostream* out) { *out << c.name; }

class FetchwellAwayTest : public FetchwellUpdateTest, public ::testing::WithParamInterface<AwayCase> {
protected:
    // A download of book B into `base`, its main book held by the server
    // until released: once its body is being written there.
    void StartHeldDownloadOfB(const std::string& base) {
        server_->holdAgain();
        const std::string manifest = dir_.file("held-b.mf");
        Write(manifest, ReplaceAll(Content(Manifest("B")), "/B/book.zvx", "/hold/B/book.zvx"));
        ASSERT_EQ(Request({"download", "cdekey=FWBOOKB02", "cdetype=EBOK", "basepath=" + base,
                           "manifestpath=" + manifest}),
                  "status 0");
        const std::string partial = base + "/FWBOOKB02-main.temp_content.partial";
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!(fs::exists(partial) && fs::file_size(partial) > 0) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(fs::exists(partial) && fs::file_size(partial) > 0) << "book B is not being written" << LogEnd();
    }

    // The files of book A and the neighbours below `base`: book B's aside.
    std::map<std::string, std::string> FilesButB(const std::string& base) {
        std::map<std::string, std::string> files = FilesButMetadata(base);
        for (auto it = files.begin(); it != files.end();) {
            it = it->first.find("FWBOOKB02") != std::string::npos ? files.erase(it) : std::next(it);
        }
        return files;
    }

    void Run(const AwayCase& c);
};

// An update of book A in a folder below the documents, killed half placed
// (every file new, the manifest refused, before the first put-back). Its
// base path is then away at the next start: that start keeps the record,
// says so once, and touches nothing, neither where the path is nor in the
// folder that is away. Brought back, the next start (or the first download
// into it) settles it: the earlier copy byte for byte, no name of the
// service's own below it, no record left. And an earlier run's marks, whose
// record is gone, never undo a later finished download of the book: with
// book A downloaded whole, another download in that base path killed, the
// start after it leaves book A whole.
TEST_P(FetchwellAwayTest, ABasePathAwayAtAStartIsSettledOnceItIsBack) {
    const AwayCase& c = GetParam();
    if (c.away != Away::StoreAway) {
        Run(c);
        return;
    }
    PAGORA_SKIP_UNLESS_ROOT("a mount namespace of the row's own needs root");
    // On a thread of its own, in a mount namespace of its own, which the
    // service started from it shares.
    std::thread thread([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ADD_FAILURE() << "no private mount namespace: " << std::strerror(errno);
            return;
        }
        Run(c);
    });
    thread.join();
}

void FetchwellAwayTest::Run(const AwayCase& c) {
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::string store = dir_.file("store");
    const auto bind = [&] {
        fs::create_directories(store);
        fs::create_directories(documents);
        ASSERT_EQ(mount(store.c_str(), documents.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    };
    if (c.away == Away::StoreAway) {
        ASSERT_NO_FATAL_FAILURE(bind());
        // The service's start after the bind sees the store.
        ASSERT_NO_FATAL_FAILURE(Restart());
    }
    std::string why;
    const std::string base = BasePath(Place::SubFolder, why);
    // Beside the documents, on their file system: a rename crosses no
    // mount, wherever the device root lies.
    const std::string away = fs::path(base).parent_path().parent_path() / "Sub.away";
    const std::string halfDone = KilledBeforeTheFirstPutBack(base, BookFile::Same);
    ASSERT_FALSE(HasFailure());
    const std::map<std::string, std::string> killed = Files(base);
    ASSERT_EQ(CountNamesWith(killed, ".placing-"), 1u) << ::testing::PrintToString(killed);
    ASSERT_EQ(InFlightRecords().size(), 1u);

    if (c.away == Away::StaleMarks) {
        fs::remove_all(fetchwell::InFlightRecord::Folder());
        ASSERT_NO_FATAL_FAILURE(Restart());
        ASSERT_EQ(Files(base), killed) << "swept without a record";
        // Book A downloaded whole; then book B's download in the same base
        // path, killed.
        ASSERT_NO_FATAL_FAILURE(DownloadA("todo-whole", base));
        // The book as reported whole; an earlier run's names beside it are
        // no part of it.
        std::map<std::string, std::string> whole = FilesButMetadata(base);
        for (const std::string& own : OwnNamesUnder(base)) {
            whole.erase(own);
        }
        ASSERT_NO_FATAL_FAILURE(StartHeldDownloadOfB(base));
        fetchwell_->Signal(SIGKILL);
        EXPECT_EQ(fetchwell_->Wait(10s), 128 + SIGKILL);
        server_->releaseHeld();
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(FilesButMetadata(base), whole) << "the book reported whole was undone";
        EXPECT_EQ(OwnNamesUnder(base), std::vector<std::string>()) << "left below " << base;
        EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left";
        return;
    }

    // Away at the next start.
    if (c.away == Away::StoreAway) {
        ASSERT_EQ(umount(documents.c_str()), 0) << std::strerror(errno);
    } else {
        fs::rename(base, away);
        if (c.away == Away::AnotherFolder) {
            fs::create_directories(base);
        }
    }
    const std::string log = dir_.file("fetchwell.log");
    const std::size_t logBefore = fs::exists(log) ? Content(log).size() : 0;
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(InFlightRecords().size(), 1u) << "the record did not wait for its base path";
    // Said once by that start, whatever else it logged.
    std::string said = Content(log);
    said = said.size() >= logBefore ? said.substr(logBefore) : said;
    const std::string kept = "kept the record of " + base;
    const std::size_t first = said.find(kept);
    EXPECT_TRUE(first != std::string::npos && said.find(kept, first + 1) == std::string::npos) << LogEnd();
    EXPECT_EQ(Files(c.away == Away::StoreAway ? store + "/Sub" : away), Files(halfDone))
        << "the folder away was touched";
    if (c.away == Away::AnotherFolder) {
        EXPECT_EQ(Files(base), (std::map<std::string, std::string>{})) << "the folder in its place was touched";
    }

    // Back.
    if (c.away == Away::StoreAway) {
        ASSERT_NO_FATAL_FAILURE(bind());
    } else {
        fs::remove_all(base);
        fs::rename(away, base);
    }
    if (c.backByADownload) {
        ASSERT_EQ(Request({"download", "cdekey=FWBOOKB02", "cdetype=EBOK", "basepath=" + base,
                           "manifestpath=" + Manifest("B")}),
                  "status 0");
        const std::vector<StatusEvent> events = EventsUntil("FWBOOKB02", Finished);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, "contentStatus:8") << LogEnd();
        WaitUntilInactive("FWBOOKB02");
        EXPECT_EQ(FilesButB(base), revision1_) << "not the earlier copy";
    } else {
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(FilesButMetadata(base), revision1_) << "not the earlier copy";
    }
    ExpectNeighboursAsWritten(base);
    EXPECT_EQ(OwnNamesUnder(base), std::vector<std::string>()) << "left below " << base;
    EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left";
    if (c.away == Away::StoreAway) {
        fetchwell_.reset();
        umount(documents.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchwellAwayTest,
                         ::testing::Values(AwayCase{"Absent", Away::Absent, false},
                                           AwayCase{"AnotherFolderThenADownload", Away::AnotherFolder, true},
                                           AwayCase{"StoreAway", Away::StoreAway, false},
                                           AwayCase{"StaleMarks", Away::StaleMarks, false}),
                         [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.name); });

// The start that mends a placement a kill left half done is itself killed
// at each of its file steps, over that same state, and then the service
// starts again: the book is its earlier copy, whole, with nothing beside it.
TEST_F(FetchwellUpdateTest, AKillWhileAStartPutsTheEarlierFilesBackIsMendedByTheNextStart) {
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::string halfDone = KilledBeforeTheFirstPutBack(documents, BookFile::Same);
    ASSERT_FALSE(HasFailure());
    const std::map<std::string, std::string> killed = FilesButMetadata(documents);
    ASSERT_EQ(CountNamesWith(killed, ".kept-"), revision1_.size() - unchanged_.size() - 1)
        << ::testing::PrintToString(killed);
    ASSERT_EQ(CountNamesWith(killed, ".placing-"), 1u) << ::testing::PrintToString(killed);

    // A start's steps, then a kill before each.
    // The same copy for the count as for the kill: the folders list their
    // names in the same order.
    const std::string startLog = dir_.file("start-steps.log");
    PutInPlace(halfDone, documents);
    ASSERT_NO_FATAL_FAILURE(Restart(Shim(documents, 0, false, startLog)));
    EXPECT_EQ(FilesButMetadata(documents), revision1_);
    const std::size_t count = fetchwelltest::Split(Content(startLog), '\n').size();
    ASSERT_GE(count, 3u) << Content(startLog);
    for (std::size_t step = 1; step <= count; ++step) {
        SCOPED_TRACE("the start killed before its step " + std::to_string(step) + ": " + LineOf(Content(startLog), step));
        PutInPlace(halfDone, documents);
        ChildProcess::Options options;
        options.stderrFile = dir_.file("fetchwell.log");
        options.environment = Shim(documents, static_cast<long>(step), false, dir_.file("kill-steps.log"));
        fetchwell_ = std::make_unique<ChildProcess>(std::vector<std::string>{FETCHWELL}, options);
        ASSERT_EQ(fetchwell_->Wait(20s), 128 + SIGKILL) << LogEnd();
        ASSERT_NO_FATAL_FAILURE(Restart());
        ExpectNeighboursAsWritten(documents);
        EXPECT_EQ(FilesButMetadata(documents), revision1_);
        if (HasFailure()) {
            break;
        }
    }
}

// The asset `id` of book A made Required, so that it is placed in the run
// that places the book file, before it: the image an update brings, or the
// annotations of a first download.
std::string WithRequired(const std::string& manifest, const std::string& id) {
    return fetchwelltest::WithRequirement(manifest, id, "Required");
}

// What a cancel undoes, and how.
struct CancelCase {
    const char* name;
    bool firstDownload;  // a first download, not an update of the book in place
    // The undo's first removal of the book's voucher is refused, as a
    // passing fault would refuse it: the undo meets the file again as it
    // empties the folder it made, beside the record that must outlast it.
    // (Otherwise every file made is gone before its folder is emptied, and
    // only records are left there.)
    bool voucherRefused;
    // The folders list their names in the reverse of the file system's
    // order, which is a matter of luck: one of the two orders lists the
    // voucher's record before the file.
    bool reversed;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class FetchwellCancelKillTest : public FetchwellUpdateTest, public ::testing::WithParamInterface<CancelCase> {};

// A cancel of an update that changes the book's format and brings a new
// image, or of a first download, once it has placed every file but its
// attachable (held by the server): the cancel undoes it under its mark
// until its last step, and leaves no record of the download. Killed before
// each of its file steps, then started again: the book is its earlier copy
// whole (after a first download, nothing of it, folders included), with
// nothing beside it and no record left.
TEST_P(FetchwellCancelKillTest, AKillWhileACancelUndoesADownloadLeavesTheEarlierCopyWhole) {
    const CancelCase& c = GetParam();
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::string manifest = ReplaceAll(
        c.firstDownload ? WithRequired(PrepareFirstDownload(documents), "FWBOOKA01-notes")
                        : WithRequired(PrepareUpdate(documents, BookFile::Renamed, true, true), "FWBOOKA01-cover"),
        "/A/map.png\"", "/hold/A/map.png\"");
    ASSERT_FALSE(HasFailure());
    const std::string killFile = dir_.file("kill-at");
    const std::string log = dir_.file("cancel-steps.log");
    const auto untilPlaced = [&] {
        if (c.firstDownload) {
            WaitUntilTheBookFileIsPlaced(log, documents);
            return;
        }
        EXPECT_TRUE(WaitUntilPlacedAllBut(documents, "attachables/"))
            << ::testing::PrintToString(FilesButMetadata(documents));
    };
    std::vector<std::string> settings;
    if (c.voucherRefused) {
        settings.push_back("FILEOPS_REFUSE_UNLINK_ONCE=" + documents + "/" + kBookFolder + "/assets/voucher");
    }
    if (c.reversed) {
        settings.push_back("FILEOPS_REVERSE_READDIR=1");
    }
    // Up to the cancel; the number of file steps before it.
    const auto updateThenCancel = [&](long killAfter) -> std::size_t {
        return DownloadThenCancel(earlier_, documents, manifest, log, killFile, killAfter, untilPlaced, {}, settings);
    };

    // Through once: the cancel's steps, and what it leaves.
    const std::size_t before = updateThenCancel(0);
    ASSERT_FALSE(HasFailure());
    const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().status, "contentStatus:9");
    WaitUntilInactive("FWBOOKA01");
    ASSERT_EQ(FilesButMetadata(documents), revision1_);
    ASSERT_EQ(fs::exists(documents + "/" + kMetadata), !c.firstDownload);
    EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the cancel";
    if (c.voucherRefused) {
        ASSERT_NE(Content(dir_.file("fetchwell.log")).find("ERROR DELETING FROM FILE SYSTEM"), std::string::npos)
            << "the undo's removal of the voucher was not refused: " << LogEnd();
    }
    const std::vector<std::string> steps = fetchwelltest::Split(Content(log), '\n');
    // A step at least for each file put back, or for the first download's
    // book file removed.
    const std::size_t undone = c.firstDownload ? 1 : revision1_.size() - unchanged_.size();
    ASSERT_GE(steps.size(), before + undone) << Content(log);
    const std::size_t count = steps.size() - before;

    for (std::size_t step = 1; step <= count; ++step) {
        SCOPED_TRACE("the cancel killed before its step " + std::to_string(step) + ": " + steps[before + step - 1]);
        updateThenCancel(static_cast<long>(step));
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(fetchwell_->Wait(30s), 128 + SIGKILL) << LogEnd();
        ASSERT_NO_FATAL_FAILURE(Restart());
        ExpectNeighboursAsWritten(documents);
        EXPECT_EQ(FilesButMetadata(documents), revision1_) << "not the earlier copy whole";
        EXPECT_EQ(fs::exists(documents + "/" + kMetadata), !c.firstDownload);
        EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the next start";
        if (HasFailure()) {
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchwellCancelKillTest,
                         ::testing::Values(CancelCase{"Update", false, false, false},
                                           CancelCase{"FirstDownload", true, false, false},
                                           CancelCase{"FirstDownloadARemovalRefused", true, true, false},
                                           CancelCase{"FirstDownloadARemovalRefusedListedReversed", true, true, true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// The end of an update, without a kill, over {the book's format changes,
// or not} x {the update brings a new image beside the book file, or not}
// x {it ends 8, 53 (its manifest cannot be placed), or is cancelled}, the
// book file placed before or after the image. Revision 1 has an image
// beside its book file, as an earlier revision brought it. An 8 leaves
// revision 2 with one book file (under its new name where the format
// changed) and the image new where the update brought one, the earlier
// one where not; a 53 and a cancel leave revision 1 whole, at once and
// after a start. No record of the download is left after any of them.
struct EndCase {
    const char* name;
    bool formatChange;
    bool newImage;
    bool bookFirst;  // the book file placed before the image, which the
                     // server holds until then; else the image is Required
                     // and placed in the run that places the book file, first
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class FetchwellUpdateEndTest : public FetchwellUpdateTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(FetchwellUpdateEndTest, AnUpdateEndsInOneWholeRevision) {
    const EndCase& c = GetParam();
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::string base =
        PrepareUpdate(documents, c.formatChange ? BookFile::Renamed : BookFile::Same, c.newImage, true);
    ASSERT_FALSE(HasFailure());
    const std::string newImage = fetchwelltest::Md5(Rotated(Content(kFixtures + "/content/A/map.png"), 2));
    const auto bookPlaced = [&](const std::map<std::string, std::string>& files) {
        return c.formatChange ? files.count(kPdfBookFile) != 0
                              : files.count(kBookFile) != 0 && files.at(kBookFile) != revision1_.at(kBookFile);
    };
    const auto imagePlaced = [&](const std::map<std::string, std::string>& files) {
        return !c.newImage || c.bookFirst || files.at(kImage) == newImage;
    };
    const auto waitUntilPlaced = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::map<std::string, std::string> files = FilesButMetadata(documents);
        while (!(bookPlaced(files) && imagePlaced(files)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            files = FilesButMetadata(documents);
        }
        EXPECT_TRUE(bookPlaced(files) && imagePlaced(files))
            << "the new book file was not placed: " << ::testing::PrintToString(files);
    };

    enum class End { Succeeds, Fails, Cancelled };
    const std::pair<End, const char*> ends[] = {
        {End::Succeeds, "contentStatus:8"}, {End::Fails, "contentStatus:53"}, {End::Cancelled, "contentStatus:9"}};
    for (const auto& [end, status] : ends) {
        SCOPED_TRACE(status);
        PutInPlace(earlier_, documents);
        ASSERT_NO_FATAL_FAILURE(Restart(
            end == End::Fails ? Shim(documents, 0, false, dir_.file("steps.log"), {"FILEOPS_REFUSE_PLACING=.mf"})
                              : std::vector<std::string>()));
        server_->holdAgain();
        // What the server holds: the image until the book file is in place,
        // or, for a cancel, the attachable, so that the update still runs.
        const bool imageHeld = c.newImage && c.bookFirst;
        std::string manifest = c.newImage && !c.bookFirst ? WithRequired(base, "FWBOOKA01-cover") : base;
        if (imageHeld) {
            manifest = ReplaceAll(manifest, "/A/cover.png\"", "/hold/A/cover.png\"");
        } else if (end == End::Cancelled) {
            manifest = ReplaceAll(manifest, "/A/map.png\"", "/hold/A/map.png\"");
        }
        ASSERT_EQ(RequestUpdate(documents, manifest), "status 0");
        if (imageHeld || end == End::Cancelled) {
            waitUntilPlaced();
        }
        if (end == End::Cancelled) {
            // Answered once the cancel has undone the update.
            EXPECT_EQ(Request({"cancel", "cdekey=FWBOOKA01", "cdetype=EBOK"}), "status 0");
            EXPECT_EQ(FilesButMetadata(documents), revision1_) << "after the cancel's answer";
            EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the cancel's answer";
        }
        server_->releaseHeld();
        const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, status) << LogEnd();
        WaitUntilInactive("FWBOOKA01");

        const std::map<std::string, std::string> after = FilesButMetadata(documents);
        ExpectNeighboursAsWritten(documents);
        EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left once the update has ended";
        if (end == End::Succeeds) {
            EXPECT_EQ(after.count(kBookFile), c.formatChange ? 0u : 1u) << "the earlier book file is left";
            EXPECT_EQ(after.count(kPdfBookFile), c.formatChange ? 1u : 0u);
            EXPECT_EQ(after.size(), revision1_.size()) << ::testing::PrintToString(after);
            for (const auto& [name, md5] : after) {
                const auto earlier = revision1_.find(name == kPdfBookFile ? kBookFile : name);
                const bool changed = earlier == revision1_.end() || earlier->second != md5;
                EXPECT_EQ(changed, unchanged_.count(name) == 0) << name << (changed ? " is new" : " is not new");
            }
            if (c.newImage) {
                EXPECT_EQ(after.at(kImage), newImage);
            }
        } else {
            EXPECT_EQ(after, revision1_) << "not the earlier copy whole";
        }
        EXPECT_TRUE(fs::exists(documents + "/" + kMetadata));
        // A start finds nothing to change.
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(FilesButMetadata(documents), after) << "a start changed the book";
        if (HasFailure()) {
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchwellUpdateEndTest,
                         ::testing::Values(EndCase{"SameFormat", false, false, true},
                                           EndCase{"FormatChange", true, false, true},
                                           EndCase{"SameFormatImageAfterTheBook", false, true, true},
                                           EndCase{"SameFormatImageBeforeTheBook", false, true, false},
                                           EndCase{"FormatChangeImageAfterTheBook", true, true, true},
                                           EndCase{"FormatChangeImageBeforeTheBook", true, true, false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A first download of a book killed once it can be opened, while its
// attachable is still arriving (held by the server): each file it placed
// (its manifest first) stood where nothing stood and was placed under the
// download's mark, so the next start removes it, and nothing of the book is
// left.
TEST_F(FetchwellUpdateTest, AFirstDownloadKilledOnceItsFilesArePlacedLeavesNothingAfterTheNextStart) {
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::map<std::string, std::string> neighbours = NeighboursAlone(documents);
    ASSERT_NO_FATAL_FAILURE(Restart());
    server_->holdAgain();
    ASSERT_EQ(RequestUpdate(documents, ReplaceAll(Content(Manifest("A")), "/A/map.png\"", "/hold/A/map.png\"")),
              "status 0");
    // The book file goes last of the files in hand.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(documents + "/" + kBookFile) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(documents + "/" + kBookFile)) << "the book file was not placed: " << LogEnd();
    ASSERT_TRUE(fs::exists(documents + "/" + kManifest));
    fetchwell_->Signal(SIGKILL);
    ASSERT_EQ(fetchwell_->Wait(20s), 128 + SIGKILL);
    server_->releaseHeld();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ExpectNeighboursAsWritten(documents);
    EXPECT_EQ(Files(documents), neighbours) << "a file of the first download is left";
}

// What a start finds of an unfinished placement.
struct FlushCase {
    const char* name;
    // The book's folder, empty, that a first download made: all the start
    // removes of it. Else the files an update replaced, the book file under
    // its new name among them, which the start puts back.
    bool folderOnly;
};

void PrintTo(const FlushCase& c, std::ostream* out) { *out << c.name; }

class FetchwellStartFlushTest : public FetchwellUpdateTest, public ::testing::WithParamInterface<FlushCase> {};

// A start that puts back what an unfinished placement replaced, or removes
// a folder it made, flushes the folder before it removes the records that
// called for it; killed at that flush, the next start still finds the book
// its earlier copy whole (nothing of it, folders included, after a first
// download).
TEST_P(FetchwellStartFlushTest, AKillAtTheStartsFlushBeforeItRemovesTheRecordsIsMendedByTheNextStart) {
    const FlushCase& c = GetParam();
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::string halfDone = c.folderOnly ? KilledOnceTheBooksFolderIsMade(documents)
                                              : KilledBeforeTheFirstPutBack(documents, BookFile::Renamed);
    ASSERT_FALSE(HasFailure());
    // The book file's new name is recorded, or the folder, made and empty.
    const std::string recorded = c.folderOnly ? kBookFolder : kPdfBookFile;
    ASSERT_EQ(CountNamesWith(FilesButMetadata(documents), "." + recorded + ".new-"), 1u)
        << ::testing::PrintToString(FilesButMetadata(documents));
    if (c.folderOnly) {
        ASSERT_EQ(CountNamesWith(Files(documents), kBookFolder + std::string("/")), 1u)
            << ::testing::PrintToString(Files(documents));
    }

    // The same copy for the count as for the kill: the folders list their
    // names in the same order.
    const std::string startLog = dir_.file("start-steps.log");
    PutInPlace(halfDone, documents);
    ASSERT_NO_FATAL_FAILURE(Restart(Shim(documents, 0, false, startLog)));
    EXPECT_EQ(FilesButMetadata(documents), revision1_);
    const std::vector<std::string> steps = fetchwelltest::Split(Content(startLog), '\n');
    const std::string record = documents + "/." + recorded + ".new-";
    std::size_t flush = 0;
    for (std::size_t step = 1; step <= steps.size(); ++step) {
        const std::string& line = steps[step - 1];
        if (line == std::to_string(step) + " fsync " + documents) {
            flush = step;
        } else if (line.find(" unlink " + record) != std::string::npos) {
            break;
        }
    }
    ASSERT_GT(flush, 0u) << "no flush of " << documents << " before the record goes:\n" << Content(startLog);

    PutInPlace(halfDone, documents);
    ChildProcess::Options options;
    options.stderrFile = dir_.file("fetchwell.log");
    const std::string killLog = dir_.file("flush-kill-steps.log");
    options.environment = Shim(documents, static_cast<long>(flush), false, killLog);
    fetchwell_ = std::make_unique<ChildProcess>(std::vector<std::string>{FETCHWELL}, options);
    ASSERT_EQ(fetchwell_->Wait(20s), 128 + SIGKILL) << LogEnd();
    const std::vector<std::string> killed = fetchwelltest::Split(Content(killLog), '\n');
    ASSERT_FALSE(killed.empty());
    ASSERT_EQ(killed.back(), steps[flush - 1]) << "killed elsewhere than at the flush";
    ASSERT_NO_FATAL_FAILURE(Restart());
    ExpectNeighboursAsWritten(documents);
    EXPECT_EQ(FilesButMetadata(documents), revision1_);
    EXPECT_EQ(fs::exists(documents + "/" + kMetadata), !c.folderOnly);
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchwellStartFlushTest,
                         ::testing::Values(FlushCase{"FilesPutBack", false}, FlushCase{"AFolderRemovedOnly", true}),
                         [](const ::testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

// A cancel of a first download once its files are placed flushes the
// documents folder, where it removed the book file, before its mark goes:
// killed at that flush, the next start finds the mark and leaves nothing of
// the book.
TEST_F(FetchwellUpdateTest, AKillAtTheUndosFlushBeforeItClearsTheMarkIsMendedByTheNextStart) {
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::map<std::string, std::string> neighbours = NeighboursAlone(documents);
    const std::string neighboursOnly = dir_.file("neighbours");
    fs::copy(documents, neighboursOnly, fs::copy_options::recursive);
    const std::string manifest = ReplaceAll(Content(Manifest("A")), "/A/map.png\"", "/hold/A/map.png\"");
    const std::string killFile = dir_.file("kill-at");
    const std::string log = dir_.file("undo-steps.log");
    // Up to the cancel; the number of file steps before it.
    const auto downloadThenCancel = [&](const std::vector<std::string>& killOn) -> std::size_t {
        return DownloadThenCancel(
            neighboursOnly, documents, manifest, log, killFile, 0,
            [&] { WaitUntilTheBookFileIsPlaced(log, documents); }, killOn);
    };

    const std::size_t before = downloadThenCancel({});
    ASSERT_FALSE(HasFailure());
    const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().status, "contentStatus:9");
    WaitUntilInactive("FWBOOKA01");
    ASSERT_EQ(Files(documents), neighbours);
    EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the cancel";
    // The flush between the removal of the book file and that of the mark.
    const std::vector<std::string> steps = fetchwelltest::Split(Content(log), '\n');
    bool bookFileRemoved = false;
    std::size_t flush = 0;
    for (std::size_t step = before + 1; step <= steps.size(); ++step) {
        const std::string& line = steps[step - 1];
        if (line == std::to_string(step) + " unlink " + documents + "/" + kBookFile) {
            bookFileRemoved = true;
        } else if (bookFileRemoved && line == std::to_string(step) + " fsync " + documents) {
            flush = step;
        } else if (line.find(" unlink " + documents + "/.FWBOOKA01.placing-") != std::string::npos) {
            break;
        }
    }
    ASSERT_TRUE(bookFileRemoved) << Content(log);
    ASSERT_GT(flush, 0u) << "no flush of " << documents << " before the mark goes:\n" << Content(log);

    // Aimed by what precedes it: the held transfer beside the cancel moves
    // the flush's number from one run to the next.
    downloadThenCancel({"FILEOPS_KILL_ON_AFTER=unlink:" + documents + "/" + kBookFile,
                        "FILEOPS_KILL_ON=fsync:" + documents});
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(fetchwell_->Wait(30s), 128 + SIGKILL) << LogEnd();
    const std::vector<std::string> killed = fetchwelltest::Split(Content(log), '\n');
    ASSERT_FALSE(killed.empty());
    ASSERT_NE(killed.back().find(" fsync " + documents), std::string::npos) << "killed elsewhere than at the flush";
    ASSERT_NO_FATAL_FAILURE(Restart());
    ExpectNeighboursAsWritten(documents);
    EXPECT_EQ(Files(documents), neighbours) << "a file or folder of the first download is left";
    EXPECT_EQ(InFlightRecords(), std::vector<std::string>()) << "records left after the next start";
}

// Documents on a file system of their own that refuses hard links, with
// room for the book in place and the new one beside it, no more: an update
// of a book file larger than that margin keeps the earlier files by
// renaming them, ends 8 and leaves the new book, and room for nothing else.
TEST_F(FetchwellUpdateTest, WithoutLinksAnUpdateNeedsRoomForTheOldAndNewBookOnly) {
    PAGORA_SKIP_UNLESS_ROOT("a file system of its own for the documents needs root");
    const std::string documents = dir_.file("documents");
    fs::create_directories(documents);
    ASSERT_NO_FATAL_FAILURE(Restart(Shim(documents, 0, true, dir_.file("steps.log")),
                                    {"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                     "mount -t tmpfs -o size=64m fetchwell-documents \"$1\" && exec \"$2\"", "sh",
                                     documents}));
    const std::string pid = std::to_string(fetchwell_->pid());
    // The documents as fetchwell sees them.
    const std::string seen = "/proc/" + pid + "/root" + documents;
    struct statfs info {};
    ASSERT_EQ(statfs(seen.c_str(), &info), 0);
    ASSERT_EQ(info.f_type, static_cast<decltype(info.f_type)>(TMPFS_MAGIC)) << seen;

    // A book file of 4 MiB, in place, then all of the book new.
    constexpr std::size_t kBook = 4 << 20;
    std::string book(kBook, '\0');
    for (std::size_t i = 0; i < book.size(); ++i) {
        book[i] = static_cast<char>((i * 7919) >> 5);
    }
    const std::string sized = "\"size\": " + std::to_string(kBook);
    const auto manifest = [&] { return ReplaceAll(Content(Manifest("A")), "\"size\": 48000", sized); };
    Serve("A/book.zvx", book);
    ASSERT_EQ(RequestA(documents, "todo-room-1", [&] {
                  const std::string path = dir_.file("room-1.mf");
                  Write(path, manifest());
                  return path;
              }()),
              "status 0");
    std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().status, "contentStatus:8");
    ExpectTodoReport("todo-room-1", "success", 1);
    WaitUntilInactive("FWBOOKA01");

    std::map<std::string, std::string> served;
    std::size_t newBytes = 0;
    for (const std::string name : kServedA) {
        const std::string data = Rotated(Content(content_ + "/" + name), 1);
        Serve(name, data);
        served[name] = fetchwelltest::Md5(data);
        // Each file takes whole pages.
        newBytes += (data.size() + 4095) / 4096 * 4096;
    }
    // Room for what is there, the new files and the manifest's and
    // metadata's copies, well short of a second copy of the book file.
    ASSERT_EQ(statfs(seen.c_str(), &info), 0);
    const std::size_t used = (info.f_blocks - info.f_bfree) * info.f_bsize;
    const std::size_t room = used + newBytes + (256 << 10);
    ChildProcess remount({"/usr/bin/nsenter", "-t", pid, "-m", "--", "/usr/bin/mount", "-o",
                          "remount,size=" + std::to_string(room), documents});
    ASSERT_EQ(remount.Wait(), 0);

    ASSERT_EQ(RequestA(documents, "todo-room-2", [&] {
                  const std::string path = dir_.file("room-2.mf");
                  Write(path, manifest());
                  return path;
              }()),
              "status 0");
    events = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, "contentStatus:8") << LogEnd();
    ExpectTodoReport("todo-room-2", "success", 1);
    WaitUntilInactive("FWBOOKA01");
    std::map<std::string, std::string> placed;
    // Named below `seen` as they are: a canonical path would leave the
    // process's own view of the files.
    for (const auto& entry : fs::recursive_directory_iterator(seen)) {
        const std::string name = entry.path().string().substr(seen.size() + 1);
        if (!entry.is_directory() && name != kMetadata) {
            placed[name] = fetchwelltest::Md5(Content(entry.path().string()));
        }
    }
    EXPECT_EQ(placed.at("Harbour Lights_FWBOOKA01.zvx"), served.at("A/book.zvx"));
    EXPECT_EQ(placed.at("Harbour Lights_FWBOOKA01.sdr/assets/voucher"), served.at("A/voucher.bin"));
    EXPECT_EQ(placed.at("Harbour Lights_FWBOOKA01.sdr/assets/metadata.zvx"), served.at("A/metadata.json"));
    EXPECT_EQ(placed.size(), 6u) << ::testing::PrintToString(placed);
    EXPECT_EQ(Content(dir_.file("steps.log")).find(" link "), std::string::npos) << "a link was made";
}

}  // namespace
