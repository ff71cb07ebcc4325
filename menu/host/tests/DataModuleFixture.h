#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/Glyphora.h"
#include "fakehttp/FakeProgram.h"
#include "reactNative/ReactNative.h"
#include "reactNative/testing/HostTestDriver.h"
#include "utils/json/JsonContainer.h"

namespace datatest {

struct HttpReply {
    bool ok = false;   // an HTTP answer came
    long status = 0;
    std::string body;  // as received, the zero byte included
};

// One process as the menu runs: the application object on the main loop,
// the data module (with the fake bridge) on the real messaging ports and the
// private device bus, the JS host with its test driver, and fake-reader on
// the reader's port. The lifecycle starts in INIT; start() leaves it.
class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // INIT_FINISHED: the INIT-leaving hook runs with the context file as it
    // then is.
    void start();
    // Performs the events' transitions at once, on this (the main) thread.
    void handle(std::initializer_list<aaMenuApp::aaMenuAppEnum::LifecycleEvent> events);
    // Runs the main loop until every lifecycle event queued so far is handled
    // (a pause holds them).
    void runPendingEvents();

    // Sends the event to the menu's port as the reader does ("senderPort:
    // 12606"), running the main loop meanwhile.
    HttpReply request(const std::string& name, const std::string& body);
    // The reply as canonical JSON text (members sorted), after checking that
    // it came 200 and ends in one zero byte.
    std::string replyJson(const std::string& name, const std::string& body);

    void writeContext(const std::string& text);
    void removeContext();
    static std::string contextPath();

    // The JS events delivered so far of that name, oldest first, as
    // canonical JSON; waits for the script thread first.
    std::vector<std::string> jsEvents(const std::string& name);
    // The fake reader's record lines, once there are at least `count`.
    std::vector<std::string> readerLines(size_t count);
    // The module's log lines "SEVERITY (level) message".
    std::vector<std::string> moduleLog();
    int countLog(const std::string& line);

    // fake-reader on 12606 again, with these extra arguments; none at all
    // when `run` is false.
    void restartReader(bool run, std::vector<std::string> extra = {});

    static std::string canonical(const std::string& json);

    std::unique_ptr<aaMenuApp::Glyphora> app_;
    std::shared_ptr<aaMenuApp::AaMenuDataProvider> module_;
    reactNative::ReactNative* host_ = nullptr;
    std::unique_ptr<reactNative::testing::HostTestDriver> driver_;
    std::unique_ptr<fakehttp::FakeProgram> reader_;
    std::string folder_;
    std::string record_;
    // How many prepareForShutdown calls the bridge had seen when a SHUTDOWN
    // handler registered at the front before the module ran; -1 until then.
    int shutdownProbe_ = -1;

private:
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

}  // namespace datatest
