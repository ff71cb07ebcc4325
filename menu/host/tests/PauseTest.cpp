// The pause of event processing, with short real time-outs. A pause that must
// not end by its own time-out is made far longer than any test runs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MenuTestSupport.h"
#include "aaMenuApp/Glyphora.h"

namespace {

using aaMenuApp::Glyphora;
using aaMenuApp::aaMenuAppEnum::lifecycleEventName;
using aaMenuApp::aaMenuAppEnum::lifecycleStateName;
using Event = aaMenuApp::aaMenuAppEnum::LifecycleEvent;
using State = aaMenuApp::aaMenuAppEnum::LifecycleState;
using Stage = aaMenuApp::aaMenuAppEnum::LifecycleStateTransitionStage;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned int kNeverEnds = 600000;
constexpr milliseconds kLimit(10000);

class PauseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)";
        makeIdleApplication();
    }

    // A new application object in IDLE, in place of the one before.
    void makeIdleApplication() {
        application = std::make_unique<Glyphora>();
        application->setStatusFileReader([](std::string& text) {
            text = menutest::statusText(" 1000 kB");
            return true;
        });
        application->handleLifecycleEvent(Event::INIT_FINISHED);
        ASSERT_EQ(application->getCurrentState(), State::IDLE);
    }

    bool waitForState(State state) {
        return menutest::runMainLoopUntil([this, state] { return application->getCurrentState() == state; },
                                          kLimit);
    }

    static long long millisecondsSince(Clock::time_point start) {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    }

    std::unique_ptr<Glyphora> application;
};

TEST_F(PauseTest, EventWaitsUntilThePauseEnds) {
    const Clock::time_point start = Clock::now();
    application->yieldLifecycleEventInMS(100);
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    application->processLifecycleEventQueue();
    EXPECT_EQ(application->getCurrentState(), State::IDLE) << "a drain ran during the pause";

    ASSERT_TRUE(waitForState(State::AA_MENU_BACKGROUND)) << "the pause never ended";
    EXPECT_GE(millisecondsSince(start), 100);
}

TEST_F(PauseTest, StopEndsThePauseAtOnce) {
    application->yieldLifecycleEventInMS(kNeverEnds);
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    application->stopYieldLifecycleEvent();
    EXPECT_TRUE(waitForState(State::AA_MENU_BACKGROUND));
}

TEST_F(PauseTest, StopWithoutPauseDoesNothing) {
    application->stopYieldLifecycleEvent();
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    EXPECT_TRUE(waitForState(State::AA_MENU_BACKGROUND));
}

// The reader's book-open request pauses and queues; its open-menu request
// ends the pause and queues: one drain takes the menu to the foreground.
TEST_F(PauseTest, BookOpenThenOpenMenuInOneDrain) {
    std::vector<std::string> entered;
    for (State state : {State::AA_MENU_BACKGROUND, State::AA_MENU_FOREGROUND}) {
        application->registerStateTransitionHandler(state, Stage::STATE_ENTERING,
                                                    [&entered, state](State) {
                                                        entered.push_back(lifecycleStateName(state));
                                                        return false;
                                                    },
                                                    false);
    }
    application->yieldLifecycleEventInMS(2000);
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    application->stopYieldLifecycleEvent();
    application->emitLifecycleEvent(Event::OPEN_AA_MENU);

    const Clock::time_point deadline = Clock::now() + kLimit;
    while (application->getCurrentState() == State::IDLE && Clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_EQ(application->getCurrentState(), State::AA_MENU_FOREGROUND);
    EXPECT_EQ(entered, (std::vector<std::string>{"AA_MENU_BACKGROUND", "AA_MENU_FOREGROUND"}));
}

TEST_F(PauseTest, RestartRunsTheNewLengthFromTheRestart) {
    application->yieldLifecycleEventInMS(20);
    const Clock::time_point restart = Clock::now();
    application->yieldLifecycleEventInMS(300);
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    ASSERT_TRUE(waitForState(State::AA_MENU_BACKGROUND));
    EXPECT_GE(millisecondsSince(restart), 300) << "the first time-out still ended the pause";
}

// How many descriptors the main loop's last wait found ready.
gint g_readyAtLastWait = -1;

gint countingPoll(GPollFD* fds, guint count, gint timeout) {
    g_readyAtLastWait = g_poll(fds, count, timeout);
    return g_readyAtLastWait;
}

// The reader restarts the pause with every book-open request, each handled
// on the main loop's own thread: a restart moves the deadline without
// waking the loop for a pass of its own.
TEST_F(PauseTest, RestartWakesNothing) {
    application->yieldLifecycleEventInMS(kNeverEnds);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    GMainContext* context = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(context));
    const GPollFunc previous = g_main_context_get_poll_func(context);
    g_main_context_set_poll_func(context, countingPoll);
    for (int request = 0; request < 3; ++request) {
        application->yieldLifecycleEventInMS(kNeverEnds);
        g_main_context_iteration(context, FALSE);
        EXPECT_EQ(g_readyAtLastWait, 0) << "restart " << request << " woke the loop";
    }
    g_main_context_set_poll_func(context, previous);
    g_main_context_release(context);
    EXPECT_EQ(application->getCurrentState(), State::IDLE);
}

