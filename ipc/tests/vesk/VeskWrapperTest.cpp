#include "PagoraIpc/VeskWrapper.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PagoraIpc/MethodContainer.h"
#include "PagoraIpc/VeskEvent.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

extern char** environ;

namespace {

using PagoraIpc::VeskEvent;
using PagoraIpc::VeskWrapper;
using utils::json::JsonContainer;

// A service name no other test process uses.
std::string uniqueService(const std::string& suffix) {
    return "com.tamsel.wirrowtest" + std::to_string(getpid()) + suffix;
}

struct PeerResult {
    int exitStatus = -1;
    std::string output;
};

// Runs the peer program: another process on the bus.
PeerResult runPeer(const std::vector<std::string>& args) {
    PeerResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> storage = {WIRROW_VESK_PEER};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, WIRROW_VESK_PEER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned == 0) {
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(fds[0]);
    return result;
}

// A program that keeps running beside the test, read line by line.
class LineReader {
public:
    explicit LineReader(std::vector<std::string> argv) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(&arg[0]);
        }
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }

    ~LineReader() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // The next line without its newline, or "<timeout>" / "<eof>".
    std::string readLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return "<timeout>";
            }
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                return "<eof>";
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

// Collects what the bound handlers receive on the bus library's thread.
class Recorder {
public:
    void onText(std::string value) { push("text:" + value); }
    void onSecond(std::string value) { push("second:" + value); }
    void onNumber(int value) { push("int:" + std::to_string(value)); }
    void onPair(int number, std::string text) { push("pair:" + std::to_string(number) + ":" + text); }
    void onThrow(std::string) { throw utils::Exception("handler failed"); }

    // Waits until at least count calls arrived (or a time-out), then returns
    // them and starts afresh.
    std::vector<std::string> take(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
        std::vector<std::string> out;
        out.swap(calls_);
        return out;
    }

    // Waits until the call `last` arrived (or a time-out), then returns every
    // call up to and including it and starts afresh. A marker event sent
    // after the events under test ends the wait: the bus keeps the order of
    // one sender, so anything else they caused came before it.
    std::vector<std::string> takeThrough(const std::string& last) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto found = [&] { return std::find(calls_.begin(), calls_.end(), last) != calls_.end(); };
        if (!changed_.wait_for(lock, std::chrono::seconds(10), found)) {
            ADD_FAILURE() << "no " << last << " within 10 s";
        }
        std::vector<std::string> out;
        out.swap(calls_);
        return out;
    }

private:
    void push(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

// Log lines arrive from the bus library's thread too.
class LogCapture {
public:
    LogCapture() {
        PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { PagoraUtils::Logger::setTestSink(nullptr); }

    std::vector<PagoraUtils::LogLine> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<PagoraUtils::LogLine> out;
        out.swap(lines_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<PagoraUtils::LogLine> lines_;
};

class VeskWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getenv("VESK_BUS_ADDRESS"), nullptr) << "needs the private bus (scripts/services.sh)";
    }
};

std::string thrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const utils::Exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST_F(VeskWrapperTest, RegistryKeepsOneWrapperWhileHeld) {
    const std::string service = uniqueService("registry");
    std::shared_ptr<VeskWrapper> first = VeskWrapper::getInstance(service);
    ASSERT_NE(first->get(), nullptr);
    EXPECT_EQ(VeskWrapper::getInstance(service), first);

    // The name is taken, so a second open of it fails; such a wrapper is
    // handed out like any other.
    VeskWrapper second(service);
    EXPECT_EQ(second.get(), nullptr);

    first.reset();
    // The last holder closed the handle and gave the name back.
    std::shared_ptr<VeskWrapper> reopened = VeskWrapper::getInstance(service);
    EXPECT_NE(reopened->get(), nullptr);
    EXPECT_EQ(VeskWrapper::getInstance(service), reopened);
}

