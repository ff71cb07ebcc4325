// The data module as the reader meets it: JSON-RPC requests on 12608, the
// settings it is sent on 12606, and the two device-bus events.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataModuleFixture.h"
#include "aaMenuApp/testing/FakeBridge.h"
#include "MenuTestSupport.h"
#include "MetricsTestSupport.h"
#include "PagoraIpc/VeskEvent.h"
#include "PagoraIpc/VeskWrapper.h"
#include "aaMenuApp/HostHooks.h"
#include "utils/Exception.h"

namespace datatest {
namespace {

using aaMenuApp::AaMenuDataProvider;
using aaMenuApp::aaMenuAppEnum::LifecycleEvent;
using aaMenuApp::aaMenuAppEnum::LifecycleState;
using utils::json::JsonContainer;

const char* const kContext = R"({"params":{"context":{"profile_ID":"u1","orientation_type":"default"}}})";
const char* const kEnvelopeError =
    R"({"error":{"code":500,"message":"Failed to parse json or get msg id"},"jsonrpc":"2.0"})";

// The menu's log goes to a file of the test's own, without time stamps, while
// this lives; to nowhere afterwards.
class LogFile {
public:
    explicit LogFile(std::string path) : path_(std::move(path)), mask_(PagoraUtils::Logger::optionsMask()) {
        EXPECT_TRUE(PagoraUtils::Logger::setFilePath(path_));
        PagoraUtils::Logger::setOptionsMask(0);
    }
    ~LogFile() {
        PagoraUtils::Logger::setOptionsMask(mask_);
        PagoraUtils::Logger::setFilePath("/dev/null");
    }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    std::string path_;
    unsigned mask_;
};

std::string handlerError(const std::string& id) {
    return R"({"error":{"code":500,"message":"Failed to handle request"},"id":")" + id + R"(","jsonrpc":"2.0"})";
}

TEST_F(DataModuleTest, TheEnvelopeEchoesTheIdAsText) {
    start();
    const std::pair<std::string, std::string> cases[] = {{R"({"id":7})", "7"},
                                                         {R"({"id":"a"})", "a"},
                                                         {R"({"id":true})", "1"},
                                                         {R"({"id":8})" + std::string(1, '\0') + "trailing", "8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(replyJson("CloseBookNotify", c.first),
                  R"({"id":")" + c.second + R"(","jsonrpc":"2.0","result":true})");
    }
    EXPECT_EQ(fakebridge::countCalls("onBookClosed"), 4);
    EXPECT_EQ(countLog(R"(INFO (2) Message received: {"id":"a"})"), 1);
    EXPECT_EQ(countLog(R"(INFO (2) Response message: {"id":"a","jsonrpc":"2.0","result":true})"), 1);
}

TEST_F(DataModuleTest, AMalformedRequestGetsTheEnvelopeErrorAndNoHandlerRuns) {
    start();
    const std::string deep = std::string(101, '[') + std::string(101, ']');
    const std::pair<const char*, std::string> cases[] = {
        {"no id", R"({"jsonrpc":"2.0"})"},
        {"null id", R"({"id":null})"},
        {"object id", R"({"id":{}})"},
        {"array", "[]"},
        {"not JSON", "x"},
        {"empty body", ""},
        {"only a zero byte", std::string(1, '\0')},
        {"nesting deeper than 100", R"({"id":1,"p":)" + deep + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        for (const char* name : {"GetOpenBookParams", "SetFontSizeId", "CloseBookNotify"}) {
            EXPECT_EQ(replyJson(name, c.second), kEnvelopeError) << name;
        }
    }
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{});
    EXPECT_EQ(app_->popEvent(), static_cast<LifecycleEvent>(0)) << "no lifecycle event queued";

    // Above the messaging server's limit: refused before any handler.
    const HttpReply tooLarge = request("SetFontSizeId", R"({"id":1,"params":1,"pad":")" +
                                                            std::string(2 * 1024 * 1024, 'a') + "\"}");
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{});
}

