// fake-reader as the menu meets it: an HTTP "GET" to "/api" with the event
// name in a header and a text body ending in a zero byte.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakehttp/BusyPort.h"
#include "fakehttp/FakeProgram.h"
#include "fakehttp/ProgramRun.h"

namespace {

struct Answer {
    CURLcode rc = CURLE_OK;
    long status = 0;
    std::string body;
};

size_t Append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Sends `body` as the event `name`, the way the menu's messaging client does.
Answer Send(std::uint16_t port, const std::string& name, const std::string& body) {
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("eventName: " + name).c_str());
    headers = curl_slist_append(headers, "senderPort: 12608");
    headers = curl_slist_append(headers, "Content-Type: text/plain");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    answer.rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

class FakeReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string folder = ::testing::TempDir() + "fake-reader-XXXXXX";
        ASSERT_NE(mkdtemp(&folder[0]), nullptr);
        folder_ = folder;
        record_ = folder_ + "/events.txt";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Waits until the record holds `count` lines; the lines found.
    std::vector<std::string> waitForLines(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> lines;
        while ((lines = fakehttp::ReadLines(record_)).size() < count &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return lines;
    }

    std::string folder_;
    std::string record_;
};

TEST_F(FakeReaderTest, RecordsEachEventAndAnswersWithTheRequestsId) {
    fakehttp::FakeProgram reader({FAKE_READER, "--port", "0", "--record", record_});
    ASSERT_TRUE(reader.running());

    const std::string first = R"({"jsonrpc":"2.0","id":"0","method":"OnAaSettingChanged","params":[1]})";
    Answer answer = Send(reader.port(), "OnAaSettingChanged", first + std::string(1, '\0'));
    ASSERT_EQ(answer.rc, CURLE_OK) << curl_easy_strerror(answer.rc);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, std::string(R"({"jsonrpc":"2.0","id":"0","result":true})") + '\0');

    // A number id comes back as a number; a body that is no JSON gets null.
    answer = Send(reader.port(), "Other", R"({"id":7})");
    EXPECT_EQ(answer.body, std::string(R"({"jsonrpc":"2.0","id":7,"result":true})") + '\0');
    answer = Send(reader.port(), "Other", "x");
    EXPECT_EQ(answer.body, std::string(R"({"jsonrpc":"2.0","id":null,"result":true})") + '\0');

    const std::vector<std::string> lines = waitForLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"event":"OnAaSettingChanged","body":")" +
                            std::string(R"({\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"OnAaSettingChanged\",)") +
                            R"(\"params\":[1]}"})");
    EXPECT_EQ(lines[2], R"({"event":"Other","body":"x"})");
    EXPECT_TRUE(reader.stop());
    EXPECT_TRUE(reader.cleanExit());
}

TEST_F(FakeReaderTest, NoAnswerRecordsAndLeavesTheSenderWaiting) {
    fakehttp::FakeProgram reader({FAKE_READER, "--port", "0", "--record", record_, "--no-answer"});
    ASSERT_TRUE(reader.running());
    std::future<Answer> pending =
        std::async(std::launch::async, [port = reader.port()] { return Send(port, "OnAaSettingChanged", "{}"); });
    ASSERT_EQ(waitForLines(1).size(), 1u);
    // Only the stop ends the held exchange, and it ends without any reply.
    EXPECT_TRUE(reader.stop());
    const Answer answer = pending.get();
    EXPECT_EQ(answer.rc, CURLE_GOT_NOTHING) << curl_easy_strerror(answer.rc);
    EXPECT_EQ(answer.body, "");
}

// A daemon that starts serves until it is stopped, so each of these ending
// by itself shows it never served; none leaves a record file.
TEST_F(FakeReaderTest, WrongCommandLinesAndABusyPortAreNamedAndLeaveNoRecord) {
    fakehttp::BusyPort busy;
    ASSERT_TRUE(busy.held());
    const std::string port = std::to_string(busy.port());
    const std::string usage = "usage: fake-reader [--port N] [--record FILE] [--no-answer]\n";
    ExpectRuns(FAKE_READER,
               {
                   {{"--record", record_, "--port"}, 2, "", "fake-reader: --port needs a value\n" + usage},
                   {{"--record", record_, "--port", "70000"}, 2, "", "fake-reader: bad value for --port: 70000\n" + usage},
                   {{"--record", record_, "--colour", "red"}, 2, "", "fake-reader: unknown option --colour\n" + usage},
                   {{"--record", record_, "--port", "0", "extra"}, 2, "", "fake-reader: unknown option extra\n" + usage},
                   {{"--record", record_, "--port", port}, 1, "",
                    "fake-reader: cannot listen on 127.0.0.1:" + port + ": Address already in use\n"},
                   // A record it cannot open: nothing announced, nothing served.
                   {{"--record", folder_ + "/missing/events.txt", "--port", "0"}, 1, "",
                    "fake-reader: cannot open " + folder_ + "/missing/events.txt: No such file or directory\n"},
               },
               folder_, 10000, [this](const ExpectedRun&) {
                   EXPECT_NE(access(record_.c_str(), F_OK), 0) << "a record file was made";
                   unlink(record_.c_str());
               });
}

}  // namespace
