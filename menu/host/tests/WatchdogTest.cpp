// The memory watchdog that runs on entering IDLE, fed status texts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "aaMenuApp/Glyphora.h"

namespace {

using aaMenuApp::Glyphora;
using Event = aaMenuApp::aaMenuAppEnum::LifecycleEvent;
using State = aaMenuApp::aaMenuAppEnum::LifecycleState;
using Stage = aaMenuApp::aaMenuAppEnum::LifecycleStateTransitionStage;

constexpr unsigned int kLimit = 28672;
const char* const kTransitionToIdle = "Receive Event INIT_FINISHED, State transition from INIT to IDLE";

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)"; }

    // An object whose watchdog reads text, or nothing when readable is false.
    static std::unique_ptr<Glyphora> makeApplication(const std::string& text, bool readable = true) {
        auto made = std::make_unique<Glyphora>();
        made->setMemoryLimitInKBytes(kLimit);
        made->setStatusFileReader([text, readable](std::string& out) {
            out = text;
            return readable;
        });
        return made;
    }
};

TEST_F(WatchdogTest, ResidentSizesThatDoNothing) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
        int usage;  // what getMemoryUsageInKBytes answers
    };
    const Case cases[] = {
        {"exactly the limit", menutest::statusText("\t   28672 kB"), true, 28672},
        {"well below", menutest::statusText(" 12 kB"), true, 12},
        {"negative counts as 0", menutest::statusText("\t-40000 kB"), true, 0},
        {"no VmRSS line", "Name:\tGlyphora\nVmSize:\t 99999 kB\n", true, 0},
        {"no number after VmRSS", menutest::statusText("\tkB"), true, 0},
        {"unreadable file", menutest::statusText(" 99999 kB"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Glyphora> application = makeApplication(c.text, c.readable);
        EXPECT_EQ(application->getMemoryUsageInKBytes(), c.usage);

        menutest::GlyphoraLog log;
        application->handleLifecycleEvent(Event::INIT_FINISHED);
        EXPECT_EQ(application->getCurrentState(), State::IDLE);
        EXPECT_EQ(log.messages(), std::vector<std::string>{kTransitionToIdle});
        EXPECT_EQ(application->popEvent(), static_cast<Event>(0)) << "the watchdog queued an event";
    }
}

TEST_F(WatchdogTest, OneKilobyteOverTheLimitShutsTheMenuDown) {
    std::unique_ptr<Glyphora> application = makeApplication(menutest::statusText("\t   28673 kB"));
    EXPECT_EQ(application->getMemoryUsageInKBytes(), 28673);

    menutest::GlyphoraLog log;
    application->emitLifecycleEvent(Event::INIT_FINISHED);
    ASSERT_TRUE(menutest::runMainLoopUntil([&] { return application->getCurrentState() == State::SHUTDOWN; },
                                           std::chrono::seconds(10)))
        << "the menu did not shut down";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Memory exceed threshold, restart process. Current memory 28673KB",
                                  kTransitionToIdle,
                                  "Receive Event TERMINATION_SIGNAL, State transition from IDLE to SHUTDOWN"}));
}

TEST_F(WatchdogTest, TerminationComesAfterEventsQueuedBeforeIt) {
    std::unique_ptr<Glyphora> application = makeApplication(menutest::statusText(" 500000 kB"));
    std::vector<State> entered;
    for (State state : {State::IDLE, State::AA_MENU_BACKGROUND, State::SHUTDOWN}) {
        application->registerStateTransitionHandler(state, Stage::STATE_ENTERING,
                                                    [&entered, state](State) {
                                                        entered.push_back(state);
                                                        return false;
                                                    },
                                                    false);
    }
    application->pushEvent(Event::INIT_FINISHED);
    application->pushEvent(Event::OPEN_BOOK_REQUEST);
    application->processLifecycleEventQueue();
    EXPECT_EQ(entered, (std::vector<State>{State::IDLE, State::AA_MENU_BACKGROUND, State::SHUTDOWN}));
}

TEST_F(WatchdogTest, ReadsThisProcessByDefault) {
    auto application = std::make_unique<Glyphora>();
    EXPECT_GT(application->getMemoryUsageInKBytes(), 0);
}

TEST_F(WatchdogTest, HugeNumberIsClampedAndStillOverTheLimit) {
    std::unique_ptr<Glyphora> application = makeApplication(menutest::statusText(" 99999999999999999999 kB"));
    EXPECT_EQ(application->getMemoryUsageInKBytes(), 2147483647);
    application->handleLifecycleEvent(Event::INIT_FINISHED);
    EXPECT_EQ(application->popEvent(), Event::TERMINATION_SIGNAL);
}

}  // namespace