TEST_F(DataModuleTest, GetOpenBookParamsOpensFromTheContextFileAndPauses) {
    start();
    // No context file: an answer without "params", and the book opens once
    // the pause is over.
    EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":1,"params":{"ignored":true}})"), R"({"id":"1","jsonrpc":"2.0"})");
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{});
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::IDLE) << "the pause holds OPEN_BOOK_REQUEST";
    app_->stopYieldLifecycleEvent();
    runPendingEvents();
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::AA_MENU_BACKGROUND);
    handle({LifecycleEvent::CLOSE_BOOK_NOTIFY});

    writeContext(kContext);
    fakebridge::reset();
    fakebridge::setBookOpenResult(R"([{"key":"font","value":3}])");
    EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":2})"),
              R"({"id":"2","jsonrpc":"2.0","params":[{"key":"font","value":3}]})");
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{"onBookOpen(" + canonical(kContext) + ")"});

    // The same book again: the bridge reports no change.
    fakebridge::setBookOpenResult("null");
    EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":3})"), R"({"id":"3","jsonrpc":"2.0"})");
    app_->stopYieldLifecycleEvent();
    runPendingEvents();
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::AA_MENU_BACKGROUND);
}

// The parsed document is kept only while the file stays the same version:
// each change is read again, also a second write within one tick of the file
// system's clock that leaves size and time stamp as they were.
TEST_F(DataModuleTest, AChangedContextFileIsReadAgain) {
    start();
    const std::string first = R"({"params":{"context":{"profile_ID":"u1","orientation_type":"default"}}})";
    const std::string second = R"({"params":{"context":{"profile_ID":"u2","orientation_type":"default"}}})";
    const std::string longer = R"({"params":{"context":{"profile_ID":"u22","orientation_type":"default"}}})";
    const std::string path = contextPath();
    auto stampOf = [&] {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        return info.st_mtim;
    };
    auto stamp = [&](struct timespec when) {
        const struct timespec times[2] = {when, when};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const struct timespec past = {time(nullptr) - 60, 0};
    auto replaceByRename = [&](const std::string& text) {
        // Beside the file, as a writer that replaces it does: a rename
        // does not cross mounts.
        const std::string fresh = path + ".new";
        std::ofstream(fresh, std::ios::binary) << text;
        std::filesystem::rename(fresh, path);
    };
    struct Case {
        const char* name;
        std::string before;
        std::function<void()> change;
        std::string after;
    };
    const Case cases[] = {
        {"rewritten in place, another size", first, [&] { writeContext(longer); stamp(past); }, longer},
        {"rewritten in place, another time stamp", first,
         [&] { writeContext(second); stamp({past.tv_sec + 1, 0}); }, second},
        {"replaced by another file", first, [&] { replaceByRename(second); stamp(past); }, second},
        {"rewritten within the same tick", first,
         [&] {
             const struct timespec same = stampOf();
             writeContext(second);
             stamp(same);
         },
         second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeContext(c.before);
        if (std::string(c.name) != "rewritten within the same tick") {
            stamp(past);  // an old file: the one its stamp names for sure
        }
        for (int i = 0; i < 2; ++i) {
            fakebridge::reset();
            EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":1})"), R"({"id":"1","jsonrpc":"2.0"})");
            EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{"onBookOpen(" + canonical(c.before) + ")"});
        }
        c.change();
        fakebridge::reset();
        EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":2})"), R"({"id":"2","jsonrpc":"2.0"})");
        EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{"onBookOpen(" + canonical(c.after) + ")"});
    }
    removeContext();
    fakebridge::reset();
    EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":3})"), R"({"id":"3","jsonrpc":"2.0"})");
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{});
}

