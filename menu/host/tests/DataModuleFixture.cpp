#include "DataModuleFixture.h"

#include <curl/curl.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "aaMenuApp/testing/FakeBridge.h"
#include "MenuTestSupport.h"
#include "PagoraIpc/VeskWrapper.h"
#include "devicepath/DevicePath.h"

namespace datatest {

using aaMenuApp::aaMenuAppEnum::LifecycleEvent;
using aaMenuApp::aaMenuAppEnum::LifecycleState;
using aaMenuApp::aaMenuAppEnum::LifecycleStateTransitionStage;

namespace {

size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

HttpReply send(const std::string& name, const std::string& body) {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("eventName: " + name).c_str());
    headers = curl_slist_append(headers, "senderPort: 12606");
    headers = curl_slist_append(headers, "Content-Type: text/plain");
    headers = curl_slist_append(headers, "Expect:");
    const std::string url = "http://127.0.0.1:" + std::to_string(aaMenuApp::AaMenuDataProvider::MENU_PORT) + "/api";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    reply.ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

gboolean setFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

void DataModuleTest::SetUp() {
    ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)";
    ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr) << "the private bus is needed (scripts/test starts it)";
    PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
        if (line.tag != "AaMenuDataProvider") {
            return;
        }
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.push_back(line.severity + " (" + std::to_string(line.level) + ") " + line.message);
    });
    fakebridge::reset();
    removeContext();

    std::string folder = ::testing::TempDir() + "glyphora-data-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    folder_ = folder;
    record_ = folder_ + "/reader.txt";
    restartReader(true);

    app_ = std::make_unique<aaMenuApp::Glyphora>();
    // The sanitizers alone exceed the device's limit.
    app_->setMemoryLimitInKBytes(UINT_MAX);
    app_->registerStateTransitionHandler(LifecycleState::SHUTDOWN, LifecycleStateTransitionStage::STATE_ENTERING,
                                         [this](LifecycleState) {
                                             shutdownProbe_ = fakebridge::countCalls("prepareForShutdown");
                                             return false;
                                         },
                                         true);
    PagoraIpc::VeskWrapper::setDefaultSource("com.zentro.glyphora.datatest");
    module_ = std::make_shared<aaMenuApp::AaMenuDataProvider>(
        aaMenuApp::AaMenuDataProvider::Wiring{app_.get(), true});
    app_->setDataProvider(module_);
    host_ = reactNative::ReactNative::createInstance({module_}, {}, "");
    driver_ = std::make_unique<reactNative::testing::HostTestDriver>(*host_);
}

void DataModuleTest::TearDown() {
    driver_.reset();
    if (host_ != nullptr) {
        host_->deleteInstance();
        host_ = nullptr;
    }
    if (app_) {
        app_->setDataProvider(nullptr);
    }
    module_.reset();
    app_.reset();
    reader_.reset();
    removeContext();
    PagoraUtils::Logger::setTestSink({});
    if (!folder_.empty()) {
        std::filesystem::remove_all(folder_);
    }
}

void DataModuleTest::start() { handle({LifecycleEvent::INIT_FINISHED}); }

void DataModuleTest::handle(std::initializer_list<LifecycleEvent> events) {
    for (LifecycleEvent event : events) {
        app_->handleLifecycleEvent(event);
    }
}

void DataModuleTest::runPendingEvents() {
    // Drains are 1 ms time-outs added before this one, so they run first.
    bool fired = false;
    g_timeout_add(20, setFlag, &fired);
    ASSERT_TRUE(menutest::runMainLoopUntil([&] { return fired; }, std::chrono::seconds(10)));
}

HttpReply DataModuleTest::request(const std::string& name, const std::string& body) {
    std::future<HttpReply> pending = std::async(std::launch::async, [name, body] { return send(name, body); });
    EXPECT_TRUE(menutest::runMainLoopUntil(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(30)))
        << name << " got no answer";
    return pending.get();
}

std::string DataModuleTest::replyJson(const std::string& name, const std::string& body) {
    const HttpReply reply = request(name, body);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.status, 200);
    if (reply.body.empty() || reply.body.back() != '\0') {
        ADD_FAILURE() << "reply without its zero byte: " << reply.body;
        return reply.body;
    }
    return canonical(reply.body.substr(0, reply.body.size() - 1));
}

std::string DataModuleTest::contextPath() { return devicepath::path("/var/local/wpp/getBookOpenParams.json"); }

void DataModuleTest::writeContext(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(contextPath()).parent_path());
    std::ofstream(contextPath(), std::ios::binary | std::ios::trunc) << text;
}

void DataModuleTest::removeContext() { unlink(contextPath().c_str()); }

std::vector<std::string> DataModuleTest::jsEvents(const std::string& name) {
    driver_->flush();
    std::vector<std::string> bodies;
    for (auto& event : driver_->takeEvents()) {
        if (event.name == name) {
            bodies.push_back(event.body.toJson());
        }
    }
    return bodies;
}

std::vector<std::string> DataModuleTest::readerLines(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines;
    while ((lines = fakehttp::ReadLines(record_)).size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return lines;
}

std::vector<std::string> DataModuleTest::moduleLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

int DataModuleTest::countLog(const std::string& line) {
    int count = 0;
    for (const std::string& entry : moduleLog()) {
        count += entry == line ? 1 : 0;
    }
    return count;
}

void DataModuleTest::restartReader(bool run, std::vector<std::string> extra) {
    reader_.reset();
    if (!run) {
        return;
    }
    std::vector<std::string> args{FAKE_READER, "--port", "12606", "--record", record_};
    args.insert(args.end(), extra.begin(), extra.end());
    reader_ = std::make_unique<fakehttp::FakeProgram>(args);
    ASSERT_TRUE(reader_->running()) << "fake-reader did not start on 12606";
}

std::string DataModuleTest::canonical(const std::string& json) {
    try {
        return utils::json::JsonContainer::parseJson(json).toJson();
    } catch (const std::exception&) {
        return "not JSON: " + json;
    }
}

}  // namespace datatest
