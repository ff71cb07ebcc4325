#include <cJSON.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogd/FakeCatalogd.h"
#include "fakehttp/BusyPort.h"
#include "fakehttp/ProgramRun.h"

namespace {

struct Answer {
    long status = 0;
    std::string body;
};

size_t Append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Posts `body` as the download service does; a null token sends no header.
Answer Post(std::uint16_t port, const std::string& path, const std::string& body, const char* token) {
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    if (token != nullptr) {
        headers = curl_slist_append(headers, (std::string("AuthToken: ") + token).c_str());
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

std::string Query(const std::string& conditions) {
    return R"({"type": "QueryRequest", "resultType": "full", "filter": {"And": [)" + conditions + "]}}";
}

std::string Equals(const std::string& path, const std::string& valueJson) {
    return R"({"Equals": {"path": ")" + path + R"(", "value": )" + valueJson + "}}";
}

// The "uuid" texts of the answer's "values", joined by ",".
std::string Uuids(const std::string& body) {
    cJSON* root = cJSON_Parse(body.c_str());
    std::string out = "<no values>";
    const cJSON* values = cJSON_GetObjectItemCaseSensitive(root, "values");
    if (cJSON_IsArray(values)) {
        out.clear();
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, values) {
            const cJSON* uuid = cJSON_GetObjectItemCaseSensitive(entry, "uuid");
            out += (out.empty() ? "" : ",") + std::string(cJSON_IsString(uuid) ? uuid->valuestring : "?");
        }
    }
    cJSON_Delete(root);
    return out;
}

class CatalogdTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "catalogd-test.XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
        write("entries.json", R"([
            {"uuid": "u-1", "cdeKey": "B001", "cdeType": "EBOK", "isArchived": false, "isDownloading": true},
            {"uuid": "u-2", "cdeKey": "B001", "cdeType": "PDOC", "isArchived": true},
            {"uuid": "u-3", "cdeKey": "B003", "cdeType": "EBOK"}
        ])");
        write("token", "secret\r\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
        return dir_ + "/" + name;
    }
    catalogd::FakeCatalogd::Options options(bool stall = false) {
        catalogd::FakeCatalogd::Options o;
        o.entriesFile = dir_ + "/entries.json";
        o.tokenFile = dir_ + "/token";
        o.recordFile = dir_ + "/record.jsonl";
        o.stall = stall;
        return o;
    }

    std::string dir_;
};

TEST_F(CatalogdTest, QueryMatchesEveryConditionByType) {
    catalogd::FakeCatalogd daemon(options());
    ASSERT_TRUE(daemon.running());
    struct Case {
        std::string conditions;
        const char* uuids;
    };
    const Case cases[] = {
        {Equals("cdeKey", "\"B001\""), "u-1,u-2"},
        {Equals("cdeKey", "\"B001\"") + "," + Equals("cdeType", "\"EBOK\""), "u-1"},
        {Equals("cdeKey", "\"B001\"") + "," + Equals("isArchived", "false"), "u-1"},
        {Equals("isArchived", "true"), "u-2"},
        {Equals("isArchived", "\"false\""), ""},   // a string never equals a boolean
        {Equals("cdeKey", "\"b001\""), ""},
        {Equals("isArchived", "false") + "," + Equals("cdeKey", "\"B003\""), ""},  // missing member
        {"", "u-1,u-2,u-3"},
    };
    for (const Case& c : cases) {
        const Answer answer = Post(daemon.port(), "/query", Query(c.conditions), "secret");
        EXPECT_EQ(answer.status, 200) << c.conditions;
        EXPECT_EQ(Uuids(answer.body), c.uuids) << c.conditions;
    }
}

TEST_F(CatalogdTest, ChangeUpdatesByUuidAndEveryRequestIsRecorded) {
    catalogd::FakeCatalogd daemon(options());
    ASSERT_TRUE(daemon.running());
    const std::string change = R"({"type": "ChangeRequest", "commands": [{"update": {"uuid": "u-1", "isDownloading": false}}]})";
    const Answer changed = Post(daemon.port(), "/change", change, "secret");
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "{}");
    EXPECT_EQ(Uuids(Post(daemon.port(), "/query", Query(Equals("isDownloading", "false")), "secret").body), "u-1");

    const auto lines = daemon.recordLines();
    ASSERT_EQ(lines.size(), 2u);
    cJSON* first = cJSON_Parse(lines[0].c_str());
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(first, "path")), "/change");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(first, "token")), "secret");
    EXPECT_EQ(std::string(cJSON_GetStringValue(cJSON_GetObjectItem(first, "body"))), change);
    cJSON_Delete(first);
}

TEST_F(CatalogdTest, RefusesWrongTokensPathsAndBodies) {
    catalogd::FakeCatalogd daemon(options());
    ASSERT_TRUE(daemon.running());
    const std::string query = Query(Equals("cdeKey", "\"B001\""));
    EXPECT_EQ(Post(daemon.port(), "/query", query, nullptr).status, 401);
    EXPECT_EQ(Post(daemon.port(), "/query", query, "wrong").status, 401);
    EXPECT_EQ(Post(daemon.port(), "/query", query, "").status, 401);
    EXPECT_EQ(Post(daemon.port(), "/other", query, "secret").status, 404);
    EXPECT_EQ(Post(daemon.port(), "/query", "not json", "secret").status, 400);
    EXPECT_EQ(Post(daemon.port(), "/query", Query(Equals("cdeKey", "5")), "secret").status, 400);
    EXPECT_EQ(Post(daemon.port(), "/change", R"({"type": "ChangeRequest", "commands": [{"update": {}}]})", "secret").status,
              400);

    const auto lines = daemon.recordLines();
    ASSERT_EQ(lines.size(), 7u);
    cJSON* first = cJSON_Parse(lines[0].c_str());
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(first, "token")));
    cJSON_Delete(first);
    EXPECT_TRUE(daemon.stop());
}