// A request's lines reach the log file together once it is answered, with
// their texts and in their order.
TEST_F(DataModuleTest, ARequestsLogLinesReachTheFileTogetherInOrder) {
    start();
    LogFile log(folder_ + "/menu.log");
    std::string midRequest;
    PagoraUtils::Logger::setTestSink([&](const PagoraUtils::LogLine& line) {
        if (line.message.rfind("Response message:", 0) == 0) {
            midRequest = log.text();
        }
    });
    EXPECT_EQ(replyJson("CloseBookNotify", R"({"id":"a"})"), R"({"id":"a","jsonrpc":"2.0","result":true})");
    PagoraUtils::Logger::setTestSink({});
    EXPECT_EQ(midRequest.find("CloseBookNotify"), std::string::npos) << "written before the answer:\n" << midRequest;

    // Source line numbers left out: they are no part of the text.
    const std::regex lineNumber(R"(^(\S+ \S+):\d+ )");
    std::vector<std::string> lines;
    std::istringstream text(log.text());
    for (std::string line; std::getline(text, line);) {
        if (line.find("SoupIpcServer:") != std::string::npos || line.find("AaMenuDataProvider:") != std::string::npos) {
            lines.push_back(std::regex_replace(line, lineNumber, "$1 "));
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CRITICAL SoupIpcServer (10) Received event: CloseBookNotify at 12608 from 12606",
                         R"(INFO AaMenuDataProvider (2) Message received: {"id":"a"})",
                         R"(INFO AaMenuDataProvider (2) Response message: {"id":"a","jsonrpc":"2.0","result":true})",
                         "CRITICAL SoupIpcServer (10) Successfully handled HTTP event: CloseBookNotify at 12608 from "
                         "12606",
                     }));
}

// A large reply (the settings of a book) is logged cut, so the log, which
// lives in memory on the device, grows by its first KiB only.
TEST_F(DataModuleTest, AReplyOverOneKibIsLoggedCut) {
    start();
    LogFile log(folder_ + "/menu.log");
    writeContext(kContext);
    std::string settings = "[";
    for (int i = 0; i < 2000; ++i) {
        settings += (i > 0 ? "," : "") + std::string(R"({"key":"setting)") + std::to_string(i) + R"(","value":1})";
    }
    settings += "]";
    fakebridge::setBookOpenResult(settings);
    const std::size_t before = log.text().size();
    const std::string reply = replyJson("GetOpenBookParams", R"({"id":1})");
    EXPECT_GT(reply.size(), 32u * 1024);
    const std::string grown = log.text().substr(before);
    EXPECT_LT(grown.size(), 4u * 1024) << grown.substr(0, 2048);
    const std::size_t at = grown.find("Response message: ");
    ASSERT_NE(at, std::string::npos) << grown;
    const std::string line = grown.substr(at, grown.find('\n', at) - at);
    EXPECT_LE(line.size(), 1100u);
    EXPECT_NE(line.find(" (" + std::to_string(reply.size()) + " bytes)"), std::string::npos) << line;
}

TEST_F(DataModuleTest, AFailedBookOpenIsAnsweredWithAnErrorAndStartsNoPause) {
    start();
    const std::pair<const char*, std::string> cases[] = {
        {"the bridge throws", kContext},
        {"the file is not JSON", "{not json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        writeContext(c.second);
        fakebridge::reset();
        fakebridge::throwOn("onBookOpen");
        EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":9})"), handlerError("9"));
        EXPECT_EQ(app_->popEvent(), static_cast<LifecycleEvent>(0)) << "no pause, no OPEN_BOOK_REQUEST";
        const std::string shown = std::string(c.first) == std::string("the bridge throws") ? canonical(c.second) : c.second;
        EXPECT_EQ(countLog("ERROR (10) FATAL: failed to init sdk with json string:" + shown), 1);
    }
    EXPECT_EQ(countLog("ERROR (10)     Error: fake bridge failure"), 1);
    EXPECT_EQ(replyJson("CloseBookNotify", R"({"id":10})"), R"({"id":"10","jsonrpc":"2.0","result":true})");
}

