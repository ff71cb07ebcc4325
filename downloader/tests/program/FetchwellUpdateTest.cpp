// An update of a book already in place, whole or not at all: killed at any
// file step of its placement and of its put-back, then started again, and
// on documents that refuse hard links (a FAT card) with room for the old and
// the new book only. fetchwell as the device starts it, against the fixture
// books; a preloaded library kills it, or refuses links, at its file steps.
#include "FetchwellDownloadFixture.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fetchwell/LeftoverSweep.h"

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::Content;
using fetchwelltest::kFixtures;
using fetchwelltest::StatusEvent;
using fetchwelltest::Write;
using namespace std::chrono_literals;

const char* const kServedA[] = {"A/book.zvx", "A/voucher.bin", "A/metadata.json", "A/notes.txt", "A/map.png"};
const char* const kMetadata = "Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta";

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
        const std::string started = std::string("event\t") + fetchwelltest::kService + "\tdownload_manager_started";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string line;
        while (line != started && std::chrono::steady_clock::now() < deadline) {
            line = watch_->ReadLine(20s);
        }
        ASSERT_EQ(line, started) << LogEnd();
    }

    // The preloaded library's settings for the file steps below `documents`.
    static std::vector<std::string> Shim(const std::string& documents, long killAt, bool refuseLinks,
                                         const std::string& log) {
        std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
        // The library comes before the sanitizer's runtime.
        asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        return {std::string("LD_PRELOAD=") + FILEOPS_SHIM,
                "ASAN_OPTIONS=" + asan,
                "FILEOPS_UNDER=" + documents,
                "FILEOPS_KILL_AT=" + std::to_string(killAt),
                std::string("FILEOPS_REFUSE_LINKS=") + (refuseLinks ? "1" : "0"),
                "FILEOPS_LOG=" + log};
    }

    std::string RequestUpdate(const std::string& documents, const std::string& manifestText) {
        const std::string manifest = dir_.file("update-" + std::to_string(++updates_) + ".mf");
        Write(manifest, manifestText);
        return Request({"download", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + documents,
                        "manifestpath=" + manifest});
    }

    // Book A placed in `documents` and kept aside as it is (revision 1),
    // then every asset of it new on the server; the update's manifest text.
    // With `fails`, the book file comes with a media type the device knows
    // no extension for: it cannot be named, after every other file is
    // placed.
    std::string PrepareUpdate(const std::string& documents, bool fails) {
        fs::remove_all(documents);
        fs::create_directories(documents);
        DownloadA("todo-revision-1", documents);
        revision1_ = FilesButMetadata(documents);
        EXPECT_EQ(revision1_.count("Harbour Lights_FWBOOKA01.zvx"), 1u);
        earlier_ = dir_.file("revision-1");
        fs::copy(documents, earlier_, fs::copy_options::recursive);
        std::string manifest =
            ReplaceAll(Content(Manifest("A")), "\"revision\": \"1\"", "\"revision\": \"2\"");
        for (const std::string served : kServedA) {
            const std::string data = Rotated(Content(kFixtures + "/content/" + served), 1);
            Serve(served, data);
            if (fails && served == "A/book.zvx") {
                Serve(served + ".unknown", data);
                manifest = ReplaceAll(manifest, "/" + served + "\"", "/" + served + ".unknown\"");
            }
        }
        return manifest;
    }

    // Stops fetchwell and puts `copy` in place of the documents.
    void PutInPlace(const std::string& copy, const std::string& documents) {
        fetchwell_.reset();
        fs::remove_all(documents);
        fs::copy(copy, documents, fs::copy_options::recursive);
    }

    int updates_ = 0;
    std::map<std::string, std::string> revision1_;
    std::string earlier_;
};

