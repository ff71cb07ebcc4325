// The catalog client against the fake catalog service on the catalog's
// fixed port, with the session token at its fixed device path.
#include <cJSON.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CatalogOnDevice.h"
#include "TestSupport.h"
#include "catalogd/FakeCatalogd.h"
#include "devicepath/DevicePath.h"
#include "fetchwell/ClientDataGenerator.h"
#include "fetchwell/UpdateCCDB.h"

namespace {

using ClientData = std::map<std::string, std::string>;

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// One recorded request of the fake catalog.
struct Recorded {
    std::string path;
    std::string token;  // "<none>" when the header was absent
    Json body;
};


// Answers the catalog's two paths on 127.0.0.1:9101 with fixed replies, for
// replies the fake catalog never gives (error statuses, oversized or broken
// bodies). Serves one connection at a time on its own thread.
class ScriptedCatalog {
public:
    struct Reply {
        int status;
        std::string body;
    };

    ScriptedCatalog(Reply query, Reply change) : query_(std::move(query)), change_(std::move(change)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(9101);
        listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener_, 8) == 0;
        if (listening_) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    ~ScriptedCatalog() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        close(listener_);
    }
    bool listening() const { return listening_; }
    int changes() const { return changes_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;  // only to look at the stop flag again
            }
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            timeval timeout{10, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string request;
            char chunk[4096];
            std::size_t headEnd = std::string::npos;
            std::size_t need = 0;
            for (;;) {
                if (headEnd != std::string::npos && request.size() >= need) {
                    break;
                }
                const ssize_t n = read(client, chunk, sizeof chunk);
                if (n <= 0) {
                    break;
                }
                request.append(chunk, static_cast<std::size_t>(n));
                if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                    const auto length = request.find("Content-Length: ");
                    need = headEnd + 4 + (length != std::string::npos ? std::strtoul(request.c_str() + length + 16, nullptr, 10) : 0);
                }
            }
            const bool change = request.compare(0, 13, "POST /change ") == 0;
            changes_ += change ? 1 : 0;
            const Reply& reply = change ? change_ : query_;
            const std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nContent-Length: " +
                                     std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
            std::size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = send(client, text.data() + done, text.size() - done, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            close(client);
        }
    }

    Reply query_;
    Reply change_;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> changes_{0};
    std::thread thread_;
};

class CatalogClientE2ETest : public fetchwelltest::CatalogOnDevice {
protected:
    void SetUp() override { WriteSessionToken("secret-1"); }

    void StartCatalog(bool stall = false) {
        catalogd::FakeCatalogd::Options options = CatalogOptions("entries.json", "secret-1");
        options.recordFile = dir_.file("record.jsonl");
        options.stall = stall;
        CatalogOnDevice::StartCatalog(options);
    }

    std::vector<Recorded> Requests() const {
        std::vector<Recorded> out;
        for (const std::string& line : catalog_->recordLines()) {
            Json json(cJSON_Parse(line.c_str()));
            const cJSON* token = cJSON_GetObjectItem(json.get(), "token");
            out.push_back(Recorded{cJSON_GetStringValue(cJSON_GetObjectItem(json.get(), "path")),
                                   cJSON_IsString(token) ? token->valuestring : "<none>",
                                   Json(cJSON_Parse(cJSON_GetStringValue(cJSON_GetObjectItem(json.get(), "body"))))});
        }
        return out;
    }

    static ClientData Fetch(const std::string& key, const std::string& type) {
        ClientData data;
        ClientDataGenerator().GenerateClientData(key, type, data);
        return data;
    }

};