TEST_F(DataModuleTest, OpenAaDialogInIdleNeedsAContextFile) {
    start();
    const char* const invalid =
        "Open Aa Menu request received without open book request, and context file is invalid";
    for (const char* context : {"", "{}", "{broken"}) {
        SCOPED_TRACE(context);
        removeContext();
        if (*context != '\0') {
            writeContext(context);
        }
        EXPECT_EQ(replyJson("OpenAaDialog", R"({"id":4})"),
                  R"({"error":{"code":500,"message":")" + std::string(invalid) + R"("},"id":"4","jsonrpc":"2.0"})");
        runPendingEvents();
        EXPECT_EQ(app_->getCurrentState(), LifecycleState::IDLE);
    }
    EXPECT_EQ(countLog("ERROR (10) " + std::string(invalid)), 3);

    // With a context: OPEN_BOOK_REQUEST, then OPEN_AA_MENU, the library
    // untouched, and the metric record.
    writeContext(kContext);
    EXPECT_EQ(replyJson("OpenAaDialog", R"({"id":5})"), R"({"id":"5","jsonrpc":"2.0","result":true})");
    runPendingEvents();
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::AA_MENU_FOREGROUND);
    EXPECT_EQ(fakebridge::countCalls("onBookOpen"), 0);
    EXPECT_EQ(countLog("ERROR (10) Open Aa Menu request received without open book request, but context file is "
                       "there. Bypass opening"),
              1);
    std::vector<menutest::SentRecord> records;
    ASSERT_TRUE(menutest::fakeMetrics().takeThrough("pagora_open_aamenu_v2", records));
    EXPECT_EQ(records.back().strings, (std::vector<std::pair<std::string, std::string>>{{"info", "success"}}));
}

TEST_F(DataModuleTest, OpenAaDialogDuringTheBookOpenPauseShowsTheMenuAtOnce) {
    start();
    writeContext(kContext);
    EXPECT_EQ(replyJson("GetOpenBookParams", R"({"id":1})"), R"({"id":"1","jsonrpc":"2.0"})");
    EXPECT_EQ(replyJson("OpenAaDialog", R"({"id":2})"), R"({"id":"2","jsonrpc":"2.0","result":true})");
    runPendingEvents();
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::AA_MENU_FOREGROUND);
    // The valid file took the IDLE branch, so OPEN_BOOK_REQUEST came twice;
    // the second has no transition from the background.
    EXPECT_EQ(jsEvents("onLifecycleStateChanged"), std::vector<std::string>{R"({"showUI":true})"});
}

TEST_F(DataModuleTest, ReaderChangesReachTheBridge) {
    start();
    struct Case {
        const char* name;
        std::string body;
        std::string reply;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"SetFontSizeId", R"({"id":1,"params":4})", R"({"id":"1","jsonrpc":"2.0","result":true})",
         {"onJavaFontSizeChangeRequest(4)"}},
        {"SetFontSizeId", R"({"id":2,"params":"abc"})", handlerError("2"), {}},
        {"EnableGlossa", R"({"id":3,"params":"on"})", R"({"id":"3","jsonrpc":"2.0","result":true})",
         {"onJavaGlossaEnableRequest(true)"}},
        {"EnableGlossa", R"({"id":4,"params":[]})", handlerError("4"), {}},
        {"SetReadingProgress", R"({"id":5,"params":"page"})", R"({"id":"5","jsonrpc":"2.0","result":true})",
         {"onJavaReadingProgressChangeRequest(page)"}},
        {"SetReadingProgress", R"({"id":6})", handlerError("6"), {}},
        {"SendSettingsOnOTA", R"({"id":7,"params":{}})", R"({"error":true,"id":"7","jsonrpc":"2.0"})", {}},
        {"SendSettingsOnOTA", R"({"id":8})", R"({"error":true,"id":"8","jsonrpc":"2.0"})", {}},
        {"SendSettingsOnOTA", R"({"id":9,"params":{"font":"x"}})", R"({"id":"9","jsonrpc":"2.0","result":true})",
         {R"(migrateSettings({"font":"x"}))"}},
        {"CloseBookNotify", R"({"id":10})", R"({"id":"10","jsonrpc":"2.0","result":true})", {"onBookClosed()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fakebridge::reset();
        EXPECT_EQ(replyJson(c.name, c.body), c.reply);
        EXPECT_EQ(fakebridge::calls(), c.calls);
    }
    fakebridge::setMigrateResult(false);
    EXPECT_EQ(replyJson("SendSettingsOnOTA", R"({"id":11,"params":[1]})"), R"({"error":true,"id":"11","jsonrpc":"2.0"})");
    fakebridge::reset();
    fakebridge::throwOn("onJavaFontSizeChangeRequest");
    EXPECT_EQ(replyJson("SetFontSizeId", R"({"id":12,"params":1})"), handlerError("12"));
    EXPECT_EQ(countLog("ERROR (10) Failed to handle SetFontSizeId: fake bridge failure"), 1);
    // The menu still answers, and the mutex is free.
    fakebridge::reset();
    EXPECT_EQ(replyJson("SetFontSizeId", R"({"id":13,"params":1})"), R"({"id":"13","jsonrpc":"2.0","result":true})");
}

TEST_F(DataModuleTest, CloseBookNotifyTakesTheBookBackToIdle) {
    start();
    handle({LifecycleEvent::OPEN_BOOK_REQUEST});
    EXPECT_EQ(replyJson("CloseBookNotify", R"({"id":1})"), R"({"id":"1","jsonrpc":"2.0","result":true})");
    runPendingEvents();
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::IDLE);
}

