#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PrivateBus.h"
#include "fakehttp/ProgramRun.h"
#include "vesk/VeskImpl.h"
#include "vesk/vesk.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A unique service name per test, so that tests may run side by side.
std::string serviceName(const std::string& role) {
    static int counter = 0;
    return "com.pagora.vesktest.p" + std::to_string(getpid()) + "n" +
           std::to_string(++counter) + "." + role;
}

// A program of the test with pipes to its stdin and stdout.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }

    ~Child() {
        if (stdin_ >= 0) {
            close(stdin_);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) {
            close(stdout_);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of its output, or "<timeout>" / "<eof>".
    std::string readLine(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return "<timeout>";
            }
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            ssize_t n = read(stdout_, chunk, sizeof chunk);
            if (n <= 0) {
                return "<eof>";
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Exit status once it ended by itself, -1 after a timeout.
    int wait(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

// Texts handed over from callbacks, awaited by the test.
class Inbox {
public:
    void put(std::string item) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        cv_.notify_all();
    }

    std::string take(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return !items_.empty(); })) {
            return "<timeout>";
        }
        std::string item = items_.front();
        items_.pop_front();
        return item;
    }

    bool empty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> items_;
};

struct HandleCloser {
    void operator()(VeskHandleStruct* h) const {
        if (h != nullptr) {
            VeskClose(h);
        }
    }
};
using Handle = std::unique_ptr<VeskHandleStruct, HandleCloser>;

// Events as "source|name|params" with params "i:N" / "s:text" joined by ",".
int recordEvent(VeskHandleStruct*, const char* eventName, VeskEventStruct* event, void* inbox) {
    std::string text = std::string(VeskGetEventSource(event)) + "|" + eventName + "|";
    for (bool first = true;; first = false) {
        int number = 0;
        const char* str = nullptr;
        std::string item;
        if (VeskGetIntParam(event, &number) == VESK_OK) {
            item = "i:" + std::to_string(number);
        } else if (VeskGetStringParam(event, &str) == VESK_OK) {
            item = std::string("s:") + str;
        } else {
            break;
        }
        text += (first ? "" : ",") + item;
    }
    static_cast<Inbox*>(inbox)->put(text);
    return 0;
}

int recordSet(VeskHandleStruct*, const char* property, const char* value, void* inbox) {
    static_cast<Inbox*>(inbox)->put(std::string(property) + "=" + value);
    return 0;
}

class VeskBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr)
            << "VESK_BUS_ADDRESS is not set: these tests need the private bus that "
               "scripts/test starts (or: source scripts/services.sh && pagora_start_services)";
    }
};

