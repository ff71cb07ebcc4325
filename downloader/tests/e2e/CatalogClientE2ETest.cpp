// The catalog client against the fake catalog service on the catalog's
// fixed port, with the session token at its fixed device path.
#include <cJSON.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

class CatalogClientE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(devicepath::root()).empty()) {
            GTEST_SKIP() << "needs a build with DEVICE_ROOT set; it would write the device's session token";
        }
        sessionToken_ = devicepath::path("/tmp/session_token");
        std::filesystem::create_directories(std::filesystem::path(sessionToken_).parent_path());
        std::ofstream(sessionToken_, std::ios::binary) << "secret-1";
        tokenFile_ = dir_.write("expected-token", "secret-1\n");
    }
    void TearDown() override {
        daemon_.reset();
        if (!sessionToken_.empty()) {
            std::filesystem::remove(sessionToken_);
        }
    }

    void StartCatalog(bool stall = false) {
        catalogd::FakeCatalogd::Options options;
        options.entriesFile = fetchwelltest::DataPath("catalog/entries.json");
        options.tokenFile = tokenFile_;
        options.recordFile = dir_.file("record.jsonl");
        options.port = 9101;
        options.stall = stall;
        daemon_.reset(new catalogd::FakeCatalogd(options));
        ASSERT_TRUE(daemon_->running()) << "the fake catalog could not listen on 127.0.0.1:9101";
    }

    std::vector<Recorded> Requests() const {
        std::vector<Recorded> out;
        for (const std::string& line : daemon_->recordLines()) {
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

    fetchwelltest::TempDir dir_;
    std::string sessionToken_;
    std::string tokenFile_;
    std::unique_ptr<catalogd::FakeCatalogd> daemon_;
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
        EXPECT_EQ(log.count("Generating Client details ", "ClientDataGenerator", 2), 1u);
        EXPECT_EQ(log.count("Parsing the response from DB ", "ClientDataHelper", 2), 1u);
        const bool found = !c.data.empty();
        EXPECT_EQ(log.count("Parsed the response from DB ", "ClientDataHelper", 2), found ? 1u : 0u);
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

TEST_F(CatalogClientE2ETest, StalledCatalogFailsWithinTheTimeOut) {
    StartCatalog(true);
    try {
        Fetch("B001", "EBOK");
        ADD_FAILURE() << "no error from a catalog that never answers";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), std::string("Curl request error in getting response") +
                                curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    }
}

}  // namespace
