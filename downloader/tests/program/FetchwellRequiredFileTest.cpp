// What a book ends as when its files cannot all be put in place: fetchwell
// as the device starts it, against the fixture books.
#include "FetchwellDownloadFixture.h"
#include "RootOnly.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fetchwelltest::ChildProcess;
using fetchwelltest::Content;
using fetchwelltest::Files;
using fetchwelltest::kFixtures;
using fetchwelltest::StatusEvent;
using fetchwelltest::Write;
using namespace std::chrono_literals;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The files under `root`, named below it. Unlike Files(), this never makes
// a path canonical, which would leave a process's own view of the files
// ("/proc/<pid>/root").
std::vector<std::string> Names(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            names.push_back(entry.path().string().substr(root.size() + 1));
        }
    }
    return names;
}

// Each file under `root`, named below it, with the MD5 of its content.
std::map<std::string, std::string> Digests(const std::string& root) {
    std::map<std::string, std::string> digests;
    for (const std::string& name : Names(root)) {
        digests[name] = fetchwelltest::Md5(Content(root + "/" + name));
    }
    return digests;
}

class FetchwellRequiredFileTest : public fetchwelltest::FetchwellDownloadTest {};

// The files of book A the server holds.
const char* const kServedA[] = {"A/book.zvx", "A/voucher.bin", "A/metadata.json", "A/notes.txt", "A/map.png"};