// The pause's end and a book-open request can fall due in one pass of the
// loop, the request handled first: the pause then runs on from the request.
TEST_F(PauseTest, RestartInThePassThatEndsThePauseKeepsIt) {
    // Added before the pause, so the loop dispatches it first.
    Glyphora* app = application.get();
    const guint request = g_timeout_add(
        5,
        [](gpointer data) {
            static_cast<Glyphora*>(data)->yieldLifecycleEventInMS(kNeverEnds);
            return G_SOURCE_REMOVE;
        },
        app);
    application->yieldLifecycleEventInMS(5);
    // Both fall due while the loop is not looking.
    const Clock::time_point due = Clock::now() + milliseconds(20);
    while (Clock::now() < due) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(g_main_context_find_source_by_id(nullptr, request), nullptr) << "the request did not run";

    application->pushEvent(Event::OPEN_BOOK_REQUEST);
    application->processLifecycleEventQueue();
    EXPECT_EQ(application->getCurrentState(), State::IDLE) << "the pause ended with the request";
}

TEST_F(PauseTest, RestartCanShortenAPause) {
    application->yieldLifecycleEventInMS(kNeverEnds);
    application->yieldLifecycleEventInMS(50);
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    EXPECT_TRUE(waitForState(State::AA_MENU_BACKGROUND));
}

TEST_F(PauseTest, OldTimeOutEndsANewerPause) {
    const Clock::time_point start = Clock::now();
    application->yieldLifecycleEventInMS(150);
    application->stopYieldLifecycleEvent();
    application->yieldLifecycleEventInMS(kNeverEnds);
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    ASSERT_TRUE(waitForState(State::AA_MENU_BACKGROUND)) << "the first pause's time-out did not end the second";
    EXPECT_GE(millisecondsSince(start), 150);
}

// A stop is never held by the pause, whoever asks for it and however often
// the reader restarts the pause afterwards; the events queued before it
// still run first. Every pause here would outlast the test.
TEST_F(PauseTest, AStopEndsThePauseAndNoLaterPauseHoldsIt) {
    const struct {
        const char* what;
        std::function<void(Glyphora&)> steps;
        const char* leftForShutdown;
    } cases[] = {
        {"signal during a pause",
         [](Glyphora& app) {
             app.yieldLifecycleEventInMS(kNeverEnds);
             app.emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
             app.emitLifecycleEvent(Event::TERMINATION_SIGNAL);
         },
         "AA_MENU_BACKGROUND"},
        {"signal, then the reader asks again",
         [](Glyphora& app) {
             app.yieldLifecycleEventInMS(kNeverEnds);
             app.emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
             app.emitLifecycleEvent(Event::TERMINATION_SIGNAL);
             for (int request = 0; request < 3; ++request) {
                 app.yieldLifecycleEventInMS(kNeverEnds);
                 app.emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
             }
         },
         "AA_MENU_BACKGROUND"},
        // The watchdog queues the stop while IDLE is entered; a pause begun
        // right after it (here by a later handler of that entry) must not
        // hold it.
        {"watchdog, then a pause",
         [](Glyphora& app) {
             app.setMemoryLimitInKBytes(999);
             app.registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING,
                                                [&app](State) {
                                                    app.yieldLifecycleEventInMS(kNeverEnds);
                                                    return false;
                                                },
                                                false);
             app.handleLifecycleEvent(Event::OPEN_BOOK_REQUEST);
             app.emitLifecycleEvent(Event::CLOSE_BOOK_NOTIFY);
         },
         "IDLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeIdleApplication();
        std::vector<std::string> road;
        application->registerStateTransitionHandler(State::SHUTDOWN, Stage::STATE_ENTERING,
                                                    [&road](State left) {
                                                        road.push_back(lifecycleStateName(left));
                                                        return false;
                                                    },
                                                    true);
        c.steps(*application);
        EXPECT_TRUE(waitForState(State::SHUTDOWN)) << "the stop waits behind the pause";
        // Handled in its turn: what was queued before the stop ran first.
        EXPECT_EQ(road, std::vector<std::string>{c.leftForShutdown});
    }
}