std::string outgoing(const std::string& id, const std::string& params) {
    return R"({"event":"OnAaSettingChanged","body":"{\"id\":\")" + id +
           R"(\",\"jsonrpc\":\"2.0\",\"method\":\"OnAaSettingChanged\",\"params\":)" + params +
           R"(,\"return_type\":\"boolean\"}"})";
}

TEST_F(DataModuleTest, ChangedSettingsGoToTheReaderWithIdsFromZero) {
    start();
    // Zero in a process of its own, as ctest runs each test.
    const unsigned long long first = AaMenuDataProvider::g_globalMsgId.load();
    module_->onAaSettingChangedToJava(JsonContainer::parseJson("[1]"));
    module_->onAaSettingChangedToJava(JsonContainer::parseJson(R"([{"k":2}])"));
    const std::vector<std::string> lines = readerLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], outgoing(std::to_string(first), "[1]"));
    EXPECT_EQ(lines[1], outgoing(std::to_string(first + 1), R"([{\"k\":2}])"));
    EXPECT_EQ(countLog("INFO (2) Send OnAaSettingChanged event."), 2);
}

TEST_F(DataModuleTest, AContextAtStartUpIsSentToTheReader) {
    writeContext(kContext);
    fakebridge::setBookOpenResult("[7]");
    const unsigned long long first = AaMenuDataProvider::g_globalMsgId.load();
    start();
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{"onBookOpen(" + canonical(kContext) + ")"});
    const std::vector<std::string> lines = readerLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], outgoing(std::to_string(first), "[7]"));
}

TEST_F(DataModuleTest, AContextThatDoesNotParseAtStartUpLeavesTheMenuRunning) {
    writeContext("{broken");
    start();
    EXPECT_EQ(app_->getCurrentState(), LifecycleState::IDLE);
    EXPECT_EQ(countLog("ERROR (10) FATAL: failed to init sdk with json string:{broken"), 1);
    EXPECT_EQ(fakebridge::calls(), std::vector<std::string>{});
    EXPECT_EQ(replyJson("CloseBookNotify", R"({"id":1})"), R"({"id":"1","jsonrpc":"2.0","result":true})");
}

TEST_F(DataModuleTest, RequestsFromTwoThreadsGetDistinctIds) {
    start();
    const unsigned long long first = AaMenuDataProvider::g_globalMsgId.load();
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i] { module_->onAaSettingChangedToJava(JsonContainer::parseJson(std::to_string(i))); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(AaMenuDataProvider::g_globalMsgId.load(), first + kThreads);
    // A send that overlaps another on the connection is refused unsent;
    // those that went out carry ids of their own.
    std::set<std::string> ids;
    const std::vector<std::string> lines = fakehttp::ReadLines(record_);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        JsonContainer body = JsonContainer::parseJson(JsonContainer::parseJson(line)["body"].getValue<std::string>());
        ids.insert(body["id"].getValue<std::string>());
    }
    EXPECT_EQ(ids.size(), lines.size());
}