TEST_F(CatalogClientE2ETest, EntryBecomesClientData) {
    StartCatalog();
    struct Case {
        const char* key;
        const char* type;
        ClientData data;
    };
    const Case cases[] = {
        {"B001", "EBOK",
         {{"title", "Night_Day_ A _Tale_"},
          {"language", "en-US"},
          {"collationTitle", "Night Day"},
          {"credit", "Ann Author"},
          {"thumbnailLocation", "/mnt/us/thumbnails/B001.jpg"},
          {"publicationDate", "\"2019-05-01\""},
          {"isArchived", "false"}}},
        // An empty first title adds no title keys; a number keeps its digits.
        {"B002", "EBOK", {{"publicationDate", "20190501"}, {"isArchived", "true"}}},
        // Members of another form are skipped.
        {"B004", "PDOC", {{"language", "de"}, {"isArchived", "false"}}},
        {"B001", "PDOC", {}},
    };
    for (const Case& c : cases) {
        fetchwelltest::LogCapture log;
        EXPECT_EQ(Fetch(c.key, c.type), c.data) << c.key << " " << c.type;
        const bool found = !c.data.empty();
        EXPECT_EQ(log.count("CCDB entry could'nt be found", "ClientDataHelper", 10), found ? 0u : 1u);
    }
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/query");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(requests[0].body.get(), "type")), "QueryRequest");
}

TEST_F(CatalogClientE2ETest, TokenReachesTheCatalogWithoutItsLineEnd) {
    std::ofstream(sessionToken_, std::ios::binary | std::ios::trunc) << "secret-1\r\n";
    StartCatalog();
    EXPECT_EQ(Fetch("B001", "EBOK").size(), 7u) << "the catalog refused the token";
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].token, "secret-1");
}

TEST_F(CatalogClientE2ETest, MissingTokenFailsWithoutAsking) {
    StartCatalog();
    for (const char* content : {static_cast<const char*>(nullptr), "", "\n", "sec\nret\n"}) {
        std::filesystem::remove(sessionToken_);
        if (content != nullptr) {
            std::ofstream(sessionToken_, std::ios::binary) << content;
        }
        const std::string label = content != nullptr ? "\"" + std::string(content) + "\"" : "no file";
        EXPECT_THROW(Fetch("B001", "EBOK"), std::logic_error) << label;

        fetchwelltest::LogCapture log;
        EXPECT_FALSE(UpdateCCDB().UpdateBookDownloadStatus("B001", "EBOK")) << label;
        size_t failures = 0;
        for (const auto& line : log.lines()) {
            if (line.message.rfind("Exception occured in getting uuid: ", 0) == 0 && line.level == 10) {
                ++failures;
                EXPECT_EQ(line.message.find("sec"), std::string::npos) << "the token was logged: " << line.message;
            }
        }
        EXPECT_EQ(failures, 1u) << label;
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CatalogClientE2ETest, UnreachableCatalogIsAnError) {
    const std::string expected =
        std::string("Curl request error in getting response") + curl_easy_strerror(CURLE_COULDNT_CONNECT);
    try {
        Fetch("B001", "EBOK");
        ADD_FAILURE() << "no error without a catalog";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    fetchwelltest::LogCapture log;
    EXPECT_FALSE(UpdateCCDB().UpdateBookDownloadStatus("B001", "EBOK"));
    EXPECT_EQ(log.count("Exception occured in getting uuid: " + expected, "UpdateCCDB", 10), 1u);
}

TEST_F(CatalogClientE2ETest, NoUuidSendsNoChange) {
    StartCatalog();
    // Archived, a uuid that is not a string, no entry at all.
    const std::pair<const char*, const char*> books[] = {{"B002", "EBOK"}, {"B004", "PDOC"}, {"B009", "EBOK"}};
    for (const auto& book : books) {
        fetchwelltest::LogCapture log;
        EXPECT_FALSE(UpdateCCDB().UpdateBookDownloadStatus(book.first, book.second)) << book.first;
        EXPECT_EQ(log.count("Exception occured in getting uuid: Curl request error: failed to get uuid", "UpdateCCDB", 10),
                  1u)
            << book.first;
    }
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const Recorded& request : requests) {
        EXPECT_EQ(request.path, "/query");
    }
}

TEST_F(CatalogClientE2ETest, StatusUpdateSendsOneChange) {
    StartCatalog();
    fetchwelltest::LogCapture log;
    EXPECT_TRUE(UpdateCCDB().UpdateBookDownloadStatus("B001", "EBOK"));
    EXPECT_EQ(log.count("Update book details: UUID: u-1", "UpdateCCDB", 2), 1u);
    EXPECT_EQ(log.count("Successfully executed update bookdownload query cdekey: B001", "UpdateCCDB", 2), 1u);

    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/query");
    EXPECT_EQ(requests[1].path, "/change");
    EXPECT_EQ(requests[1].token, "secret-1");
    const cJSON* commands = cJSON_GetObjectItem(requests[1].body.get(), "commands");
    ASSERT_EQ(cJSON_GetArraySize(commands), 1);
    const cJSON* update = cJSON_GetObjectItem(cJSON_GetArrayItem(commands, 0), "update");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(update, "uuid")), "u-1");
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(update, "isDownloading")));
}