TEST(VeskData, HasharrayReadsByKeyAndType) {
    VeskHasharrayStruct* array = VeskHasharrayNew();
    int first = -1;
    int second = -1;
    ASSERT_EQ(VeskHasharrayAddHash(array, &first), VESK_OK);
    ASSERT_EQ(VeskHasharrayAddHash(array, &second), VESK_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(VeskHasharrayGetHashCount(array), 2);
    ASSERT_EQ(VeskHasharrayPutString(array, 0, "text", "old"), VESK_OK);
    ASSERT_EQ(VeskHasharrayPutString(array, 0, "text", "new"), VESK_OK);
    ASSERT_EQ(VeskHasharrayPutInt(array, 0, "number", -7), VESK_OK);
    const unsigned char bytes[] = {0, 1, 255};
    ASSERT_EQ(VeskHasharrayPutBlob(array, 0, "blob", bytes, sizeof bytes), VESK_OK);
    EXPECT_EQ(VeskHasharrayPutString(array, 2, "text", "x"), VESK_ERR_INVALID_ARG);
    // A key that is not UTF-8 could not travel on the bus.
    EXPECT_EQ(VeskHasharrayPutString(array, 0, "k\xff", "x"), VESK_ERR_INVALID_ARG);
    EXPECT_EQ(VeskHasharrayPutInt(array, 0, "k\xff", 1), VESK_ERR_INVALID_ARG);

    struct Case {
        int index;
        const char* key;
        char type;  // s, i, b
        int expected;
    };
    const Case cases[] = {
        {0, "text", 's', VESK_OK},
        {0, "number", 'i', VESK_OK},
        {0, "blob", 'b', VESK_OK},
        {0, "missing", 's', VESK_ERR_KEY_ABSENT},
        {0, "missing", 'i', VESK_ERR_KEY_ABSENT},
        {0, "missing", 'b', VESK_ERR_KEY_ABSENT},
        {1, "text", 's', VESK_ERR_KEY_ABSENT},
        {0, "number", 's', VESK_ERR_TYPE},
        {0, "text", 'i', VESK_ERR_TYPE},
        {0, "text", 'b', VESK_ERR_TYPE},
        {2, "text", 's', VESK_ERR_INVALID_ARG},
        {-1, "text", 'i', VESK_ERR_INVALID_ARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.key + " " + c.type);
        const char* text = nullptr;
        int number = 0;
        const void* blob = nullptr;
        size_t length = 0;
        int rc = c.type == 's'   ? VeskHasharrayGetString(array, c.index, c.key, &text)
                 : c.type == 'i' ? VeskHasharrayGetInt(array, c.index, c.key, &number)
                                 : VeskHasharrayGetBlob(array, c.index, c.key, &blob, &length);
        EXPECT_EQ(rc, c.expected);
    }
    const char* text = nullptr;
    ASSERT_EQ(VeskHasharrayGetString(array, 0, "text", &text), VESK_OK);
    EXPECT_STREQ(text, "new");
    int number = 0;
    ASSERT_EQ(VeskHasharrayGetInt(array, 0, "number", &number), VESK_OK);
    EXPECT_EQ(number, -7);
    const void* blob = nullptr;
    size_t length = 0;
    ASSERT_EQ(VeskHasharrayGetBlob(array, 0, "blob", &blob, &length), VESK_OK);
    ASSERT_EQ(length, sizeof bytes);
    EXPECT_EQ(std::memcmp(blob, bytes, length), 0);
    EXPECT_EQ(VeskHasharrayGetHashCount(nullptr), 0);
    VeskHasharrayFree(array);
}

TEST_F(VeskBusTest, EventParametersReadInOrderAndRewind) {
    const std::string name = serviceName("events");
    Handle h(VeskOpen(name.c_str()));
    ASSERT_TRUE(h);
    VeskEventStruct* event = VeskNewEvent(h.get(), "e");
    ASSERT_NE(event, nullptr);
    VeskAddIntParam(event, 5);
    VeskAddStringParam(event, "five");
    EXPECT_STREQ(VeskGetEventName(event), "e");
    EXPECT_EQ(std::string(VeskGetEventSource(event)), name);

    const char* text = nullptr;
    int number = 0;
    // A read of the wrong type leaves the parameter for the right one.
    EXPECT_EQ(VeskGetStringParam(event, &text), VESK_ERR_TYPE);
    EXPECT_EQ(VeskGetIntParam(event, &number), VESK_OK);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(VeskGetStringParam(event, &text), VESK_OK);
    EXPECT_STREQ(text, "five");
    EXPECT_EQ(VeskGetIntParam(event, &number), VESK_ERR_NO_MORE_PARAMS);
    EXPECT_EQ(VeskRewindParams(event), VESK_OK);
    EXPECT_EQ(VeskGetIntParam(event, &number), VESK_OK);
    EXPECT_EQ(number, 5);
    VeskEventFree(event);
}

TEST_F(VeskBusTest, AnotherProcessServesPropertiesHasharraysAndEvents) {
    const std::string peer = serviceName("peer");
    Child child({VESK_TEST_PEER, peer});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.readLine(), "ready");

    Handle h(VeskOpen(serviceName("client").c_str()));
    ASSERT_TRUE(h);

    // The setter's result is the caller's status.
    struct SetCase {
        const char* value;
        int expected;
    };
    for (const SetCase& c : {SetCase{"accepted", 0}, SetCase{"reject", 12}}) {
        EXPECT_EQ(VeskSetStringProperty(h.get(), peer.c_str(), "mode", c.value), c.expected)
            << c.value;
    }
    char* text = nullptr;
    ASSERT_EQ(VeskGetStringProperty(h.get(), peer.c_str(), "mode", &text), VESK_OK);
    EXPECT_STREQ(text, "accepted");
    std::free(text);
    EXPECT_EQ(VeskSetIntProperty(h.get(), peer.c_str(), "mode", 3), VESK_ERR_TYPE);

    // Int properties that nobody registered are kept by the service.
    ASSERT_EQ(VeskSetIntProperty(h.get(), peer.c_str(), "level", -42), VESK_OK);
    int level = 0;
    ASSERT_EQ(VeskGetIntProperty(h.get(), peer.c_str(), "level", &level), VESK_OK);
    EXPECT_EQ(level, -42);
    EXPECT_EQ(VeskGetIntProperty(h.get(), peer.c_str(), "never set", &level),
              VESK_ERR_NO_PROPERTY);

    // Events keep their parameters, in order and with their types.
    Inbox events;
    ASSERT_EQ(VeskSubscribeExt(h.get(), peer.c_str(), "fired", recordEvent, &events), VESK_OK);
    ASSERT_EQ(VeskSetStringProperty(h.get(), peer.c_str(), "fire", "two words"), VESK_OK);
    EXPECT_EQ(events.take(), peer + "|fired|i:1,s:two words,i:-5,s:");

    // Hash arrays go there and back with their types; a missing key is 82 on
    // the serving side too, and the callback's status comes back.
    VeskHasharrayStruct* request = VeskHasharrayNew();
    int index = -1;
    VeskHasharrayAddHash(request, &index);
    VeskHasharrayPutString(request, index, "name", "book");
    VeskHasharrayPutInt(request, index, "count", 41);
    const char data[] = "abcd";
    VeskHasharrayPutBlob(request, index, "data", data, 4);
    VeskHasharrayPutInt(request, index, "status", 7);
    VeskHasharrayStruct* reply = nullptr;
    EXPECT_EQ(VeskSetHasharrayProperty(h.get(), peer.c_str(), "echo", request, &reply), 7);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(VeskHasharrayGetHashCount(reply), 1);
    const char* name = nullptr;
    ASSERT_EQ(VeskHasharrayGetString(reply, 0, "name", &name), VESK_OK);
    EXPECT_STREQ(name, "book");
    struct IntCase {
        const char* key;
        int expected;
    };
    for (const IntCase& c : {IntCase{"count", 42}, IntCase{"size", 4},
                             IntCase{"absent", VESK_ERR_KEY_ABSENT}}) {
        int value = 0;
        EXPECT_EQ(VeskHasharrayGetInt(reply, 0, c.key, &value), VESK_OK) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    VeskHasharrayFree(reply);
    VeskHasharrayFree(request);
}

// Texts that are not UTF-8 (a title cut inside a character, Latin-1 bytes)
// cross the bus unchanged, both ways, in every kind of value.
TEST_F(VeskBusTest, TextsThatAreNotUtf8TravelByteForByte) {
    const std::string peer = serviceName("peer");
    Child child({VESK_TEST_PEER, peer});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.readLine(), "ready");
    Handle h(VeskOpen(serviceName("client").c_str()));
    ASSERT_TRUE(h);
    Inbox events;
    ASSERT_EQ(VeskSubscribeExt(h.get(), peer.c_str(), "fired", recordEvent, &events), VESK_OK);

    const std::string values[] = {
        "/b/Caf\xc3",              // cut inside a two-byte character
        "na\xefve \xff\xfe end",   // Latin-1 and bytes never valid
        "\xe2\x82",               // only a cut three-byte character
        "Caf\xc3\xa9",            // valid UTF-8 still goes as a string
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        // Property: stored by the peer, read back over the bus.
        ASSERT_EQ(VeskSetStringProperty(h.get(), peer.c_str(), "mode", value.c_str()), VESK_OK);
        char* text = nullptr;
        ASSERT_EQ(VeskGetStringProperty(h.get(), peer.c_str(), "mode", &text), VESK_OK);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), value);
        std::free(text);

        // Event parameter: the peer's setter receives the value and sends it.
        ASSERT_EQ(VeskSetStringProperty(h.get(), peer.c_str(), "fire", value.c_str()), VESK_OK);
        EXPECT_EQ(events.take(), peer + "|fired|i:1,s:" + value + ",i:-5,s:");

        // Hash-array value: there in the request, back in the reply.
        VeskHasharrayStruct* request = VeskHasharrayNew();
        int index = -1;
        VeskHasharrayAddHash(request, &index);
        ASSERT_EQ(VeskHasharrayPutString(request, index, "name", value.c_str()), VESK_OK);
        VeskHasharrayStruct* reply = nullptr;
        EXPECT_EQ(VeskSetHasharrayProperty(h.get(), peer.c_str(), "echo", request, &reply), 0);
        ASSERT_NE(reply, nullptr);
        const char* name = nullptr;
        ASSERT_EQ(VeskHasharrayGetString(reply, 0, "name", &name), VESK_OK);
        EXPECT_EQ(std::string(name), value);
        VeskHasharrayFree(reply);
        VeskHasharrayFree(request);
    }
    // Names still have to be UTF-8.
    EXPECT_EQ(VeskSetStringProperty(h.get(), peer.c_str(), "mo\xff", "x"), VESK_ERR_INVALID_ARG);
}

