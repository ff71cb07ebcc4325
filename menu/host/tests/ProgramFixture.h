// The menu program started as the device starts it, on the private bus and
// display, in the build's device root, with fake-reader on the reader's port
// and fake-metricsd on the metrics daemon's port; the reader's requests go
// to the menu's port over HTTP. The fixture and helpers its tests share.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DeviceSetup.h"
#include "Process.h"
#include "devicepath/DevicePath.h"
#include "fakehttp/FakeProgram.h"
#include "utils/json/JsonContainer.h"

namespace glyphoratest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvanetest::Process;
using corvanetest::makeSharedFolder;
using corvanetest::placeFile;
using corvanetest::readFile;
using corvanetest::waitForText;
using utils::json::JsonContainer;

inline const std::string kProgram = GLYPHORA_PROGRAM;
inline const std::string kHome = GLYPHORA_HOME;
// Start-up under the sanitizers takes a while.
constexpr auto kStartTime = 60s;
constexpr auto kStepTime = 20s;

// Whether done() comes to hold within the time limit, asked every 50 ms.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// How many times `what` occurs in `text`.
std::size_t count(const std::string& text, const std::string& what);

struct Reply {
    int status = 0;
    std::string body;
};

// One request the way the reader sends it: GET /api with the event name and
// the reader's port as sender; the connection closes after the reply. Status
// 0 when no reply came (the menu is not listening, say).
Reply ask(const std::string& event, const std::string& body);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* unsafe = corvanetest::unsafeBuildForDeviceTests()) {
            GTEST_SKIP() << unsafe;
        }
        if (const char* missing = corvanetest::missingDeviceServices()) {
            FAIL() << missing;
        }
        makeSharedFolder(devicepath::path("/tmp"));
        makeSharedFolder(devicepath::path("/var/run"));
        makeSharedFolder(devicepath::path("/var/local"));
        makeSharedFolder(devicepath::path("/var/local/wpp"));
        log_ = devicepath::path("/tmp/Glyphora_log.txt");
        pidFile_ = devicepath::path("/var/run/Glyphora.pid");
        context_ = devicepath::path("/var/local/wpp/getBookOpenParams.json");
        unlink(log_.c_str());
        unlink(pidFile_.c_str());
        // Every test starts from an empty cache: no presets store of any user
        // (a user's store is named after them, "<id>psdk-presets.db"), no
        // cached book context, so each one walks the first start.
        for (const auto& entry : fs::directory_iterator(devicepath::path("/var/local/wpp"))) {
            fs::remove_all(entry.path());
        }

        // The pid-file guard loads its library from a fixed device path.
        ASSERT_TRUE(placeFile(TAMSELUTILS_LIBRARY, devicepath::path("/usr/lib/libtamselutils.so")));

        std::string pattern = ::testing::TempDir() + "glyphora-test-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        chmod(folder_.c_str(), 0755);
        readerRecord_ = folder_ + "/reader.txt";
        metricsRecord_ = folder_ + "/metrics.txt";
    }

    void TearDown() override {
        menu_.reset();
        reader_.reset();
        metrics_.reset();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
        if (!pidFile_.empty()) {
            unlink(pidFile_.c_str());
        }
    }

    // fake-reader, answering or not, and fake-metricsd unless told otherwise.
    void startFakes(bool answering = true) { startFakes(answering, answering); }
    void startFakes(bool answering, bool metricsDaemon) {
        std::vector<std::string> reader = {FAKE_READER, "--port", "12606", "--record", readerRecord_};
        if (!answering) {
            reader.push_back("--no-answer");
        }
        reader_ = std::make_unique<fakehttp::FakeProgram>(reader);
        ASSERT_TRUE(reader_->running());
        if (metricsDaemon) {
            metrics_ = std::make_unique<fakehttp::FakeProgram>(
                std::vector<std::string>{FAKE_METRICSD, "--record", metricsRecord_, "--port", "7668"});
            ASSERT_TRUE(metrics_->running());
        }
    }

    void startMenu(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {kProgram, "--home", kHome};
        args.insert(args.end(), extra.begin(), extra.end());
        menu_ = std::make_unique<Process>(args, true);
    }

    // Reads the menu's standard output until the last start-up time stamp;
    // a menu that ended before it fails the test with its report.
    std::vector<std::string> startUpLines() {
        std::vector<std::string> lines;
        std::string line;
        while (menu_->readLine(line, kStartTime)) {
            lines.push_back(line);
            if (line.find("reacNativeApp: End") != std::string::npos) {
                return lines;
            }
        }
        if (menu_->waitForExit(std::chrono::seconds(2)) != -1) {
            ADD_FAILURE() << "the menu ended during its start-up: " << menu_->endReport();
        }
        return lines;
    }

    // Whether the menu's log comes to hold `text` within `limit`; a menu
    // that has ended without writing it fails the wait at once.
    ::testing::AssertionResult waitForLog(const std::string& text, std::chrono::milliseconds limit) {
        return waitForText(log_, text, limit, menu_.get());
    }

    // Starts the menu and waits until it has left INIT.
    void startMenuToIdle() {
        startMenu();
        ASSERT_EQ(startUpLines().size(), 7u) << readFile(log_);
        ASSERT_TRUE(waitForLog("State transition from INIT to IDLE", kStepTime)) << readFile(log_);
    }

    // Caches the fixture's book-open context, with each (from, to) of
    // `changes` applied to its text.
    void writeContext(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
        std::ifstream fixture(GLYPHORA_BOOK_OPEN_FIXTURE);
        std::ostringstream read;
        read << fixture.rdbuf();
        std::string text = read.str();
        for (const auto& change : changes) {
            const std::size_t at = text.find(change.first);
            ASSERT_NE(at, std::string::npos) << change.first;
            text.replace(at, change.first.size(), change.second);
        }
        const std::string staging = context_ + ".new";
        {
            std::ofstream out(staging);
            out << text;
        }
        chmod(staging.c_str(), 0644);
        ASSERT_EQ(rename(staging.c_str(), context_.c_str()), 0);
    }

    // The records fake-reader kept of one event, as parsed JSON bodies.
    std::vector<JsonContainer> readerEvents(const std::string& event) {
        std::vector<JsonContainer> found;
        std::istringstream lines(readFile(readerRecord_));
        std::string line;
        while (std::getline(lines, line)) {
            try {
                JsonContainer record = JsonContainer::parseJson(line);
                if (record["event"].getValue<std::string>() == event) {
                    found.push_back(record["body"]);
                }
            } catch (const std::exception&) {
            }
        }
        return found;
    }

    // The font size the reader was told about last, -1 when none.
    int lastFontSizeToReader() {
        int size = -1;
        std::vector<JsonContainer> events = readerEvents("OnAaSettingChanged");
        for (JsonContainer& body : events) {
            const std::string text = body.toJson();
            std::smatch match;
            // The record holds the request's text as a JSON string, so its
            // quotes come escaped.
            static const std::regex kFontSize("fontSize[^0-9-]*index[^0-9-]*(-?[0-9]+)");
            if (std::regex_search(text, match, kFontSize)) {
                size = std::stoi(match[1]);
            }
        }
        return size;
    }

    int terminateMenu(std::chrono::milliseconds limit) {
        kill(menu_->pid(), SIGTERM);
        return menu_->waitForExit(limit);
    }

    std::unique_ptr<Process> menu_;
    std::unique_ptr<fakehttp::FakeProgram> reader_;
    std::unique_ptr<fakehttp::FakeProgram> metrics_;
    std::string folder_;
    std::string readerRecord_;
    std::string metricsRecord_;
    std::string log_;
    std::string pidFile_;
    std::string context_;
};

}  // namespace glyphoratest