struct SweepCase {
    const char* name;
    bool fails;        // the book file cannot be placed: the update ends 53
    bool refuseLinks;  // the documents refuse hard links, as a FAT card does
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class FetchwellUpdateKillTest : public FetchwellUpdateTest, public ::testing::WithParamInterface<SweepCase> {};

// Book A in place, then every asset of it new on the server. The update runs
// once through to count its file steps (every rename, link and unlink below
// the documents), then once per step from the first file kept on (the
// placement's, the put-back's and the clean-up's), killed just before that
// step, over the same earlier copy; then the service starts again. Whatever
// the step, the book is then all of one revision: the earlier copy, or the new one where
// the update ends 8, byte for byte, with nothing beside it (no download,
// kept file, mark or copy). Where the book file cannot be placed the update
// ends 53, and the steps after that status went out, between it and the
// put-back, are among those swept.
TEST_P(FetchwellUpdateKillTest, AKillAtAnyFileStepLeavesTheBookOfOneRevision) {
    const SweepCase& c = GetParam();
    // The documents folder: the one the sweep at start looks after.
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::string manifest = PrepareUpdate(documents, c.fails);
    ASSERT_FALSE(HasFailure());
    const std::map<std::string, std::string> revision1 = revision1_;
    const auto restoreEarlier = [&] { PutInPlace(earlier_, documents); };
    const std::string expectedEnd = c.fails ? "contentStatus:53" : "contentStatus:8";

    // Through once: its steps, and the book it leaves.
    restoreEarlier();
    const std::string countLog = dir_.file("steps.log");
    ASSERT_NO_FATAL_FAILURE(Restart(Shim(documents, 0, c.refuseLinks, countLog)));
    ASSERT_EQ(RequestUpdate(documents, manifest), "status 0");
    const std::vector<StatusEvent> through = EventsUntil("FWBOOKA01", Finished);
    ASSERT_FALSE(through.empty());
    ASSERT_EQ(through.back().status, expectedEnd);
    WaitUntilInactive("FWBOOKA01");
    const std::map<std::string, std::string> revision2 = FilesButMetadata(documents);
    if (c.fails) {
        ASSERT_EQ(revision2, revision1);
    } else {
        ASSERT_EQ(revision2.size(), revision1.size());
        for (const auto& [name, md5] : revision2) {
            ASSERT_NE(revision1.at(name), md5) << name << " is not new";
        }
    }
    const std::string steps = Content(countLog);
    const std::vector<std::string> lines = fetchwelltest::Split(steps, '\n');
    const std::size_t count = lines.size();
    // The placement begins with the first file kept; before it, only the
    // downloads' own files change.
    std::size_t first = 1;
    while (first <= count && lines[first - 1].find(".kept-") == std::string::npos) {
        ++first;
    }
    ASSERT_LE(first + 10, count) << "no placement of the new files: " << steps;

    std::size_t killed = 0;
    std::size_t afterTheEnd = 0;  // killed once the final status went out
    std::size_t newBooks = 0;
    for (std::size_t step = first; step <= count; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step) + " of the first run: " + LineOf(steps, step));
        restoreEarlier();
        ASSERT_NO_FATAL_FAILURE(
            Restart(Shim(documents, static_cast<long>(step), c.refuseLinks, dir_.file("kill-steps.log"))));
        ASSERT_EQ(RequestUpdate(documents, manifest), "status 0");
        // Until the kill, or the update's end when the steps fell otherwise
        // this time.
        bool ended = false;
        bool wasKilled = false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!wasKilled && !ended && std::chrono::steady_clock::now() < deadline) {
            const std::string line = watch_->ReadLine(20ms);
            const std::vector<std::string> params = fetchwelltest::EventParams(line);
            if (params.size() == 9 && params[0] == "FWBOOKA01" && params[7] == "1") {
                ended = true;
                EXPECT_EQ("contentStatus:" + fetchwelltest::Item(params[2], "contentStatus"), expectedEnd);
            }
            const int status = fetchwell_->Wait(0ms);
            if (status != -1) {
                EXPECT_EQ(status, 128 + SIGKILL);
                wasKilled = true;
            }
        }
        ASSERT_TRUE(wasKilled || ended) << LogEnd();
        if (!wasKilled) {
            // The steps after the final status: its clean-up.
            const int status = fetchwell_->Wait(2s);
            EXPECT_TRUE(status == -1 || status == 128 + SIGKILL) << status;
            wasKilled = status != -1;
        }
        if (wasKilled) {
            // What it broadcast before it died.
            for (std::string line = watch_->ReadLine(300ms); line != "<timeout>" && !ended;
                 line = watch_->ReadLine(300ms)) {
                const std::vector<std::string> params = fetchwelltest::EventParams(line);
                ended = params.size() == 9 && params[0] == "FWBOOKA01" && params[7] == "1";
            }
            ++killed;
            afterTheEnd += ended;
        } else {
            WaitUntilInactive("FWBOOKA01");
        }

        ASSERT_NO_FATAL_FAILURE(Restart());
        const std::map<std::string, std::string> after = FilesButMetadata(documents);
        if (after == revision2 && after != revision1) {
            ++newBooks;
        } else {
            EXPECT_EQ(after, revision1) << "neither the earlier copy nor the new one";
        }
        EXPECT_TRUE(fs::exists(documents + "/" + kMetadata));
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
    if (c.fails) {
        EXPECT_GT(afterTheEnd, 0u) << "no kill came between the final status and the put-back";
    } else {
        EXPECT_GT(newBooks, 0u) << "no kill came late enough to leave the new book";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchwellUpdateKillTest,
                         ::testing::Values(SweepCase{"Succeeds", false, false},
                                           SweepCase{"SucceedsWithoutLinks", false, true},
                                           SweepCase{"Fails", true, false},
                                           SweepCase{"FailsWithoutLinks", true, true}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// The start that mends a placement a kill left half done is itself killed
// at each of its file steps, over that same state, and then the service
// starts again: the book is its earlier copy, whole, with nothing beside it.
TEST_F(FetchwellUpdateTest, AKillWhileAStartPutsTheEarlierFilesBackIsMendedByTheNextStart) {
    const std::string documents = fetchwell::LeftoverSweep::DocumentsFolder();
    const std::string manifest = PrepareUpdate(documents, true);
    ASSERT_FALSE(HasFailure());

    // Through once, to find its first put-back; then killed just before it,
    // every file but the book file new.
    PutInPlace(earlier_, documents);
    ASSERT_NO_FATAL_FAILURE(Restart(Shim(documents, 0, false, dir_.file("steps.log"))));
    ASSERT_EQ(RequestUpdate(documents, manifest), "status 0");
    ASSERT_EQ(EventsUntil("FWBOOKA01", Finished).back().status, "contentStatus:53");
    WaitUntilInactive("FWBOOKA01");
    const std::vector<std::string> steps = fetchwelltest::Split(Content(dir_.file("steps.log")), '\n');
    const auto putBack = std::find_if(steps.begin(), steps.end(), [](const std::string& line) {
        return line.find(" rename ") != std::string::npos && line.find(".kept-") < line.rfind(' ');
    });
    ASSERT_NE(putBack, steps.end()) << "no put-back";
    PutInPlace(earlier_, documents);
    ASSERT_NO_FATAL_FAILURE(
        Restart(Shim(documents, putBack - steps.begin() + 1, false, dir_.file("kill-steps.log"))));
    ASSERT_EQ(RequestUpdate(documents, manifest), "status 0");
    ASSERT_EQ(fetchwell_->Wait(30s), 128 + SIGKILL) << LogEnd();
    const std::string halfDone = dir_.file("half-done");
    fs::copy(documents, halfDone, fs::copy_options::recursive);
    const std::map<std::string, std::string> killed = FilesButMetadata(documents);
    ASSERT_GE(std::count_if(killed.begin(), killed.end(),
                            [](const auto& file) { return file.first.find(".kept-") != std::string::npos; }),
              2) << ::testing::PrintToString(killed);

    // A start's steps, then a kill before each.
    const std::string startLog = dir_.file("start-steps.log");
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
        EXPECT_EQ(FilesButMetadata(documents), revision1_);
        if (HasFailure()) {
            break;
        }
    }
}

// Documents on a file system of their own that refuses hard links, with
// room for the book in place and the new one beside it, no more: an update
// of a book file larger than that margin keeps the earlier files by
// renaming them, ends 8 and leaves the new book, and room for nothing else.
TEST_F(FetchwellUpdateTest, WithoutLinksAnUpdateNeedsRoomForTheOldAndNewBookOnly) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a file system of its own for the documents needs root";
    }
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