TEST_F(VeskBusTest, EventsReachOnlyTheSubscriptionsOfTheirPublisher) {
    const std::string first = serviceName("first");
    const std::string second = serviceName("second");
    Handle p(VeskOpen(first.c_str()));
    Handle q(VeskOpen(second.c_str()));
    Handle h(VeskOpen(serviceName("listener").c_str()));
    ASSERT_TRUE(p && q && h);
    Inbox fromFirst;
    Inbox fromSecond;
    // The second, identical subscription must not double the delivery.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(VeskSubscribeExt(h.get(), first.c_str(), "tick", recordEvent, &fromFirst),
                  VESK_OK);
    }
    ASSERT_EQ(VeskSubscribeExt(h.get(), second.c_str(), "tick", recordEvent, &fromSecond),
              VESK_OK);
    // A service hears its own events too.
    Inbox atSecond;
    ASSERT_EQ(VeskSubscribeExt(q.get(), second.c_str(), "tick", recordEvent, &atSecond), VESK_OK);

    VeskEventStruct* event = VeskNewEvent(q.get(), "tick");
    VeskAddStringParam(event, "from q");
    ASSERT_EQ(VeskSendEvent(q.get(), event), VESK_OK);
    VeskEventFree(event);
    event = VeskNewEvent(p.get(), "tock");
    ASSERT_EQ(VeskSendEvent(p.get(), event), VESK_OK);
    VeskEventFree(event);
    event = VeskNewEvent(p.get(), "tick");
    VeskAddIntParam(event, 1);
    ASSERT_EQ(VeskSendEvent(p.get(), event), VESK_OK);
    VeskEventFree(event);

    // A later event of each publisher marks the end of what it sent: one
    // delivery more, or the other event, would come before the marker.
    for (VeskHandleStruct* publisher : {p.get(), q.get()}) {
        event = VeskNewEvent(publisher, "tick");
        VeskAddStringParam(event, "marker");
        ASSERT_EQ(VeskSendEvent(publisher, event), VESK_OK);
        VeskEventFree(event);
    }

    EXPECT_EQ(fromSecond.take(), second + "|tick|s:from q");
    EXPECT_EQ(fromSecond.take(), second + "|tick|s:marker");
    EXPECT_EQ(atSecond.take(), second + "|tick|s:from q");
    EXPECT_EQ(atSecond.take(), second + "|tick|s:marker");
    EXPECT_EQ(fromFirst.take(), first + "|tick|i:1");
    EXPECT_EQ(fromFirst.take(), first + "|tick|s:marker");
    EXPECT_TRUE(fromFirst.empty());
    EXPECT_TRUE(fromSecond.empty());
    EXPECT_TRUE(atSecond.empty());
}