TEST_F(VeskWrapperTest, DefaultSourceMustBeSet) {
    const std::string sourceText =
        "Please make sure default Vesk source is registered using setDefaultSource() before calling "
        "getDefaultSource API";
    const std::string instanceText =
        "Please register default Vesk source using setDefaultSource() before calling getDefaultInstance API";
    VeskWrapper::setDefaultSource("");
    EXPECT_EQ(thrownText([] { VeskWrapper::getDefaultSource(); }), sourceText);
    EXPECT_EQ(thrownText([] { VeskWrapper::getDefaultInstance(); }), instanceText);

    const std::string service = uniqueService("default");
    VeskWrapper::setDefaultSource(service);
    EXPECT_EQ(VeskWrapper::getDefaultSource(), service);
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getDefaultInstance();
    EXPECT_NE(wrapper->get(), nullptr);
    EXPECT_EQ(VeskWrapper::getInstance(service), wrapper);
    VeskWrapper::setDefaultSource("");
}

TEST_F(VeskWrapperTest, PropertyReadsAndWrites) {
    const std::string owner = uniqueService("owner");
    const std::string nobody = uniqueService("nobody");
    std::shared_ptr<VeskWrapper> service = VeskWrapper::getInstance(owner);
    std::shared_ptr<VeskWrapper> client = VeskWrapper::getInstance(uniqueService("client"));
    ASSERT_NE(service->get(), nullptr);
    ASSERT_NE(client->get(), nullptr);

    client->setProperty<int>(owner, "count", 42);
    EXPECT_EQ(client->getProperty<int>(owner, "count"), 42);
    client->setProperty<std::string>(owner, "title", "hello");
    EXPECT_EQ(client->getProperty<std::string>(owner, "title"), "hello");

    const std::string getText = "Failed to get vesk property";
    const std::string setText = "Failed to set vesk property";
    VeskWrapper closed;
    struct Case {
        const char* label;
        std::function<void()> action;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"int of a text property", [&] { client->getProperty<int>(owner, "title"); }, getText},
        {"never set", [&] { client->getProperty<std::string>(owner, "never"); }, getText},
        {"int from a missing service", [&] { client->getProperty<int>(nobody, "x"); }, getText},
        {"text from a missing service", [&] { client->getProperty<std::string>(nobody, "x"); }, getText},
        {"int to a missing service", [&] { client->setProperty<int>(nobody, "x", 1); }, setText},
        {"text to a missing service", [&] { client->setProperty<std::string>(nobody, "x", "v"); }, setText},
        {"int read without handle", [&] { closed.getProperty<int>(owner, "count"); }, getText},
        {"text read without handle", [&] { closed.getProperty<std::string>(owner, "title"); }, getText},
        {"int write without handle", [&] { closed.setProperty<int>(owner, "count", 1); }, setText},
        {"text write without handle", [&] { closed.setProperty<std::string>(owner, "title", "v"); }, setText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(thrownText(c.action), c.text);
    }
    // Nothing the closed wrapper did reached the owner.
    EXPECT_EQ(client->getProperty<int>(owner, "count"), 42);
}

TEST_F(VeskWrapperTest, WrapperWithoutHandleDoesNothing) {
    VeskWrapper closed;
    Recorder recorder;
    closed.listenToEvent("com.tamsel.zvr", "zvJustify", &recorder, &Recorder::onText);
    closed.registerSetProperty("load", &recorder, &Recorder::onText);
    closed.registerUiQueryHasharrayPropertyImpl();
    closed.sendEventImpl(std::make_unique<VeskEvent>(closed.impl.get(), "ev"));
    EXPECT_EQ(closed.get(), nullptr);

    VeskEvent event(closed.impl.get(), "ev");
    event.addParam<int>(1);
    event.rewindParams();
    EXPECT_EQ(event.getPublisher(), "");
    EXPECT_EQ(event.getEventName(), "");
    EXPECT_EQ(thrownText([&] { event.getParam<int>(); }), "VeskEvent: could not get param int32");
    EXPECT_EQ(thrownText([&] { event.getParam<std::string>(); }), "VeskEvent: could not get param string");
}

TEST_F(VeskWrapperTest, EventParametersAndRewind) {
    const std::string service = uniqueService("events");
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getInstance(service);
    ASSERT_NE(wrapper->get(), nullptr);

    VeskEvent event(wrapper->impl.get(), "sample");
    EXPECT_EQ(event.getPublisher(), service);
    EXPECT_EQ(event.getEventName(), "sample");
    event.addParam<int>(7);
    event.addParam<std::string>("two");
    EXPECT_EQ(event.getParam<int>(), 7);
    EXPECT_EQ(event.getParam<std::string>(), "two");
    EXPECT_EQ(thrownText([&] { event.getParam<int>(); }), "VeskEvent: could not get param int32");
    event.rewindParams();
    EXPECT_EQ(event.getParam<int>(), 7);

    VeskEvent copy = event;  // shares the record, and so the read position
    EXPECT_EQ(copy.getParam<std::string>(), "two");
    EXPECT_EQ(thrownText([&] { event.getParam<std::string>(); }), "VeskEvent: could not get param string");
}