TEST_F(PauseTest, HandlerStartingAPauseHoldsBackTheRest) {
    application->registerStateTransitionHandler(State::AA_MENU_BACKGROUND, Stage::STATE_ENTERING,
                                                [this](State) {
                                                    application->yieldLifecycleEventInMS(kNeverEnds);
                                                    return false;
                                                },
                                                false);
    application->pushEvent(Event::OPEN_BOOK_REQUEST);
    application->pushEvent(Event::OPEN_AA_MENU);
    application->processLifecycleEventQueue();
    EXPECT_EQ(application->getCurrentState(), State::AA_MENU_BACKGROUND);

    application->stopYieldLifecycleEvent();
    EXPECT_TRUE(waitForState(State::AA_MENU_FOREGROUND));
}

std::vector<std::string> names(const std::vector<Event>& events) {
    std::vector<std::string> result;
    for (Event event : events) {
        result.push_back(lifecycleEventName(event));
    }
    return result;
}

// What waits in the queue, oldest first; the queue is empty afterwards.
std::vector<Event> takeQueue(Glyphora& application) {
    std::vector<Event> queued;
    for (Event event = application.popEvent(); event != static_cast<Event>(0); event = application.popEvent()) {
        queued.push_back(event);
    }
    return queued;
}

// The reader asks for the open book's settings far more often than the
// pause lasts (each request restarts it): the menu keeps one waiting
// book-open request rather than one per request, and opens the book once.
TEST_F(PauseTest, RepeatedBookOpenRequestsWaitAsOne) {
    int opened = 0;
    application->registerStateTransitionHandler(State::AA_MENU_BACKGROUND, Stage::STATE_ENTERING,
                                                [&opened](State) {
                                                    ++opened;
                                                    return false;
                                                },
                                                false);
    for (int request = 0; request < 1000; ++request) {
        application->yieldLifecycleEventInMS(2000);
        application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    ASSERT_EQ(application->getCurrentState(), State::IDLE) << "the pause ended between two requests";
    const std::vector<Event> queued = takeQueue(*application);
    EXPECT_EQ(names(queued), names({Event::OPEN_BOOK_REQUEST}));

    for (Event event : queued) {
        application->pushEvent(event);
    }
    application->stopYieldLifecycleEvent();
    ASSERT_TRUE(waitForState(State::AA_MENU_BACKGROUND));
    EXPECT_EQ(opened, 1);
}

// Only a book-open request right behind another is folded into it: every
// other sequence keeps its transitions.
TEST_F(PauseTest, OnlyABookOpenRequestRightBehindAnotherIsFolded) {
    const struct {
        const char* what;
        std::vector<Event> emitted;
        std::vector<Event> queued;
    } cases[] = {
        {"open, open", {Event::OPEN_BOOK_REQUEST, Event::OPEN_BOOK_REQUEST}, {Event::OPEN_BOOK_REQUEST}},
        {"open, close, open",
         {Event::OPEN_BOOK_REQUEST, Event::CLOSE_BOOK_NOTIFY, Event::OPEN_BOOK_REQUEST},
         {Event::OPEN_BOOK_REQUEST, Event::CLOSE_BOOK_NOTIFY, Event::OPEN_BOOK_REQUEST}},
        {"open, menu, open",
         {Event::OPEN_BOOK_REQUEST, Event::OPEN_AA_MENU, Event::OPEN_BOOK_REQUEST},
         {Event::OPEN_BOOK_REQUEST, Event::OPEN_AA_MENU, Event::OPEN_BOOK_REQUEST}},
        {"termination twice",
         {Event::TERMINATION_SIGNAL, Event::TERMINATION_SIGNAL},
         {Event::TERMINATION_SIGNAL, Event::TERMINATION_SIGNAL}},
    };
    application->yieldLifecycleEventInMS(kNeverEnds);
    for (const auto& c : cases) {
        for (Event event : c.emitted) {
            application->emitLifecycleEvent(event);
        }
        EXPECT_EQ(names(takeQueue(*application)), names(c.queued)) << c.what;
    }
}

}  // namespace