TEST_F(VeskBusTest, CallbacksArriveWhileTheMainThreadIsBlocked) {
    const std::string name = serviceName("blocked");
    Handle h(VeskOpen(name.c_str()));
    ASSERT_TRUE(h);
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        std::string value;
        std::thread::id thread;
    } seen;
    auto setter = [](VeskHandleStruct*, const char*, const char* value, void* data) -> int {
        auto* s = static_cast<Seen*>(data);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->value = value;
        s->thread = std::this_thread::get_id();
        s->cv.notify_all();
        return 0;
    };
    ASSERT_EQ(VeskRegisterStringProperty(h.get(), "load", nullptr, setter, &seen), VESK_OK);

    Child cli({VESK_CLI, "set", name, "load", "{\"app\":1}"});
    {
        // Nothing runs a main loop here: the main thread only waits.
        std::unique_lock<std::mutex> lock(seen.mutex);
        ASSERT_TRUE(seen.cv.wait_for(lock, 10s, [&] { return !seen.value.empty(); }));
    }
    EXPECT_EQ(seen.value, "{\"app\":1}");
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(cli.readLine(), "status 0");
    EXPECT_EQ(cli.wait(), 0);
}

TEST_F(VeskBusTest, CallbackThatSetsPropertiesDoesNotDeadlock) {
    const std::string peer = serviceName("peer");
    Child child({VESK_TEST_PEER, peer});
    ASSERT_EQ(child.readLine(), "ready");
    const std::string name = serviceName("relay");
    const std::string neighbour = serviceName("neighbour");
    Handle h(VeskOpen(name.c_str()));
    Handle n(VeskOpen(neighbour.c_str()));
    ASSERT_TRUE(h && n);
    Inbox atNeighbour;
    ASSERT_EQ(VeskRegisterStringProperty(n.get(), "note", nullptr, recordSet, &atNeighbour),
              VESK_OK);

    struct Relay {
        std::string peer;
        std::string neighbour;
        std::string self;
        Inbox results;
    } relay{peer, neighbour, name, {}};
    auto setter = [](VeskHandleStruct* handle, const char*, const char* value, void* data) -> int {
        auto* r = static_cast<Relay*>(data);
        // Another process, another service of this process, and this very
        // service, all from inside a callback.
        int a = VeskSetStringProperty(handle, r->peer.c_str(), "mode", value);
        int b = VeskSetStringProperty(handle, r->neighbour.c_str(), "note", value);
        int c = VeskSetStringProperty(handle, r->self.c_str(), "copy", value);
        r->results.put(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
        return 0;
    };
    ASSERT_EQ(VeskRegisterStringProperty(h.get(), "relay", nullptr, setter, &relay), VESK_OK);

    const auto start = std::chrono::steady_clock::now();
    Child cli({VESK_CLI, "set", name, "relay", "go"});
    EXPECT_EQ(relay.results.take(), "0 0 0");
    EXPECT_EQ(atNeighbour.take(), "note=go");
    EXPECT_EQ(cli.readLine(), "status 0");
    // A deadlock would end only in the 20 s call timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    char* copy = nullptr;
    ASSERT_EQ(VeskGetStringProperty(h.get(), name.c_str(), "copy", &copy), VESK_OK);
    EXPECT_STREQ(copy, "go");
    std::free(copy);
    char* mode = nullptr;
    ASSERT_EQ(VeskGetStringProperty(h.get(), peer.c_str(), "mode", &mode), VESK_OK);
    EXPECT_STREQ(mode, "go");
    std::free(mode);
}

TEST_F(VeskBusTest, OneHandleServesSeveralThreadsAtOnce) {
    const std::string peer = serviceName("peer");
    Child child({VESK_TEST_PEER, peer});
    ASSERT_EQ(child.readLine(), "ready");
    Handle h(VeskOpen(serviceName("busy").c_str()));
    ASSERT_TRUE(h);
    Inbox events;
    ASSERT_EQ(VeskSubscribeExt(h.get(), peer.c_str(), "fired", recordEvent, &events), VESK_OK);

    const int threads = 4;
    const int rounds = 25;
    std::vector<std::thread> workers;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const std::string value = std::to_string(t) + "-" + std::to_string(i);
                failures[t] += VeskSetStringProperty(h.get(), peer.c_str(), "fire",
                                                     value.c_str()) != VESK_OK;
                char* text = nullptr;
                failures[t] += VeskGetStringProperty(h.get(), peer.c_str(), "fire", &text) !=
                               VESK_OK;
                std::free(text);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
    for (int i = 0; i < threads * rounds; ++i) {
        ASSERT_NE(events.take(), "<timeout>") << i;
    }
}

TEST_F(VeskBusTest, CloseWaitsForARunningCallback) {
    const std::string name = serviceName("closing");
    VeskHandleStruct* h = VeskOpen(name.c_str());
    ASSERT_NE(h, nullptr);
    struct State {
        Inbox started;
        std::atomic<bool> finished{false};
    } state;
    auto setter = [](VeskHandleStruct*, const char*, const char*, void* data) -> int {
        auto* s = static_cast<State*>(data);
        s->started.put("started");
        std::this_thread::sleep_for(300ms);
        s->finished = true;
        return 0;
    };
    ASSERT_EQ(VeskRegisterStringProperty(h, "slow", nullptr, setter, &state), VESK_OK);
    Child cli({VESK_CLI, "set", name, "slow", "x"});
    ASSERT_EQ(state.started.take(), "started");
    EXPECT_EQ(VeskClose(h), VESK_OK);
    EXPECT_TRUE(state.finished);
    cli.wait();
}

// Names another bus for the handles opened while it lives; the one named
// before comes back after.
class BusAddress {
public:
    explicit BusAddress(const std::string& address) {
        if (const char* before = std::getenv("VESK_BUS_ADDRESS")) {
            before_ = before;
            had_ = true;
        }
        setenv("VESK_BUS_ADDRESS", address.c_str(), 1);
    }
    ~BusAddress() {
        if (had_) {
            setenv("VESK_BUS_ADDRESS", before_.c_str(), 1);
        } else {
            unsetenv("VESK_BUS_ADDRESS");
        }
    }
    BusAddress(const BusAddress&) = delete;
    BusAddress& operator=(const BusAddress&) = delete;

private:
    std::string before_;
    bool had_ = false;
};

// A held name is told apart from a bus that cannot be reached, with the
// holder's pid, whether the open takes the name or a publish does later.
TEST_F(VeskBusTest, OpenOfAHeldNameReturnsNullAndNamesTheHolder) {
    // A bus of the test's own: its daemon sees the test's processes, so it
    // can tell their pids.
    privatebus::PrivateBus bus(PAGORA_BUS_SCRIPT);
    const std::string address = bus.start();
    ASSERT_NE(address, "") << "no bus daemon";
    BusAddress onBus(address);
    const std::string name = serviceName("held");
    Handle h(VeskOpen(name.c_str()));
    ASSERT_TRUE(h);
    EXPECT_EQ(VeskOpen(name.c_str()), nullptr);
    int status = 0;
    EXPECT_EQ(vesk::VeskImpl::getInstance()->open(name, &status), nullptr);
    EXPECT_EQ(status, VESK_ERR_NAME_TAKEN);
    int holder = 0;
    EXPECT_EQ(VeskOpenExt(name.c_str(), VESK_OPEN_UNPUBLISHED, &status, &holder), nullptr);
    EXPECT_EQ(status, VESK_ERR_NAME_TAKEN);
    EXPECT_EQ(holder, getpid());

    const std::string remote = serviceName("remote");
    Child child({VESK_TEST_PEER, remote});
    ASSERT_EQ(child.readLine(), "ready");
    EXPECT_EQ(VeskOpen(remote.c_str()), nullptr);
    EXPECT_EQ(VeskOpenExt(remote.c_str(), 0, &status, &holder), nullptr);
    EXPECT_EQ(status, VESK_ERR_NAME_TAKEN);
    EXPECT_EQ(holder, child.pid());
    Handle unpublished(VeskOpenExt(remote.c_str(), VESK_OPEN_UNPUBLISHED, &status, &holder));
    ASSERT_TRUE(unpublished);
    EXPECT_EQ(status, VESK_OK);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(VeskPublish(unpublished.get(), &holder), VESK_ERR_NAME_TAKEN);
    EXPECT_EQ(holder, child.pid());

    holder = -1;
    Handle unreachable;
    {
        BusAddress nowhere("unix:path=/nonexistent/vesk-bus");
        unreachable.reset(VeskOpenExt(serviceName("nobus").c_str(), 0, &status, &holder));
    }
    EXPECT_FALSE(unreachable);
    EXPECT_EQ(status, VESK_ERR_BUS);
    EXPECT_EQ(holder, 0);

    // Once released, the name can be taken again.
    h.reset();
    Handle again(vesk::VeskImpl::getInstance()->open(name, &status));
    EXPECT_TRUE(again);
    EXPECT_EQ(status, 0);
}

// Opened unpublished, a service is out of every caller's reach until it
// takes its name, so a set never lands before its setter is registered.
TEST_F(VeskBusTest, AnUnpublishedServiceIsReachedOnlyOnceItTakesItsName) {
    const std::string name = serviceName("late");
    int status = -1;
    Handle h(VeskOpenExt(name.c_str(), VESK_OPEN_UNPUBLISHED, &status, nullptr));
    ASSERT_TRUE(h);
    EXPECT_EQ(status, VESK_OK);

    Child early({VESK_CLI, "set", name, "load", "early"});
    EXPECT_EQ(early.readLine(), "status " + std::to_string(VESK_ERR_NO_SERVICE));
    EXPECT_NE(early.wait(), 0);
    Handle asker(VeskOpen(serviceName("asker").c_str()));
    ASSERT_TRUE(asker);
    EXPECT_EQ(VeskSetStringProperty(asker.get(), name.c_str(), "load", "local"), VESK_ERR_NO_SERVICE);

    Inbox sets;
    ASSERT_EQ(VeskRegisterStringProperty(h.get(), "load", nullptr, recordSet, &sets), VESK_OK);
    int holder = -1;
    ASSERT_EQ(VeskPublish(h.get(), &holder), VESK_OK);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(VeskPublish(h.get(), nullptr), VESK_OK) << "a second publish of a held name";

    Child later({VESK_CLI, "set", name, "load", "later"});
    EXPECT_EQ(later.wait(), 0);
    EXPECT_EQ(sets.take(), "load=later");
    EXPECT_EQ(VeskSetStringProperty(asker.get(), name.c_str(), "load", "local"), VESK_OK);
    EXPECT_EQ(sets.take(), "load=local");
    EXPECT_TRUE(sets.empty());
}

TEST_F(VeskBusTest, CallsToAMissingServiceFailQuickly) {
    Handle h(VeskOpen(serviceName("asker").c_str()));
    ASSERT_TRUE(h);
    const std::string missing = serviceName("missing");
    const auto start = std::chrono::steady_clock::now();
    char* text = nullptr;
    EXPECT_EQ(VeskGetStringProperty(h.get(), missing.c_str(), "p", &text), VESK_ERR_NO_SERVICE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(VeskSetStringProperty(h.get(), missing.c_str(), "p", "v"), VESK_ERR_NO_SERVICE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(VeskBusTest, OwnServiceIsAnsweredInPlace) {
    const std::string name = serviceName("self");
    Handle h(VeskOpen(name.c_str()));
    ASSERT_TRUE(h);
    auto getter = [](VeskHandleStruct*, const char*, char** value, void*) -> int {
        *value = strdup("portrait");
        return 0;
    };
    ASSERT_EQ(VeskRegisterStringProperty(h.get(), "orientation", getter, nullptr, nullptr),
              VESK_OK);
    char* text = nullptr;
    ASSERT_EQ(VeskGetStringProperty(h.get(), name.c_str(), "orientation", &text), VESK_OK);
    EXPECT_STREQ(text, "portrait");
    std::free(text);
}

TEST_F(VeskBusTest, NamesThatAreNotBusNamesWork) {
    // Service names need not follow D-Bus rules.
    const std::string odd = serviceName("x") + ".3d viewer/é";
    Handle h(VeskOpen(odd.c_str()));
    ASSERT_TRUE(h);
    Handle c(VeskOpen(serviceName("c").c_str()));
    ASSERT_TRUE(c);
    Inbox events;
    ASSERT_EQ(VeskSubscribeExt(c.get(), odd.c_str(), "it's", recordEvent, &events), VESK_OK);
    VeskEventStruct* event = VeskNewEvent(h.get(), "it's");
    ASSERT_EQ(VeskSendEvent(h.get(), event), VESK_OK);
    VeskEventFree(event);
    EXPECT_EQ(events.take(), odd + "|it's|");
}

TEST_F(VeskBusTest, CliSetsWatchesAndOwns) {
    const std::string owned = serviceName("appmgr");
    Child own({VESK_CLI, "own", owned});
    ASSERT_EQ(own.readLine(), "ready");
    const std::string name = serviceName("app");
    Handle h(VeskOpen(name.c_str()));
    ASSERT_TRUE(h);

    // A set nobody registered is printed by the owner and kept.
    ASSERT_EQ(VeskSetStringProperty(h.get(), owned.c_str(), "reportStatus", "a\tb"), VESK_OK);
    EXPECT_EQ(own.readLine(), "set\treportStatus\ts:a\\tb");
    char* text = nullptr;
    ASSERT_EQ(VeskGetStringProperty(h.get(), owned.c_str(), "reportStatus", &text), VESK_OK);
    EXPECT_STREQ(text, "a\tb");
    std::free(text);

    Child watch({VESK_CLI, "watch", name});
    ASSERT_EQ(watch.readLine(), "ready");
    VeskEventStruct* event = VeskNewEvent(h.get(), "FontsUpdate");
    VeskAddIntParam(event, 3);
    VeskAddStringParam(event, "x y");
    ASSERT_EQ(VeskSendEvent(h.get(), event), VESK_OK);
    VeskEventFree(event);
    EXPECT_EQ(watch.readLine(), "event\t" + name + "\tFontsUpdate\ti:3\ts:x y");

    // The shell sets a property of a running service.
    Inbox sets;
    ASSERT_EQ(VeskRegisterStringProperty(h.get(), "go", nullptr, recordSet, &sets), VESK_OK);
    Child set({VESK_CLI, "set", name, "go", "now"});
    EXPECT_EQ(set.readLine(), "status 0");
    EXPECT_EQ(sets.take(), "go=now");

    Child get({VESK_CLI, "get", name, "go"});
    EXPECT_EQ(get.readLine(), "s:now");
    EXPECT_EQ(get.wait(), 0);

    // A value that is not UTF-8 reaches the owner and is printed as it came.
    ASSERT_EQ(VeskSetStringProperty(h.get(), owned.c_str(), "reScanFile", "/a/\xe9t\xc3"),
              VESK_OK);
    EXPECT_EQ(own.readLine(), "set\treScanFile\ts:/a/\xe9t\xc3");
    Child hashBytes({VESK_CLI, "hash", owned, "request", "title=T\xff"});
    EXPECT_EQ(hashBytes.wait(), 0);
    EXPECT_EQ(own.readLine(), "set\trequest\th:1 [0] title=s:T\xff");

    // A key from the shell that is not UTF-8 is refused before anything is
    // sent.
    Child badKey({VESK_CLI, "hash", owned, "request", "k\xff=1"});
    EXPECT_EQ(badKey.wait(), 2);
}

// What a lost-bus callback was told: how often and on which thread.
class Told {
public:
    static void record(VeskHandleStruct*, void* told) { static_cast<Told*>(told)->add(); }

    void add() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            thread_ = std::this_thread::get_id();
        }
        cv_.notify_all();
    }

    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    std::thread::id thread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_;
    }

    // Whether it was told at least once within the limit.
    bool awaitTold(std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return count_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
    std::thread::id thread_;
};

// VeskClose on a worker with a deadline: a close that hangs (a close
// listener that never wakes, a callback it waits for in vain) fails the row
// by name instead of running into ctest's time-out. A worker that hangs is
// left behind.
::testing::AssertionResult ClosesWithin(VeskHandleStruct* handle, std::chrono::seconds limit = 5s) {
    auto closed = std::make_shared<std::promise<int>>();
    std::future<int> result = closed->get_future();
    std::thread([handle, closed] { closed->set_value(VeskClose(handle)); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) {
        return ::testing::AssertionFailure() << "VeskClose did not return within " << limit.count() << " s";
    }
    const int rc = result.get();
    if (rc != VESK_OK) {
        return ::testing::AssertionFailure() << "VeskClose returned " << rc;
    }
    return ::testing::AssertionSuccess();
}

// A call that the bus daemon itself answers (nobody serves the name):
// VESK_ERR_BUS only once the handle's connection is gone.
int AskTheBus(VeskHandleStruct* handle) {
    int value = 0;
    return VeskGetIntProperty(handle, "com.pagora.vesktest.nobody", "anything", &value);
}

::testing::AssertionResult ConnectionCloses(VeskHandleStruct* handle) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (AskTheBus(handle) != VESK_ERR_BUS) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << "the connection stayed open 20 s after its bus stopped";
        }
        std::this_thread::sleep_for(10ms);
    }
    return ::testing::AssertionSuccess();
}