// The token file is read for each request: one that became a folder
// meanwhile refuses the request, and the daemon serves on.
TEST_F(CatalogdTest, ATokenFileThatBecameAFolderRefusesTheRequest) {
    catalogd::FakeCatalogd daemon(options());
    ASSERT_TRUE(daemon.running());
    const std::string query = Query(Equals("cdeKey", "\"B001\""));
    const std::string token = dir_ + "/token";
    std::filesystem::remove(token);
    std::filesystem::create_directory(token);
    EXPECT_EQ(Post(daemon.port(), "/query", query, "secret").status, 401);
    std::filesystem::remove(token);
    write("token", "secret");
    EXPECT_EQ(Post(daemon.port(), "/query", query, "secret").status, 200);
    EXPECT_TRUE(daemon.stop());
}

TEST_F(CatalogdTest, StallingDaemonRecordsButNeverAnswers) {
    catalogd::FakeCatalogd daemon(options(true));
    ASSERT_TRUE(daemon.running());
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(daemon.port()) + "/query";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 500L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OPERATION_TIMEDOUT);
    curl_easy_cleanup(curl);
    // The request is recorded as soon as it has been read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (daemon.recordLines().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(daemon.recordLines().size(), 1u) << "the stalled request was not recorded within 10 s";
    EXPECT_TRUE(daemon.stop()) << "SIGTERM must end a daemon holding connections";
}

TEST_F(CatalogdTest, EntriesThatAreNotAnArrayOfObjectsStopTheStart) {
    for (const char* text : {"{}", "[1]", "not json"}) {
        write("entries.json", text);
        catalogd::FakeCatalogd daemon(options());
        EXPECT_FALSE(daemon.running()) << text;
    }
}

// A daemon that starts serves until it is stopped, so each of these ending
// by itself shows it never served; none leaves a record file.
TEST_F(CatalogdTest, WrongCommandLinesAndABusyPortAreNamedAndLeaveNoRecord) {
    const std::string entries = dir_ + "/entries.json";
    const std::string token = dir_ + "/token";
    const std::string record = dir_ + "/record.jsonl";
    const std::string usage =
        "usage: fake-catalogd --entries FILE --token-file FILE [--port N] [--record FILE] [--stall]\n";
    fakehttp::BusyPort busy;
    ASSERT_TRUE(busy.held());
    const std::string port = std::to_string(busy.port());
    const std::vector<std::string> both = {"--entries", entries, "--token-file", token, "--record", record};
    const auto with = [&both](std::vector<std::string> more) {
        more.insert(more.begin(), both.begin(), both.end());
        return more;
    };
    ExpectRuns(FAKE_CATALOGD,
               {
                   {{"--record", record}, 2, "", "fake-catalogd: --entries FILE is required\n" + usage},
                   {{"--bogus"}, 2, "", "fake-catalogd: unknown option --bogus\n" + usage},
                   {{"--entries", entries, "--record", record}, 2, "",
                    "fake-catalogd: --token-file FILE is required\n" + usage},
                   {{"--token-file", token, "--record", record}, 2, "",
                    "fake-catalogd: --entries FILE is required\n" + usage},
                   {{"--entries", entries, "--record", record, "--token-file"}, 2, "",
                    "fake-catalogd: --token-file needs a value\n" + usage},
                   {with({"--port", "80x"}), 2, "", "fake-catalogd: bad value for --port: 80x\n" + usage},
                   {with({"--port", "70000"}), 2, "", "fake-catalogd: bad value for --port: 70000\n" + usage},
                   {with({"--port", "0", "extra"}), 2, "", "fake-catalogd: unknown option extra\n" + usage},
                   {{"--entries", entries, "--token-file", dir_ + "/missing", "--record", record}, 1, "",
                    "fake-catalogd: cannot read the token file " + dir_ + "/missing: No such file or directory\n"},
                   {{"--entries", entries, "--token-file", dir_, "--record", record}, 1, "",
                    "fake-catalogd: cannot read the token file " + dir_ + ": Is a directory\n"},
                   {{"--entries", dir_ + "/missing", "--token-file", token, "--record", record}, 1, "",
                    "fake-catalogd: cannot use " + dir_ + "/missing: No such file or directory\n"},
                   {{"--entries", dir_, "--token-file", token, "--record", record}, 1, "",
                    "fake-catalogd: cannot use " + dir_ + ": Is a directory\n"},
                   {with({"--port", port}), 1, "",
                    "fake-catalogd: cannot listen on 127.0.0.1:" + port + ": Address already in use\n"},
                   // A record it cannot open: nothing announced, nothing served.
                   {{"--entries", entries, "--token-file", token, "--record", dir_ + "/missing/record.jsonl"}, 1, "",
                    "fake-catalogd: cannot open " + dir_ + "/missing/record.jsonl: No such file or directory\n"},
                   {{"--help"}, 0, usage, ""},
               },
               dir_, 10000, [&record](const ExpectedRun&) {
                   EXPECT_NE(access(record.c_str(), F_OK), 0) << "a record file was made";
                   unlink(record.c_str());
               });
}

}  // namespace