TEST_F(DataModuleTest, AnAbsentOrSilentReaderCrashesNothing) {
    start();
    restartReader(false);
    module_->onAaSettingChangedToJava(JsonContainer::parseJson("[1]"));
    restartReader(true, {"--no-answer"});
    // Returns once the messaging time-out has passed.
    module_->onAaSettingChangedToJava(JsonContainer::parseJson("[2]"));
    EXPECT_EQ(readerLines(1).size(), 1u);
    EXPECT_EQ(countLog("INFO (2) Send OnAaSettingChanged event."), 2);
    EXPECT_EQ(replyJson("CloseBookNotify", R"({"id":1})"), R"({"id":"1","jsonrpc":"2.0","result":true})");
}

// Sends one bus event with one text parameter from `publisher`.
void busEvent(const std::string& publisher, const std::string& name, const std::string& value) {
    static std::vector<std::shared_ptr<PagoraIpc::VeskWrapper>> senders;
    std::shared_ptr<PagoraIpc::VeskWrapper> sender = PagoraIpc::VeskWrapper::getInstance(publisher);
    senders.push_back(sender);
    auto event = std::make_unique<PagoraIpc::VeskEvent>(sender->impl.get(), name);
    event->addParam<std::string>(value);
    sender->sendEventImpl(std::move(event));
}

TEST_F(DataModuleTest, FontsUpdateSendsOneOnDataChangedWithOnlyTheFonts) {
    start();
    handle({LifecycleEvent::OPEN_BOOK_REQUEST});
    fakebridge::reset();
    fakebridge::setFonts(R"({"list":["Serif"]})");
    busEvent("com.tamsel.userFontsScan", "FontsUpdate", "");
    ASSERT_TRUE(driver_->waitForEvent("onDataChanged", std::chrono::seconds(10)));
    // A second update marks the end of what the first one sent.
    fakebridge::setFonts(R"({"list":["Sans"]})");
    busEvent("com.tamsel.userFontsScan", "FontsUpdate", "again");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> events;
    while (events.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& event : jsEvents("onDataChanged")) {
            events.push_back(event);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(events, (std::vector<std::string>{R"({"fonts":{"list":["Serif"]}})", R"({"fonts":{"list":["Sans"]}})"}));
    EXPECT_EQ(fakebridge::countCalls("updateSideloadableFontList"), 2);
    // Waits, through the module mutex, for the bus thread to leave the module.
    EXPECT_EQ(replyJson("CloseBookNotify", R"({"id":1})"), R"({"id":"1","jsonrpc":"2.0","result":true})");
}

TEST_F(DataModuleTest, ZvJustifyThatIsNotANumberIsLoggedAndChangesNothing) {
    start();
    busEvent("com.tamsel.zvr", "zvJustify", "abc");
    busEvent("com.tamsel.zvr", "zvJustify", "1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fakebridge::countCalls("onJustificationEnableStateChange") < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fakebridge::calls(), (std::vector<std::string>{"onJustificationEnableStateChange(abc)",
                                                             "onJustificationEnableStateChange(1)"}));
    EXPECT_EQ(countLog("ERROR (10) zvJustify abc not applied: stoi"), 1);
    EXPECT_EQ(replyJson("CloseBookNotify", R"({"id":1})"), R"({"id":"1","jsonrpc":"2.0","result":true})");
}

TEST_F(DataModuleTest, TheHostHooksAnswerFromTheApplicationAndTheContextFile) {
    // The fixture's application object is not the process's one.
    EXPECT_THROW(aaMenuApp::hostLogEachSDKCall(), utils::Exception);
    aaMenuApp::Glyphora::createApplication();
    EXPECT_TRUE(aaMenuApp::hostLogEachSDKCall()) << "logged unless \"log-sdk\" was given";

    EXPECT_EQ(aaMenuApp::hostReadContextFromCache().getType(), JsonContainer::NULLT);
    writeContext(kContext);
    EXPECT_EQ(aaMenuApp::hostReadContextFromCache().toJson(), canonical(kContext));
    writeContext("{broken");
    EXPECT_THROW(aaMenuApp::hostReadContextFromCache(), utils::Exception);
}

}  // namespace
}  // namespace datatest