TEST_F(VeskWrapperTest, SentEventReachesAnotherProcessWithItsParameters) {
    const std::string service = uniqueService("sender");
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getInstance(service);
    ASSERT_NE(wrapper->get(), nullptr);
    LineReader watch({WIRROW_VESK_CLI, "watch", service});
    ASSERT_EQ(watch.readLine(), "ready");

    auto event = std::make_unique<VeskEvent>(wrapper->impl.get(), "FontsUpdate");
    event->addParam<int>(-7);
    event->addParam<std::string>("two words");
    event->addParam<int>(2147483647);
    event->addParam<std::string>("");
    wrapper->sendEventImpl(std::move(event));
    EXPECT_EQ(watch.readLine(), "event\t" + service + "\tFontsUpdate\ti:-7\ts:two words\ti:2147483647\ts:");
}

TEST_F(VeskWrapperTest, InvokeChecksTheArgumentCount) {
    Recorder recorder;
    PagoraIpc::MethodContainer<Recorder, void, std::string> text(&recorder, &Recorder::onText);
    PagoraIpc::MethodContainer<Recorder, void, int, std::string> pair(&recorder, &Recorder::onPair);
    struct Case {
        const char* label;
        PagoraIpc::MethodContainerInterface* container;
        std::vector<std::string> elements;  // JSON texts
        std::string text;
    };
    const std::vector<Case> cases = {
        {"two for one", &text, {"\"a\"", "\"b\""}, "unable to invoke a method with 2 parameters as it expects 1"},
        {"none for one", &text, {}, "unable to invoke a method with 0 parameters as it expects 1"},
        {"one for two", &pair, {"1"}, "unable to invoke a method with 1 parameters as it expects 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JsonContainer args = JsonContainer::createJsonArray();
        for (const std::string& element : c.elements) {
            args.insert(JsonContainer::parseJson(element));
        }
        EXPECT_EQ(thrownText([&] { c.container->invoke(std::move(args)); }), c.text);
    }

    JsonContainer args = JsonContainer::parseJson("[3, \"x\"]");
    pair.invoke(std::move(args));
    EXPECT_EQ(recorder.take(1), std::vector<std::string>{"pair:3:x"});
    EXPECT_EQ((PagoraIpc::detail::signatureOf<int, std::string>()), "is");
}

TEST_F(VeskWrapperTest, JustifyEventReachesItsHandler) {
    std::shared_ptr<VeskWrapper> menu = VeskWrapper::getInstance(uniqueService("menu"));
    ASSERT_NE(menu->get(), nullptr);
    Recorder recorder;
    menu->listenToEvent("com.tamsel.zvr", "zvJustify", &recorder, &Recorder::onText);
    EXPECT_EQ((menu->eventBindings["com.tamsel.zvr"]["zvJustify"].second), "s");

    EXPECT_EQ(runPeer({"send", "com.tamsel.zvr", "zvJustify", "s:1", "+", "zvJustify", "s:end"}).exitStatus, 0);
    EXPECT_EQ(recorder.takeThrough("text:end"), (std::vector<std::string>{"text:1", "text:end"}));
}

TEST_F(VeskWrapperTest, EventParametersFollowTheSignature) {
    const std::string publisher = uniqueService("publisher");
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getInstance(uniqueService("listener"));
    ASSERT_NE(wrapper->get(), nullptr);
    Recorder recorder;
    wrapper->listenToEvent(publisher, "text", &recorder, &Recorder::onText);
    wrapper->listenToEvent(publisher, "number", &recorder, &Recorder::onNumber);
    wrapper->listenToEvent(publisher, "pair", &recorder, &Recorder::onPair);
    wrapper->listenToEvent(publisher, "twice", &recorder, &Recorder::onText);
    wrapper->listenToEvent(publisher, "twice", &recorder, &Recorder::onSecond);
    wrapper->listenToEvent(publisher, "fails", &recorder, &Recorder::onThrow);
    // Subscribed without a binding: delivered, but nothing is called.
    wrapper->listenToEventImpl(publisher, "unbound");
    EXPECT_EQ((wrapper->eventBindings[publisher]["pair"].second), "is");

    struct Case {
        std::vector<std::string> send;  // event and parameters
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {{"text", "s:hello"}, {"text:hello"}},
        {{"text"}, {"text:ERROR"}},
        {{"text", "i:5"}, {"text:ERROR"}},
        {{"number", "i:42"}, {"int:42"}},
        {{"number"}, {"int:-1"}},
        {{"number", "s:x"}, {"int:-1"}},
        {{"pair", "i:3", "s:x"}, {"pair:3:x"}},
        {{"pair"}, {"pair:-1:ERROR"}},
        // The second binding replaces the first; the bus ignores the repeated
        // identical subscription, so the handler runs once per event.
        {{"twice", "s:v"}, {"second:v"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send.front());
        std::vector<std::string> args = {"send", publisher};
        args.insert(args.end(), c.send.begin(), c.send.end());
        args.insert(args.end(), {"+", "text", "s:end"});
        ASSERT_EQ(runPeer(args).exitStatus, 0);
        std::vector<std::string> expected = c.calls;
        expected.push_back("text:end");
        EXPECT_EQ(recorder.takeThrough("text:end"), expected);
    }

    // A failing handler and an unbound event must leave the delivery thread
    // working: the next event still arrives.
    LogCapture log;
    ASSERT_EQ(runPeer({"send", publisher, "fails", "s:x", "+", "unbound", "s:x", "+", "text", "s:after"}).exitStatus,
              0);
    EXPECT_EQ(recorder.takeThrough("text:after"), std::vector<std::string>{"text:after"});
    std::vector<std::string> errors;
    for (const auto& line : log.take()) {
        errors.push_back(line.message);
    }
    EXPECT_EQ(errors, std::vector<std::string>{"onVeskEvent failed: handler failed"});
}

// The bound object is not owned by the wrapper: once the last holder has
// released the wrapper, no handler of it may still be running or start.
TEST_F(VeskWrapperTest, ReleaseWaitsForARunningHandler) {
    struct Slow {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool finished = false;
        int calls = 0;
        void onEvent(std::string) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                entered = true;
                ++calls;
                changed.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
    } slow;
    const std::string publisher = uniqueService("slowpublisher");
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getInstance(uniqueService("slow"));
    ASSERT_NE(wrapper->get(), nullptr);
    wrapper->listenToEvent(publisher, "tick", &slow, &Slow::onEvent);
    // Another service of this process hears the same events on the same
    // dispatch thread; what it has seen, the released wrapper would have seen.
    Recorder seen;
    std::shared_ptr<VeskWrapper> observer = VeskWrapper::getInstance(uniqueService("observer"));
    ASSERT_NE(observer->get(), nullptr);
    observer->listenToEvent(publisher, "tick", &seen, &Recorder::onText);
    ASSERT_EQ(runPeer({"send", publisher, "tick", "s:1"}).exitStatus, 0);
    {
        std::unique_lock<std::mutex> lock(slow.mutex);
        ASSERT_TRUE(slow.changed.wait_for(lock, std::chrono::seconds(10), [&] { return slow.entered; }));
    }
    wrapper.reset();
    {
        std::lock_guard<std::mutex> lock(slow.mutex);
        EXPECT_TRUE(slow.finished);
    }
    ASSERT_EQ(runPeer({"send", publisher, "tick", "s:2"}).exitStatus, 0);
    EXPECT_EQ(seen.takeThrough("text:2"), (std::vector<std::string>{"text:1", "text:2"}));
    // The marker is sent only once the observer has had the second tick, so
    // a delivery of that tick to the released wrapper was queued before it.
    ASSERT_EQ(runPeer({"send", publisher, "tick", "s:marker"}).exitStatus, 0);
    EXPECT_EQ(seen.takeThrough("text:marker"), std::vector<std::string>{"text:marker"});
    std::lock_guard<std::mutex> lock(slow.mutex);
    EXPECT_EQ(slow.calls, 1);
}

TEST_F(VeskWrapperTest, SetPropertyReachesItsHandler) {
    const std::string service = uniqueService("appmgr");
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getInstance(service);
    ASSERT_NE(wrapper->get(), nullptr);
    Recorder recorder;
    wrapper->registerSetProperty("load", &recorder, &Recorder::onText);
    wrapper->registerSetProperty("broken", &recorder, &Recorder::onThrow);
    wrapper->registerSetPropertyImpl("unbound");
    EXPECT_EQ(wrapper->setPropertyBindings["load"].second, "s");

    PeerResult set = runPeer({"set", service, "load", "{\"app\":\"reader\"}"});
    EXPECT_EQ(set.output, "status 0\n");
    EXPECT_EQ(recorder.take(1), std::vector<std::string>{"text:{\"app\":\"reader\"}"});

    LogCapture log;
    EXPECT_EQ(runPeer({"set", service, "unbound", "v"}).output, "status 0\n");
    set = runPeer({"set", service, "broken", "v"});
    EXPECT_EQ(set.output, "status " + std::to_string(VESK_ERR_CALLBACK) + "\n");
    const auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "onSetStringProperty failed: handler failed");
    EXPECT_EQ(lines[0].severity, "ERROR");
    EXPECT_EQ(recorder.take(0), std::vector<std::string>{});
}

TEST_F(VeskWrapperTest, UiQueryAnswersEachMode) {
    const std::string service = uniqueService("ui");
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getInstance(service);
    ASSERT_NE(wrapper->get(), nullptr);
    std::mutex mutex;
    std::vector<std::string> queries;
    wrapper->setUiQueryHandler([&](int mode, std::string widget) {
        std::lock_guard<std::mutex> lock(mutex);
        queries.push_back(std::to_string(mode) + ":" + widget);
        return "answer" + std::to_string(mode);
    });
    wrapper->registerUiQueryHasharrayPropertyImpl();

    const std::string failed = "status " + std::to_string(VESK_ERR_CALLBACK) + "\nhashes 0\n";
    struct Case {
        const char* label;
        std::vector<std::string> request;
        std::string reply;
        std::string query;  // what the handler saw, empty when not called
        std::string error;  // the logged failure, empty when none
    };
    const std::vector<Case> cases = {
        {"list",
         {"function={\"mode\":\"list_widgets\"}"},
         "status 0\nhashes 1\n0 requestString absent\n0 absolute=true\n0 value=answer0\n",
         "0:",
         ""},
        {"query with request string",
         {"function={\"mode\":\"query_widgets\",\"widget\":\"w1\"}", "requestString=r7"},
         "status 0\nhashes 1\n0 requestString=r7\n0 absolute=true\n0 value=answer1\n",
         "1:w1",
         ""},
        {"list and query ignores the widget",
         {"function={\"mode\":\"list_and_query_widgets\",\"widget\":\"w2\"}"},
         "status 0\nhashes 1\n0 requestString absent\n0 absolute=true\n0 value=answer2\n",
         "2:",
         ""},
        {"unknown mode", {"function={\"mode\":\"foo\"}", "requestString=r1"}, failed, "",
         "onUiQueryHasharray failed: foois not supported as a query mode"},
        {"no function", {"requestString=r1"}, failed, "",
         "onUiQueryHasharray failed: Failed to get function from hasharray"},
        {"not JSON", {"function=mode"}, failed, "", "onUiQueryHasharray failed: Could not parse Json: mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        std::vector<std::string> args = {"hash", service, "uiQueryHash", "requestString,absolute,value"};
        args.insert(args.end(), c.request.begin(), c.request.end());
        EXPECT_EQ(runPeer(args).output, c.reply);
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(queries, c.query.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.query});
            queries.clear();
        }
        std::vector<std::string> errors;
        for (const auto& line : log.take()) {
            errors.push_back(line.message);
        }
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }
}

TEST_F(VeskWrapperTest, UiQueryWithoutHandlerFailsTheRequest) {
    const std::string service = uniqueService("nohandler");
    std::shared_ptr<VeskWrapper> wrapper = VeskWrapper::getInstance(service);
    ASSERT_NE(wrapper->get(), nullptr);
    wrapper->registerUiQueryHasharrayPropertyImpl();
    LogCapture log;
    PeerResult result =
        runPeer({"hash", service, "uiQueryHash", "value", "function={\"mode\":\"list_widgets\"}"});
    EXPECT_EQ(result.output.rfind("status " + std::to_string(VESK_ERR_CALLBACK) + "\n", 0), 0u) << result.output;
    const auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find("bad_function_call"), std::string::npos) << lines[0].message;
}

}  // namespace
