#include "UpdateTestSupport.h"

#include "update/UpdaterImpl.h"

#include "psdk/framework/RunUpdater.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace psdk {
namespace presets {
namespace {

using core::VersionNumber;
using framework::UpdaterImpl;

// What a handler was given, one entry per call, shared by all handlers of a
// test so that their order shows.
struct Call {
    std::string handler;
    int device_type;
    std::string previous;
    std::string current;
};

class RecordingHandler : public core::UpdateHandler {
public:
    RecordingHandler(std::string name, std::vector<Call>* calls, bool throws = false)
        : name_(std::move(name)), calls_(calls), throws_(throws)
    {
    }
    bool HandleUpdate(int device_type, const VersionNumber& previous, const VersionNumber& current) override
    {
        calls_->push_back({name_, device_type, previous.ToString(), current.ToString()});
        if (throws_) {
            throw std::runtime_error("handler failed");
        }
        return false;
    }

private:
    std::string name_;
    std::vector<Call>* calls_;
    bool throws_;
};

class UpdaterTest : public UpdateTest {
protected:
    std::string VersionStore() const { return root_.CachePath() + "psdk-updates.db"; }

    void RecordVersion(const std::string& text)
    {
        std::filesystem::create_directories(root_.CachePath());
        SeedStore(VersionStore(), "PSDKUpdates", {{1, "previous_version", text}});
    }
};

TEST_F(UpdaterTest, RunsTheHandlersOnlyAfterAnOlderVersion)
{
    struct Case {
        const char* recorded; // nullptr: no version recorded
        bool runs;
        const char* previous;
    };
    const Case cases[] = {
        {nullptr, true, "0.0.0.0"},           {"2019.9.0.0", true, "2019.9.0.0"},
        {"2019.10.30.0", true, "2019.10.30.0"}, {"2019.10.30.1", false, ""},
        {"2019.10.30.2", false, ""},          {"2020.1.0.0", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded ? c.recorded : "nothing recorded");
        std::filesystem::remove_all(root_.CachePath());
        if (c.recorded) {
            RecordVersion(c.recorded);
        }
        std::vector<Call> calls;
        {
            UpdaterImpl updater(3);
            updater.AddUpdateHandler(std::make_unique<RecordingHandler>("first", &calls));
            updater.AddUpdateHandler(std::make_unique<RecordingHandler>("second", &calls));
            EXPECT_EQ(c.runs, updater.Update());
            if (c.runs) {
                EXPECT_EQ("2019.10.30.1", updater.PreviousVersion().ToString());
                // A second update of the same updater finds nothing to do.
                EXPECT_FALSE(updater.Update());
            }
        }
        const std::string stored = c.runs ? "2019.10.30.1" : c.recorded;
        EXPECT_EQ((std::vector<Row>{{1, "previous_version", stored}}), VersionRows(VersionStore()));
        if (c.runs) {
            ASSERT_EQ(2u, calls.size());
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(i == 0 ? "first" : "second", calls[i].handler);
                EXPECT_EQ(3, calls[i].device_type);
                EXPECT_EQ(c.previous, calls[i].previous);
                EXPECT_EQ("2019.10.30.1", calls[i].current);
            }
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(UpdaterTest, AHandlerThatThrowsStopsTheUpdateButTheVersionIsRecorded)
{
    RecordVersion("2019.9.0.0");
    std::vector<Call> calls;
    {
        UpdaterImpl updater(4);
        updater.AddUpdateHandler(std::make_unique<RecordingHandler>("throws", &calls, true));
        updater.AddUpdateHandler(std::make_unique<RecordingHandler>("later", &calls));
        EXPECT_FALSE(updater.Update());
        EXPECT_EQ("2019.9.0.0", updater.PreviousVersion().ToString());
    }
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("throws", calls[0].handler);
    EXPECT_EQ((std::vector<Row>{{1, "previous_version", "2019.10.30.1"}}), VersionRows(VersionStore()));

    // So the failed step is not tried again.
    UpdaterImpl again(4);
    again.AddUpdateHandler(std::make_unique<RecordingHandler>("again", &calls));
    EXPECT_FALSE(again.Update());
    EXPECT_EQ(1u, calls.size());
}

TEST_F(UpdaterTest, AnExceptionOfAnotherKindPassesOn)
{
    class Throws : public core::UpdateHandler {
    public:
        bool HandleUpdate(int, const VersionNumber&, const VersionNumber&) override { throw 7; }
    };
    UpdaterImpl updater(3);
    updater.AddUpdateHandler(std::make_unique<Throws>());
    EXPECT_THROW(updater.Update(), int);
}

TEST_F(UpdaterTest, EinkUpdaterRecordsTheVersionOnceOnAFreshDevice)
{
    EXPECT_TRUE(framework::RunEinkUpdater());
    EXPECT_EQ((std::vector<Row>{{1, "previous_version", "2019.10.30.1"}}), VersionRows(VersionStore()));
    EXPECT_FALSE(framework::RunEinkUpdater());
    // The presets handler does nothing on the e-paper device.
    EXPECT_EQ((std::set<std::string>{"psdk-updates.db"}), FilesBelow(root_.CachePath()));
}

TEST_F(UpdaterTest, AnUnreadableVersionStoreIsKeptAsideAndTheUpdaterRunsAsOnAFirstStart)
{
    std::filesystem::create_directories(root_.CachePath());
    std::ofstream(VersionStore(), std::ios::binary) << std::string(8192, 'x');
    EXPECT_TRUE(framework::RunEinkUpdater());
    EXPECT_FALSE(framework::RunEinkUpdater());
    int kept = 0;
    for (const std::string& name : FilesBelow(root_.CachePath())) {
        kept += name.rfind("psdk-updates.db.damaged-", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(1, kept);
}

TEST_F(UpdaterTest, RunsOnSeveralThreadsUpdateOnce)
{
    std::atomic<int> updated{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&updated] {
            if (framework::RunEinkUpdater()) {
                ++updated;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(1, updated.load());
}

TEST_F(UpdaterTest, DeviceTypeZeroOpensNothing)
{
    EXPECT_FALSE(framework::RunUpdater(0));
    EXPECT_FALSE(Exists(root_.CachePath()));
}

TEST_F(UpdaterTest, IosUpdaterMovesTheStoresOfAnUnrecordedVersion)
{
    WriteFile(OldFolder() + "psdk-contexts.db", "contexts");
    EXPECT_TRUE(framework::RunUpdater(4));
    EXPECT_EQ("contexts", FileBytes(NewFolder() + "psdk-contexts.db"));
    EXPECT_FALSE(Exists(OldFolder() + "psdk-contexts.db"));
}

} // namespace
} // namespace presets
} // namespace psdk