// A book is done only with every Required file in place. Over a copy of book
// A already in place, every asset comes anew at once, and one of them in
// turn with a media type the device knows no extension for, so that its
// file cannot be named. A Required one fails the book: 53, the todo item
// told, and the copy in place as it was, every file of it (the manifest,
// the side files placed before the failing one and the download metadata
// too), with nothing of the download left. Any other one is left out of a
// book that still ends 8: every other file is new, that one stays as it was,
// and nothing else is left beside them.
TEST_F(FetchwellRequiredFileTest, ARequiredFileThatCannotBePlacedFailsTheBookAndKeepsTheCopyInPlace) {
    ASSERT_NO_FATAL_FAILURE(DownloadA("todo-unknown-0"));
    struct Case {
        const char* failing;
        bool required;
    };
    // The Optional ones last: the copy they leave is a new one.
    const Case cases[] = {
        {"A/book.zvx", true},   {"A/voucher.bin", true}, {"A/metadata.json", true},
        {"A/notes.txt", false}, {"A/map.png", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        const std::map<std::string, std::string> before = Files(books_);
        const std::string todoId = "todo-unknown-" + std::to_string(++n);
        std::string manifest = Content(Manifest("A"));
        for (const std::string served : kServedA) {
            // New content of the same size, unlike that of every round
            // before: fetched, and whole.
            std::string data = Content(kFixtures + "/content/" + served);
            std::rotate(data.begin(), data.begin() + n, data.end());
            Serve(served, data);
            if (served == c.failing) {
                Serve(served + ".unknown", data);
                manifest = ReplaceAll(manifest, "/" + served + "\"", "/" + served + ".unknown\"");
            }
        }
        const std::string manifestPath = dir_.file("unknown-" + std::to_string(n) + ".mf");
        Write(manifestPath, manifest);
        ASSERT_EQ(RequestA(books_, todoId, manifestPath), "status 0");
        const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, c.required ? "contentStatus:53" : "contentStatus:8");
        ExpectTodoReport(todoId, c.required ? "ContentDownloadFailed" : "success", c.required ? 3 : 1);
        WaitUntilInactive("FWBOOKA01");
        const std::map<std::string, std::string> after = Files(books_);
        if (c.required) {
            EXPECT_EQ(after, before);
        } else {
            std::vector<std::string> unchanged;
            for (const auto& [name, md5] : after) {
                const auto earlier = before.find(name);
                EXPECT_NE(earlier, before.end()) << name << " is new beside the book";
                if (earlier != before.end() && earlier->second == md5 && name.back() != '/') {
                    unchanged.push_back(name);
                }
            }
            EXPECT_EQ(unchanged.size(), 1u) << "only the file left out stays as it was";
            EXPECT_EQ(after.size(), before.size());
        }
        EXPECT_EQ(RecordLines(dir_.file("served.jsonl"), "\"/" + std::string(c.failing) + ".unknown\"").size(), 1u);
    }
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

// The device's documents on a file system of their own that runs out of
// room (here, of inodes) while a book arrives, first a new one, then anew
// over an earlier copy of it. The budget is swept from what is in use up to
// enough for the whole book, so that the shortage strikes each step in
// turn: the downloads, the sdr folder, the manifest's copy, the assets
// folder, the earlier files kept while they are replaced, the files placed.
// Every round ends 8 with the book's Required files in place (new ones over
// the earlier copy), or 53 with nothing of the download left, not even a
// download, and the earlier copy, when there was one, as it was; and some
// rounds fail in the placement.
TEST_F(FetchwellRequiredFileTest, DocumentsThatRunOutOfInodesGetTheBookOrNothingOfIt) {
    PAGORA_SKIP_UNLESS_ROOT("a file system of its own for the documents needs root");
    // This fetchwell alone sees a tmpfs on the documents folder.
    fetchwell_.reset();
    unlink(devicepath::path("/var/run/Fetchwell.pid").c_str());
    const std::string documents = dir_.file("documents");
    fs::create_directories(documents);
    ChildProcess::Options options;
    options.stderrFile = dir_.file("fetchwell.log");
    fetchwell_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                 "mount -t tmpfs -o size=16m,nr_inodes=64 fetchwell-documents \"$1\" && exec \"$2\"",
                                 "sh", documents, FETCHWELL},
        options);
    ASSERT_TRUE(fetchwelltest::WaitForStart(*watch_, *fetchwell_, dir_.file("fetchwell.log")));
    const std::string pid = std::to_string(fetchwell_->pid());
    // The documents as fetchwell sees them.
    const std::string seen = "/proc/" + pid + "/root" + documents;
    struct statfs info {};
    ASSERT_EQ(statfs(seen.c_str(), &info), 0);
    ASSERT_EQ(info.f_type, static_cast<decltype(info.f_type)>(TMPFS_MAGIC)) << seen;

    const auto remount = [&](std::size_t inodes) {
        ChildProcess remount({"/usr/bin/nsenter", "-t", pid, "-m", "--", "/usr/bin/mount", "-o",
                              "remount,nr_inodes=" + std::to_string(inodes), documents});
        return remount.Wait();
    };
    const auto clear = [&] {
        for (const auto& entry : fs::directory_iterator(seen)) {
            fs::remove_all(entry.path());
        }
    };
    const std::string placementFailed = "could not be placed";
    const std::vector<std::string> required = {"Harbour Lights_FWBOOKA01.zvx",
                                               "Harbour Lights_FWBOOKA01.sdr/assets/voucher",
                                               "Harbour Lights_FWBOOKA01.sdr/assets/metadata.zvx"};
    const std::string earlier = dir_.file("earlier");
    int round = 0;
    for (const bool overACopy : {false, true}) {
        SCOPED_TRACE(overACopy ? "over an earlier copy" : "a new book");
        std::map<std::string, std::string> copy;
        if (overACopy) {
            // The earlier copy, kept outside for every round; then all of
            // the book new on the server.
            clear();
            ASSERT_EQ(remount(64), 0);
            ASSERT_NO_FATAL_FAILURE(DownloadA("todo-inodes-copy", documents));
            fs::copy(seen, earlier, fs::copy_options::recursive);
            copy = Digests(earlier);
            for (const std::string served : kServedA) {
                std::string data = Content(kFixtures + "/content/" + served);
                std::rotate(data.begin(), data.begin() + 1, data.end());
                Serve(served, data);
            }
        }
        int failedInPlacement = 0;
        std::string last;
        std::string rounds;  // how each round ended, for the failure message
        for (std::size_t extra = 0; extra <= 24; ++extra) {
            clear();
            if (overACopy) {
                ASSERT_EQ(remount(64), 0);
                fs::copy(earlier, seen, fs::copy_options::recursive);
            }
            struct statfs inodes {};
            ASSERT_EQ(statfs(seen.c_str(), &inodes), 0);
            const std::size_t budget = inodes.f_files - inodes.f_ffree + extra;
            SCOPED_TRACE("inodes " + std::to_string(budget));
            ASSERT_EQ(remount(budget), 0);
            const std::size_t failuresBefore = Occurrences(Content(dir_.file("fetchwell.log")), placementFailed);
            const std::string todoId = "todo-inodes-" + std::to_string(++round);
            ASSERT_EQ(RequestA(documents, todoId, Manifest("A")), "status 0");
            const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
            ASSERT_FALSE(events.empty());
            last = events.back().status;
            rounds += "\n  " + std::to_string(budget) + " inodes: " + last;
            const bool done = last == "contentStatus:8";
            EXPECT_TRUE(done || last == "contentStatus:53") << last;
            ExpectTodoReport(todoId, done ? "success" : "ContentDownloadFailed", done ? 1 : 3);
            WaitUntilInactive("FWBOOKA01");
            const std::map<std::string, std::string> placed = Digests(seen);
            if (done) {
                for (const std::string& file : required) {
                    ASSERT_EQ(placed.count(file), 1u) << file;
                    if (overACopy) {
                        EXPECT_NE(placed.at(file), copy.at(file)) << file << " is not new";
                    }
                }
                for (const auto& [file, md5] : placed) {
                    EXPECT_EQ(file.find(".temp_content"), std::string::npos) << file;
                    EXPECT_EQ(file.find(".kept-"), std::string::npos) << file;
                }
            } else {
                EXPECT_EQ(placed, copy);
                if (Occurrences(Content(dir_.file("fetchwell.log")), placementFailed) > failuresBefore) {
                    ++failedInPlacement;
                    rounds += " (placing)";
                }
            }
        }
        EXPECT_EQ(last, "contentStatus:8") << "the last budget holds the whole book" << rounds;
        EXPECT_GT(failedInPlacement, 0) << "no round ran out of room while placing" << rounds;
    }
    if (HasFailure()) {
        std::cerr << "the end of fetchwell's log:\n" << LogEnd();
    }
}

}  // namespace