// The lost-bus callback on bus daemons of the test's own, which a row stops
// or stalls. Handles are opened on the bus that VESK_BUS_ADDRESS names at
// the open; the shared one is named again afterwards.
class VeskLostBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* shared = std::getenv("VESK_BUS_ADDRESS")) {
            shared_ = shared;
        }
    }
    void TearDown() override {
        if (shared_.empty()) {
            unsetenv("VESK_BUS_ADDRESS");
        } else {
            setenv("VESK_BUS_ADDRESS", shared_.c_str(), 1);
        }
    }

    // Starts `bus` and names it for the handles opened next.
    static ::testing::AssertionResult UseBus(privatebus::PrivateBus& bus) {
        const std::string address = bus.start();
        if (address.empty()) {
            return ::testing::AssertionFailure() << "no bus daemon";
        }
        setenv("VESK_BUS_ADDRESS", address.c_str(), 1);
        return ::testing::AssertionSuccess();
    }

    std::string shared_;
};

TEST_F(VeskLostBusTest, TheLostBusCallbackKeepsItsPromises) {
    struct Row {
        const char* name;
        std::function<void()> run;
    };
    const Row rows[] = {
        // Our own close is no loss. Its "closed" races the end of the close
        // listener, so one round proves little: each close is the marker,
        // since the listener has ended once VeskClose returns.
        {"a close with a callback set is never told",
         [] {
             privatebus::PrivateBus bus(PAGORA_BUS_SCRIPT);
             ASSERT_TRUE(UseBus(bus));
             constexpr int kRounds = 100;
             for (int round = 0; round < kRounds; ++round) {
                 VeskHandleStruct* handle = VeskOpen(serviceName("closing").c_str());
                 ASSERT_NE(handle, nullptr) << "round " << round;
                 Told told;
                 ASSERT_EQ(VeskSetLostCallback(handle, &Told::record, &told), VESK_OK);
                 ASSERT_TRUE(ClosesWithin(handle)) << "round " << round;
                 ASSERT_EQ(told.count(), 0) << "our own close was told as a loss, round " << round;
             }
         }},
        // Set after the loss (twice, the second replacing the first before
        // the library told it, as a watch made again would): the last one
        // is told once, on a thread of the library's, and the one it
        // replaced at most once. The clear is the marker: nothing is told
        // after it.
        {"a callback set after the loss is told once, on another thread",
         [] {
             privatebus::PrivateBus bus(PAGORA_BUS_SCRIPT);
             ASSERT_TRUE(UseBus(bus));
             constexpr int kHandles = 20;
             std::vector<VeskHandleStruct*> handles;
             for (int i = 0; i < kHandles; ++i) {
                 handles.push_back(VeskOpen(serviceName("lost").c_str()));
                 ASSERT_NE(handles.back(), nullptr) << "handle " << i;
             }
             bus.stop();
             for (int i = 0; i < kHandles; ++i) {
                 SCOPED_TRACE("handle " + std::to_string(i));
                 VeskHandleStruct* handle = handles[i];
                 ASSERT_TRUE(ConnectionCloses(handle));
                 Told replaced;
                 Told told;
                 ASSERT_EQ(VeskSetLostCallback(handle, &Told::record, &replaced), VESK_OK);
                 ASSERT_EQ(VeskSetLostCallback(handle, &Told::record, &told), VESK_OK);
                 ASSERT_TRUE(told.awaitTold()) << "a callback set after the loss went untold";
                 ASSERT_EQ(VeskSetLostCallback(handle, nullptr, nullptr), VESK_OK);
                 EXPECT_EQ(told.count(), 1);
                 EXPECT_LE(replaced.count(), 1);
                 EXPECT_NE(told.thread(), std::this_thread::get_id());
                 ASSERT_TRUE(ClosesWithin(handle));
             }
         }},
        // The clear waits for the call under way (which holds on a while
        // for the clear to return, so that a clear that does not wait is
        // seen), and nothing runs after it: a callback set next is told,
        // and the cleared one is not told again meanwhile.
        {"a clear made while the callback runs waits for it, and nothing runs after it",
         [] {
             privatebus::PrivateBus bus(PAGORA_BUS_SCRIPT);
             ASSERT_TRUE(UseBus(bus));
             VeskHandleStruct* handle = VeskOpen(serviceName("clearing").c_str());
             ASSERT_NE(handle, nullptr);
             struct Slow {
                 Inbox started;
                 std::mutex mutex;
                 std::condition_variable cv;
                 bool clearReturned = false;
                 bool clearReturnedWhileRunning = false;
                 Told finished;
             } slow;
             const VeskLostCallback slowly = [](VeskHandleStruct* h, void* data) {
                 auto* s = static_cast<Slow*>(data);
                 s->started.put("started");
                 {
                     std::unique_lock<std::mutex> lock(s->mutex);
                     s->clearReturnedWhileRunning = s->cv.wait_for(lock, 500ms, [&] { return s->clearReturned; });
                 }
                 Told::record(h, &s->finished);
             };
             ASSERT_EQ(VeskSetLostCallback(handle, slowly, &slow), VESK_OK);
             bus.stop();
             ASSERT_EQ(slow.started.take(20s), "started") << "the loss went untold";
             ASSERT_EQ(VeskSetLostCallback(handle, nullptr, nullptr), VESK_OK);
             const int finishedAtTheClear = slow.finished.count();
             {
                 std::lock_guard<std::mutex> lock(slow.mutex);
                 slow.clearReturned = true;
             }
             slow.cv.notify_all();
             EXPECT_EQ(finishedAtTheClear, 1) << "the clear returned while the callback ran";
             Told marker;
             ASSERT_EQ(VeskSetLostCallback(handle, &Told::record, &marker), VESK_OK);
             ASSERT_TRUE(marker.awaitTold()) << "a callback set after the clear went untold";
             EXPECT_EQ(marker.count(), 1);
             {
                 std::lock_guard<std::mutex> lock(slow.mutex);
                 EXPECT_FALSE(slow.clearReturnedWhileRunning) << "the callback still ran when the clear returned";
             }
             EXPECT_EQ(slow.finished.count(), 1);
             EXPECT_TRUE(ClosesWithin(handle));
         }},
        // Neither a stalled daemon nor a lost one holds a close up.
        {"a close returns within seconds while the bus is stalled, and once it is gone",
         [] {
             privatebus::PrivateBus bus(PAGORA_BUS_SCRIPT);
             ASSERT_TRUE(UseBus(bus));
             VeskHandleStruct* stalled = VeskOpen(serviceName("stalled").c_str());
             VeskHandleStruct* lost = VeskOpen(serviceName("lost").c_str());
             ASSERT_NE(stalled, nullptr);
             ASSERT_NE(lost, nullptr);
             Told told;
             ASSERT_EQ(VeskSetLostCallback(stalled, &Told::record, &told), VESK_OK);
             ASSERT_EQ(VeskSetLostCallback(lost, &Told::record, &told), VESK_OK);
             ASSERT_TRUE(bus.stall());
             EXPECT_TRUE(ClosesWithin(stalled)) << "stalled";
             ASSERT_TRUE(bus.resume());
             bus.stop();
             ASSERT_TRUE(told.awaitTold()) << "the loss went untold";
             EXPECT_TRUE(ClosesWithin(lost)) << "lost";
             EXPECT_EQ(told.count(), 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.run();
    }
}

// Each wrong command line is named on one line before the usage, and found
// before the bus is opened: the runs have no bus to open, and one that
// tried would end with status 1 and the library's complaint instead.
TEST(VeskCli, WrongCommandLinesAreNamedBeforeTheBusIsOpened) {
    TempFolder folder;
    const ProgramRun help = RunProgram(VESK_CLI, {"--help"}, folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vesk-cli [--as NAME] COMMAND ...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const std::string usage = help.out;

    struct Case {
        std::vector<std::string> args;
        std::string why;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--as"}, "--as needs NAME"},
        {{"--as", "n", "--bogus"}, "unknown option --bogus"},
        {{"frob"}, "unknown command frob"},
        {{"get", "s"}, "get needs SERVICE PROPERTY"},
        {{"get", "s", "p", "x"}, "unexpected word x after get SERVICE PROPERTY"},
        {{"set", "s", "p"}, "set needs SERVICE PROPERTY VALUE"},
        {{"set", "s", "p", "i:abc"}, "i:abc is no whole number"},
        {{"set", "s", "p", "i:99999999999"}, "i:99999999999 is outside the 32-bit int range"},
        {{"send"}, "send needs EVENT"},
        {{"send", "e", "i:"}, "i: is no whole number"},
        {{"watch"}, "watch needs PUBLISHER"},
        {{"own"}, "own needs SERVICE"},
        {{"hash", "s"}, "hash needs SERVICE PROPERTY"},
        {{"hash", "s", "p", "nokey"}, "nokey is no KEY=VALUE"},
        {{"hash", "s", "p", "=1"}, "=1 is no KEY=VALUE"},
        {{"hash", "s", "p", "k=b:abc"}, "b:abc is no blob (an even count of hex digits)"},
        {{"hash", "s", "p", "a=1", "k\xff=1"}, "the KEY of word 4 after hash is not UTF-8"},
    };
    std::vector<ExpectedRun> runs;
    for (const Case& c : cases) {
        std::vector<std::string> args{"-u", "VESK_BUS_ADDRESS", VESK_CLI};
        args.insert(args.end(), c.args.begin(), c.args.end());
        runs.push_back({args, 2, "", "vesk-cli: " + c.why + "\n" + usage});
    }
    ExpectRuns("/usr/bin/env", runs, folder.path(), 10000);
}

}  // namespace
