// The fixture of the download road tests: fetchwell as the device starts it,
// the fixture books on the transfer daemon stand-in's test server, the
// catalog stand-in on 9101, and the todo service, scanner and household
// played by vesk-cli. Included by one test file per concern.
#ifndef FETCHWELL_TESTS_FETCHWELLDOWNLOADFIXTURE_H
#define FETCHWELL_TESTS_FETCHWELLDOWNLOADFIXTURE_H

#include <cJSON.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BusEvents.h"
#include "ChildProcess.h"
#include "FetchwellOnDevice.h"
#include "DeviceLibrary.h"
#include "TestSupport.h"
#include "catalogd/FakeCatalogd.h"
#include "devicepath/DevicePath.h"
#include "tmd/testing/TestHttpServer.h"

namespace fetchwelltest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFixtures = FETCHWELL_FIXTURES;
const char* const kProfile = "Reader-1";

inline void Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

inline std::string Md5(const std::string& text) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), text.size());
    std::string result = digest;
    g_free(digest);
    return result;
}

// `manifest` with the asset `id`, Optional there, given `requirement`
// instead; a failure when the manifest has no such asset.
inline std::string WithRequirement(std::string manifest, const std::string& id, const std::string& requirement) {
    const std::string optional = "\"id\": \"" + id + "\",\n      \"requirement\": \"Optional\"";
    const std::size_t at = manifest.find(optional);
    EXPECT_NE(at, std::string::npos) << "no Optional " << id << " in the manifest";
    if (at != std::string::npos) {
        manifest.replace(at, optional.size(),
                         "\"id\": \"" + id + "\",\n      \"requirement\": \"" + requirement + "\"");
    }
    return manifest;
}

// Every file under `root` with the MD5 of its content, and every folder,
// named with a "/" at its end, with "folder": a whole tree, so that a
// folder left empty shows.
inline std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::error_code error;
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            files[entry.path().lexically_relative(root).string() + "/"] = "folder";
            continue;
        }
        if (!entry.is_regular_file()) {
            continue;
        }
        // Read while the service may be at work: a transfer's passing file
        // can go between the listing and the read. Neither the name (taken
        // as listed, never looked up again) nor the read may then fail.
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) {
            continue;
        }
        std::ostringstream content;
        content << in.rdbuf();
        files[entry.path().lexically_relative(root).string()] = Md5(content.str());
    }
    return files;
}

// One "contentstatusevent" as the watcher printed it.
struct StatusEvent {
    std::string key;
    std::string status;  // "contentStatus:N"
    std::string bookPath;
    std::string finished;
};

class FetchwellDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.started()) << "no bus of the test's own";
        ASSERT_NO_FATAL_FAILURE(fetchwelltest::PrepareDevice());
        books_ = dir_.file("books");
        fs::create_directories(books_);

        // A copy, so that a test may change what the server holds.
        content_ = dir_.file("content");
        fs::copy(kFixtures + "/content", content_, fs::copy_options::recursive);
        tmd::testing::TestHttpServer::Options served;
        served.root = content_;
        served.recordFile = dir_.file("served.jsonl");
        server_ = std::make_unique<tmd::testing::TestHttpServer>(served);
        catalogd::FakeCatalogd::Options catalog;
        catalog.entriesFile = kFixtures + "/catalog.json";
        catalog.tokenFile = devicepath::path("/tmp/session_token");
        catalog.recordFile = dir_.file("catalog.jsonl");
        catalog.port = 9101;
        catalog_ = std::make_unique<catalogd::FakeCatalogd>(catalog);
        ASSERT_TRUE(catalog_->running());

        for (const char* peer : {"com.tamsel.todo", "com.tamsel.scanner", "com.tamsel.household"}) {
            peers_[peer] = std::make_unique<ChildProcess>(std::vector<std::string>{VESK_CLI, "own", peer});
            ASSERT_EQ(peers_[peer]->ReadLine(), "ready") << peer;
        }
        ChildProcess profile({VESK_CLI, "set", "com.tamsel.household", "activeProfile", kProfile});
        ASSERT_EQ(profile.ReadLine(), "status 0");
        ASSERT_EQ(peers_["com.tamsel.household"]->ReadLine(), std::string("set\tactiveProfile\ts:") + kProfile);

        watch_ = std::make_unique<ChildProcess>(std::vector<std::string>{VESK_CLI, "watch", kService});
        ASSERT_EQ(watch_->ReadLine(), "ready");
        ChildProcess::Options options;
        options.stderrFile = dir_.file("fetchwell.log");
        fetchwell_ = std::make_unique<ChildProcess>(std::vector<std::string>{FETCHWELL}, options);
        ASSERT_TRUE(WaitForStart(*watch_, *fetchwell_, dir_.file("fetchwell.log")));
    }

    // A fresh manifest of book A or B with the server's port: a finished
    // download moves its manifest into the book's folder.
    std::string Manifest(const std::string& book) {
        std::string text = Content(kFixtures + "/manifests/" + book + ".mf.in");
        text = std::regex_replace(text, std::regex("@PORT@"), std::to_string(server_->port()));
        const std::string path = dir_.file(book + "-" + std::to_string(++manifests_) + ".mf");
        Write(path, text);
        return path;
    }

    // Runs vesk-cli hash on the service; its first output line.
    std::string Request(std::vector<std::string> keys) { return RequestService(std::move(keys)); }

    // The status events of `key` (of content type `type` when it is not
    // empty) until `until` holds for one; all of them when it did not come
    // in time (the test then fails on their content).
    std::vector<StatusEvent> EventsUntil(const std::string& key, bool (*until)(const StatusEvent&),
                                         const std::string& type = "") {
        std::vector<StatusEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string line = watch_->ReadLine(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (line == "<timeout>" || line == "<eof>") {
                break;
            }
            const std::vector<std::string> fields = Split(line, '\t');
            if (fields.size() < 11 || fields[2] != "contentstatusevent" || fields[3] != "s:" + key ||
                (!type.empty() && fields[4] != "s:" + type)) {
                continue;
            }
            StatusEvent event{key, Split(fields[5].substr(2), ',')[0], fields[8].substr(2), fields[10].substr(2)};
            events.push_back(event);
            if (until(event)) {
                return events;
            }
        }
        ADD_FAILURE() << "no awaited status event for " << key << " " << type << "; the end of the service's log:\n"
                      << LogEnd();
        return events;
    }

    // Until the book's worker is gone, so that a new request for it is not
    // taken for a duplicate.
    void WaitUntilInactive(const std::string& key) { fetchwelltest::WaitUntilInactive(key, 20s); }

    static bool Finished(const StatusEvent& event) { return event.finished == "1"; }
    static bool Openable(const StatusEvent& event) { return event.status == "contentStatus:50"; }

    // A failed download's end: status 53 finished "1", the todo item (when
    // `todoId` is not empty) told "ContentDownloadFailed" with 3, and no file
    // of the book left under the base folder, neither placed nor as
    // "*.temp_content".
    void ExpectFailedWithNothingLeft(const std::string& key, const std::string& todoId) {
        const std::vector<StatusEvent> events = EventsUntil(key, Finished);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, "contentStatus:53");
        if (!todoId.empty()) {
            ExpectTodoReport(todoId, "ContentDownloadFailed", 3);
        }
        // The clean-up comes before the worker goes.
        WaitUntilInactive(key);
        EXPECT_EQ(Files(books_), (std::map<std::string, std::string>{})) << "left under " << books_;
    }

    // The todo service's next report: the item, its text and number, and
    // the cookie the request gave ("dedup-1").
    void ExpectTodoReport(const std::string& todoId, const std::string& description, int number) {
        const std::string report = peers_["com.tamsel.todo"]->ReadLine(20s);
        const std::string prefix = "set\treportStatus\ts:";
        ASSERT_EQ(report.compare(0, prefix.size(), prefix), 0)
            << "no report for todo item " << todoId << " (awaited \"" << description << "\", " << number
            << "), got: " << report;
        std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(Unescape(report.substr(prefix.size())).c_str()),
                                                      cJSON_Delete);
        const cJSON* status = cJSON_GetObjectItemCaseSensitive(json.get(), "reportStatus");
        ASSERT_NE(status, nullptr) << report;
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(status, "id")), todoId.c_str());
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(status, "description")),
                     description.c_str());
        EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(status, "status")), number);
        const cJSON* cookie = cJSON_GetObjectItemCaseSensitive(status, "cookie");
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(cookie, "local_dedup_key")), "dedup-1");
    }

    // The end of what the service logged so far.
    std::string LogEnd() { return LogTail(dir_.file("fetchwell.log")); }

    // A todo download of book A into `base` with a fresh manifest; "status 0".
    std::string RequestA(const std::string& base, const std::string& todoId, const std::string& manifest) {
        return Request({"tododownload", "cdekey=FWBOOKA01", "cdetype=EBOK", "basepath=" + base, "topic=library",
                        "id=" + todoId, "hash=h-1", "localdedupkey=dedup-1", "schedulereason=run",
                        "customerid=customer-1", "title=Harbour Lights", "manifestpath=" + manifest});
    }

    std::vector<std::string> RecordLines(const std::string& file, const std::string& holding) {
        std::vector<std::string> lines;
        for (const std::string& line : Split(Content(file), '\n')) {
            if (line.find(holding) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Replaces a file the server holds whole, never in place under a
    // mapping of an answer in flight.
    void Serve(const std::string& name, const std::string& data) {
        const std::string path = content_ + "/" + name;
        Write(path + ".new", data);
        fs::rename(path + ".new", path);
    }

    // Every file under `root` but the download metadata, whose times change
    // with each download.
    std::map<std::string, std::string> FilesButMetadata(const std::string& root) {
        std::map<std::string, std::string> files = Files(root);
        files.erase("Harbour Lights_FWBOOKA01.sdr/AssetDownloadMetadata.meta");
        return files;
    }

    // A todo download of book A into `base` (the test's base folder when
    // empty) that ends finished and reported as a success.
    void DownloadA(const std::string& todoId, const std::string& base = "") {
        ASSERT_EQ(RequestA(base.empty() ? books_ : base, todoId, Manifest("A")), "status 0");
        const std::vector<StatusEvent> events = EventsUntil("FWBOOKA01", Finished);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, "contentStatus:8");
        ExpectTodoReport(todoId, "success", 1);
        WaitUntilInactive("FWBOOKA01");
    }

    // Book A's files as a download places them whole, with their MD5s, and
    // its folders; the manifest and the download metadata aside.
    static std::map<std::string, std::string> BookAPlaced() {
        return {
            {"Harbour Lights_FWBOOKA01.zvx", Md5(Content(kFixtures + "/content/A/book.zvx"))},
            {"Harbour Lights_FWBOOKA01.sdr/assets/voucher", Md5(Content(kFixtures + "/content/A/voucher.bin"))},
            {"Harbour Lights_FWBOOKA01.sdr/assets/metadata.zvx", Md5("{\"fixedLayout\": false}\n")},
            // An Optional attachable.
            {"Harbour Lights_FWBOOKA01.sdr/assets/opt_attachables/FWBOOKA01-map.png",
             Md5(Content(kFixtures + "/content/A/map.png"))},
            {"Harbour Lights_FWBOOKA01.sdr/" + Md5(kProfile) + ".txt",
             Md5(Content(kFixtures + "/content/A/notes.txt"))},
            {"Harbour Lights_FWBOOKA01.sdr/", "folder"},
            {"Harbour Lights_FWBOOKA01.sdr/assets/", "folder"},
            {"Harbour Lights_FWBOOKA01.sdr/assets/opt_attachables/", "folder"},
        };
    }

    // Whether the content server was asked for `path` within 20 s.
    bool WaitUntilAsked(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& request : server_->requests()) {
                if (request.path == path) {
                    return true;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // First, so that it goes last, after every program on it.
    fetchwelltest::ProgramBus bus_;
    fetchwelltest::TempDir dir_;
    std::string content_;
    std::string books_;
    int manifests_ = 0;
    DeviceLibrary utils_{"libtamselutils.so", TAMSELUTILS_LIBRARY};
    DeviceLibrary crash_{"libCrashnote.so", CRASHNOTE_LIBRARY};
    std::unique_ptr<tmd::testing::TestHttpServer> server_;
    std::unique_ptr<catalogd::FakeCatalogd> catalog_;
    std::map<std::string, std::unique_ptr<ChildProcess>> peers_;
    std::unique_ptr<ChildProcess> watch_;
    std::unique_ptr<ChildProcess> fetchwell_;
};

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_FETCHWELLDOWNLOADFIXTURE_H
