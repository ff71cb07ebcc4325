// The household profile lookup on the bus that scripts/test starts, under
// names of this test process's own, with the household served in this
// process so that each of its answers can be made to fail, and every open
// of a bus handle counted.
#include "fetchwell/ProfileLookup.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "vesk/vesk.h"

namespace {

// Every open of a bus handle in this process, by service name: the
// lookup's own calls reach the bus client through here.
std::mutex opensMutex;
std::map<std::string, int> opens;

int Opens(const std::string& service) {
    std::lock_guard<std::mutex> lock(opensMutex);
    const auto found = opens.find(service);
    return found == opens.end() ? 0 : found->second;
}

}  // namespace

extern "C" VeskHandleStruct* VeskOpen(const char* service) {
    using Open = VeskHandleStruct* (*)(const char*);
    static const Open bus = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "VeskOpen"));
    if (service != nullptr) {
        std::lock_guard<std::mutex> lock(opensMutex);
        ++opens[service];
    }
    return bus(service);
}

namespace {

using fetchwell::ProfileLookup;

constexpr int kError = 10;
const char kTag[] = "ContentReplacerHelper";

std::string Name(const std::string& role) {
    return "com.zentro.fetchwelltest.p" + std::to_string(getpid()) + "." + role;
}

// A household service answering "activeProfile" with "Reader-7", except at
// the answers whose numbers (from 1) are in `failing`, which get status 88.
class Household {
public:
    explicit Household(std::set<int> failing = {}) : failing_(std::move(failing)), handle_(VeskOpen(name_.c_str())) {
        if (handle_ != nullptr) {
            VeskRegisterStringProperty(handle_, "activeProfile", Answer, nullptr, this);
        }
    }
    ~Household() {
        if (handle_ != nullptr) {
            VeskClose(handle_);
        }
    }
    bool open() const { return handle_ != nullptr; }
    const std::string& name() const { return name_; }
    int answers() const { return answers_.load(); }

private:
    static int Answer(VeskHandleStruct*, const char*, char** value, void* data) {
        auto* self = static_cast<Household*>(data);
        if (self->failing_.count(++self->answers_) != 0) {
            return VESK_ERR_CALLBACK;
        }
        *value = strdup("Reader-7");
        return *value != nullptr ? VESK_OK : VESK_ERR_CALLBACK;
    }

    static std::atomic<int> households_;
    const std::set<int> failing_;
    const std::string name_ = Name("household" + std::to_string(++households_));
    std::atomic<int> answers_{0};
    VeskHandleStruct* handle_;
};

std::atomic<int> Household::households_{0};

class ProfileLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VESK_BUS_ADDRESS"), nullptr) << "needs the device bus that scripts/test starts";
    }
};

// Many books placed at once each look the profile up on a thread of their
// own; the first lookups also race to open the handle, which is opened
// once for all of them and for every lookup after.
TEST_F(ProfileLookupTest, OneToTwentyLookupsAtOnceAllGetTheProfile) {
    Household household;
    ASSERT_TRUE(household.open());
    for (int threads = 1; threads <= 20; ++threads) {
        fetchwelltest::LogCapture log;
        const std::string client = Name("client" + std::to_string(threads));
        ProfileLookup lookup(client, household.name());
        std::mutex mutex;
        std::condition_variable go;
        bool started = false;
        std::vector<std::string> profiles(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    go.wait(lock, [&] { return started; });
                }
                try {
                    profiles[t] = lookup.ActiveProfile();
                } catch (const std::exception& e) {
                    profiles[t] = e.what();
                }
            });
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            started = true;
        }
        go.notify_all();
        for (auto& worker : workers) {
            worker.join();
        }
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(profiles[t], "Reader-7") << t + 1 << " of " << threads << " at once";
        }
        EXPECT_EQ(log.count("error in getting vesk handler", kTag, kError), 0u) << threads << " at once";
        // Then as many again, one after the other: still the one handle.
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(lookup.ActiveProfile(), "Reader-7");
        }
        EXPECT_EQ(Opens(client), 1) << threads << " at once, then " << threads << " in turn";
    }
}

// A failed attempt is tried once more; only two failures in a row fail the
// lookup.
TEST_F(ProfileLookupTest, AFailedReadIsTriedOnceMore) {
    struct Case {
        std::set<int> failing;
        bool found;
        int answers;
    };
    const Case cases[] = {
        {{}, true, 1},
        {{1}, true, 2},
        {{1, 2}, false, 2},
    };
    int row = 0;
    for (const Case& c : cases) {
        Household household(c.failing);
        ASSERT_TRUE(household.open());
        fetchwelltest::LogCapture log;
        const std::string client = Name("retry" + std::to_string(++row));
        ProfileLookup lookup(client, household.name());
        std::string profile;
        try {
            profile = lookup.ActiveProfile();
        } catch (const std::runtime_error& e) {
            profile = e.what();
        }
        EXPECT_EQ(profile, c.found ? "Reader-7" : "Failed to get user profile") << row;
        EXPECT_EQ(household.answers(), c.answers) << row;
        EXPECT_EQ(log.count("error in reading activeProfile, status 88", kTag, kError), c.failing.size()) << row;
        EXPECT_EQ(Opens(client), 1) << row << ": the second attempt reads through the same handle";
    }
}

// The client name held by somebody else: both attempts fail to open, and a
// later lookup opens once the name is free.
TEST_F(ProfileLookupTest, WithoutItsNameTheLookupFailsUntilTheNameIsFree) {
    Household household;
    ASSERT_TRUE(household.open());
    const std::string client = Name("taken");
    VeskHandleStruct* holder = VeskOpen(client.c_str());
    ASSERT_NE(holder, nullptr);
    ProfileLookup lookup(client, household.name());
    {
        fetchwelltest::LogCapture log;
        EXPECT_THROW(lookup.ActiveProfile(), std::runtime_error);
        EXPECT_EQ(log.count("error in getting vesk handler", kTag, kError), 2u);
    }
    EXPECT_EQ(Opens(client), 1 + 2) << "the holder's open and the lookup's two";
    VeskClose(holder);
    EXPECT_EQ(lookup.ActiveProfile(), "Reader-7");
    EXPECT_EQ(lookup.ActiveProfile(), "Reader-7");
    EXPECT_EQ(Opens(client), 1 + 2 + 1) << "one open once the name was free, kept for the next lookup";
}

}  // namespace