TEST_F(CatalogClientE2ETest, RepliesOfTheWrongFormFailCleanly) {
    const std::string found = R"({"values": [{"uuid": "u-1", "titles": [{"display": "T"}]}]})";
    struct Case {
        const char* label;
        ScriptedCatalog::Reply query;
        ScriptedCatalog::Reply change;
        size_t clientDataKeys;   // after GenerateClientData
        const char* updateLog;   // the update's error line; null: it succeeds
        int changes;             // changes that reached the catalog
    };
    const Case cases[] = {
        {"change refused", {200, found}, {500, "{}"}, 1,
         "curl request failed for update downloadstatus", 1},
        {"query not JSON", {200, "<html>busy</html>"}, {200, "{}"}, 0,
         "Exception occured in getting uuid: Curl request error: failed to get uuid", 0},
        {"uuid not a string", {200, R"({"values": [{"uuid": ["u-1"]}]})"}, {200, "{}"}, 0,
         "Exception occured in getting uuid: Curl request error: failed to get uuid", 0},
        {"change reply ignored", {200, found}, {200, "not JSON at all"}, 1, nullptr, 1},
    };
    for (const Case& c : cases) {
        ScriptedCatalog catalog(c.query, c.change);
        ASSERT_TRUE(catalog.listening()) << "127.0.0.1:9101 is taken";
        EXPECT_EQ(Fetch("B001", "EBOK").size(), c.clientDataKeys) << c.label;
        fetchwelltest::LogCapture log;
        const bool updated = UpdateCCDB().UpdateBookDownloadStatus("B001", "EBOK");
        EXPECT_EQ(updated, c.updateLog == nullptr) << c.label;
        if (c.updateLog != nullptr) {
            size_t lines = 0;
            for (const auto& line : log.lines()) {
                lines += line.level == 10 && line.message.rfind(c.updateLog, 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(lines, 1u) << c.label;
        }
        EXPECT_EQ(catalog.changes(), c.changes) << c.label;
    }
}

TEST_F(CatalogClientE2ETest, OversizedReplyIsCutOff) {
    const std::string oversized = R"({"values": [{"uuid": "u-1", "pad": ")" + std::string(4u * 1024u * 1024u, 'x') + "\"}]}";
    ScriptedCatalog catalog({200, oversized}, {200, "{}"});
    ASSERT_TRUE(catalog.listening()) << "127.0.0.1:9101 is taken";
    try {
        Fetch("B001", "EBOK");
        ADD_FAILURE() << "a reply above 4 MiB was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), std::string("Curl request error in getting response") + curl_easy_strerror(CURLE_WRITE_ERROR));
    }
    EXPECT_FALSE(UpdateCCDB().UpdateBookDownloadStatus("B001", "EBOK"));
    EXPECT_EQ(catalog.changes(), 0);
}

// A book's end waits on the catalog, so a stalled one is given up on within
// seconds (the bound leaves the time-out room on a loaded machine). The fetch
// runs beside the test, so that a client that would wait for good fails
// here with a message instead of at the test's time limit.
TEST_F(CatalogClientE2ETest, StalledCatalogFailsWithinTheTimeOut) {
    StartCatalog(true);
    // Detached, so that a fetch that never ends cannot hold the test up.
    std::packaged_task<void()> fetch([] { Fetch("B001", "EBOK"); });
    std::future<void> fetched = fetch.get_future();
    std::thread(std::move(fetch)).detach();
    if (fetched.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
        ADD_FAILURE() << "the fetch from a catalog that never answers had not ended after 15 s";
        // A catalog that ends closes the connection, which ends the fetch.
        catalog_.reset();
        ASSERT_EQ(fetched.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the fetch did not end when the catalog did";
        return;
    }
    try {
        fetched.get();
        ADD_FAILURE() << "no error from a catalog that never answers";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), std::string("Curl request error in getting response") +
                                curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    }
}

}  // namespace
