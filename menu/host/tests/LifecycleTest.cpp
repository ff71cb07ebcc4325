// Transitions and handler lists.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>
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

const State kStates[] = {State::INIT, State::IDLE, State::AA_MENU_BACKGROUND, State::AA_MENU_FOREGROUND,
                         State::SHUTDOWN};
const Event kEvents[] = {Event::INIT_FINISHED, Event::OPEN_BOOK_REQUEST, Event::OPEN_CHROME,
                         Event::OPEN_AA_MENU,  Event::CLOSE_AA_MENU,     Event::CLOSE_BOOK_NOTIFY,
                         Event::TERMINATION_SIGNAL};

std::string transitionLine(Event event, State from, State to) {
    return "Receive Event " + lifecycleEventName(event) + ", State transition from " + lifecycleStateName(from) +
           " to " + lifecycleStateName(to);
}

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)";
        application = makeApplication();
    }

    // The watchdog that runs on entering IDLE reads a small resident size.
    static std::unique_ptr<Glyphora> makeApplication() {
        auto made = std::make_unique<Glyphora>();
        made->setStatusFileReader([](std::string& text) {
            text = menutest::statusText("\t  1000 kB");
            return true;
        });
        return made;
    }

    // Brings the object to state through the normal road.
    static void driveTo(Glyphora& target, State state) {
        std::vector<Event> road;
        switch (state) {
            case State::INIT:
                break;
            case State::IDLE:
                road = {Event::INIT_FINISHED};
                break;
            case State::AA_MENU_BACKGROUND:
                road = {Event::INIT_FINISHED, Event::OPEN_BOOK_REQUEST};
                break;
            case State::AA_MENU_FOREGROUND:
                road = {Event::INIT_FINISHED, Event::OPEN_BOOK_REQUEST, Event::OPEN_AA_MENU};
                break;
            case State::SHUTDOWN:
                road = {Event::TERMINATION_SIGNAL};
                break;
        }
        for (Event event : road) {
            target.handleLifecycleEvent(event);
        }
        ASSERT_EQ(target.getCurrentState(), state);
    }

    // Appends "name" to sequence each time the handler runs, with its argument.
    static Glyphora::StateTransitionHandler recorder(std::vector<std::string>& sequence, const std::string& name,
                                                     bool result = false) {
        return [&sequence, name, result](State argument) {
            sequence.push_back(name + "(" + lifecycleStateName(argument) + ")");
            return result;
        };
    }

    std::unique_ptr<Glyphora> application;
};

TEST_F(LifecycleTest, EveryStateAndEventPair) {
    constexpr State none = static_cast<State>(0);
    // Rows follow kStates, columns kEvents; none means the event is dropped.
    const State expected[5][7] = {
        /* INIT */ {State::IDLE, none, none, none, none, none, State::SHUTDOWN},
        /* IDLE */ {none, State::AA_MENU_BACKGROUND, none, none, none, none, State::SHUTDOWN},
        /* BACKGROUND */ {none, none, none, State::AA_MENU_FOREGROUND, none, State::IDLE, State::SHUTDOWN},
        /* FOREGROUND */ {none, none, none, none, State::AA_MENU_BACKGROUND, none, State::SHUTDOWN},
        /* SHUTDOWN */ {none, none, none, none, none, none, State::SHUTDOWN},
    };
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 7; ++column) {
            const State from = kStates[row];
            const Event event = kEvents[column];
            const State to = expected[row][column];
            SCOPED_TRACE(lifecycleStateName(from) + " + " + lifecycleEventName(event));

            std::unique_ptr<Glyphora> subject = makeApplication();
            driveTo(*subject, from);
            std::vector<std::string> ran;
            for (State state : kStates) {
                subject->registerStateTransitionHandler(state, Stage::STATE_LEAVING,
                                                        recorder(ran, "leave " + lifecycleStateName(state)), false);
                subject->registerStateTransitionHandler(state, Stage::STATE_ENTERING,
                                                        recorder(ran, "enter " + lifecycleStateName(state)), false);
            }
            menutest::GlyphoraLog log;
            subject->handleLifecycleEvent(event);

            if (to == none) {
                EXPECT_EQ(subject->getCurrentState(), from);
                EXPECT_TRUE(ran.empty());
                EXPECT_TRUE(log.messages().empty());
            } else {
                EXPECT_EQ(subject->getCurrentState(), to);
                const std::vector<std::string> lists = {
                    "leave " + lifecycleStateName(from) + "(" + lifecycleStateName(to) + ")",
                    "enter " + lifecycleStateName(to) + "(" + lifecycleStateName(from) + ")"};
                EXPECT_EQ(ran, lists);
                EXPECT_EQ(log.messages(), std::vector<std::string>{transitionLine(event, from, to)});
            }
        }
    }
}

TEST_F(LifecycleTest, FrontRegistrationsRunFirstInReverseOrder) {
    std::vector<std::string> ran;
    application->setStatusFileReader([&ran](std::string& text) {
        ran.push_back("watchdog");
        text = menutest::statusText(" 1000 kB");
        return true;
    });
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING, recorder(ran, "back1"), false);
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING, recorder(ran, "front1"), true);
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING, recorder(ran, "back2"), false);
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING, recorder(ran, "front2"), true);

    application->handleLifecycleEvent(Event::INIT_FINISHED);
    // The watchdog was registered by the constructor, before all of these.
    EXPECT_EQ(ran, (std::vector<std::string>{"front2(INIT)", "front1(INIT)", "watchdog", "back1(INIT)",
                                             "back2(INIT)"}));
}

TEST_F(LifecycleTest, ListsRunLeavingThenEnteringThenTheLogLine) {
    std::vector<std::string> ran;
    menutest::GlyphoraLog log;
    log.setObserver([&ran](const std::string& message) { ran.push_back("log: " + message); });
    driveTo(*application, State::IDLE);
    ran.clear();
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_LEAVING, recorder(ran, "leave"), false);
    application->registerStateTransitionHandler(State::AA_MENU_BACKGROUND, Stage::STATE_ENTERING,
                                                recorder(ran, "enter"), false);
    application->registerStateTransitionHandler(State::AA_MENU_BACKGROUND, Stage::STATE_ENTERING,
                                                [this, &ran](State) {
                                                    // Still the state being left while the lists run.
                                                    ran.push_back("state " +
                                                                  lifecycleStateName(application->getCurrentState()));
                                                    return false;
                                                },
                                                false);

    application->handleLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    EXPECT_EQ(ran, (std::vector<std::string>{
                       "leave(AA_MENU_BACKGROUND)", "enter(IDLE)", "state IDLE",
                       "log: " + transitionLine(Event::OPEN_BOOK_REQUEST, State::IDLE, State::AA_MENU_BACKGROUND)}));
}

TEST_F(LifecycleTest, TrueOrAnEmptySlotStopsOnlyItsOwnList) {
    struct Case {
        const char* name;
        bool emptySlot;  // else a handler returning true
    };
    for (const Case& c : {Case{"handler returning true", false}, Case{"empty slot", true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Glyphora> subject = makeApplication();
        std::vector<std::string> ran;
        subject->registerStateTransitionHandler(State::INIT, Stage::STATE_LEAVING, recorder(ran, "leave1"), false);
        subject->registerStateTransitionHandler(
            State::INIT, Stage::STATE_LEAVING,
            c.emptySlot ? Glyphora::StateTransitionHandler() : recorder(ran, "stopper", true), false);
        subject->registerStateTransitionHandler(State::INIT, Stage::STATE_LEAVING, recorder(ran, "leave3"), false);
        subject->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING, recorder(ran, "enter"), false);
        menutest::GlyphoraLog log;

        subject->handleLifecycleEvent(Event::INIT_FINISHED);
        std::vector<std::string> expected = {"leave1(IDLE)"};
        if (!c.emptySlot) {
            expected.push_back("stopper(IDLE)");
        }
        expected.push_back("enter(INIT)");
        EXPECT_EQ(ran, expected);
        EXPECT_EQ(subject->getCurrentState(), State::IDLE);
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{transitionLine(Event::INIT_FINISHED, State::INIT, State::IDLE)});
    }
}

TEST_F(LifecycleTest, ThrowingHandlerIsLoggedAndTheDrainGoesOn) {
    std::vector<std::string> ran;
    application->registerStateTransitionHandler(State::INIT, Stage::STATE_LEAVING,
                                                [](State) -> bool { throw std::runtime_error("broken hook"); },
                                                false);
    application->registerStateTransitionHandler(State::INIT, Stage::STATE_LEAVING, recorder(ran, "after"), false);
    application->registerStateTransitionHandler(State::IDLE, Stage::STATE_ENTERING, recorder(ran, "enter"), false);
    application->registerStateTransitionHandler(State::AA_MENU_BACKGROUND, Stage::STATE_ENTERING,
                                                [](State) -> bool { throw 42; }, false);
    menutest::GlyphoraLog log;

    application->pushEvent(Event::INIT_FINISHED);
    application->pushEvent(Event::OPEN_BOOK_REQUEST);
    application->pushEvent(Event::OPEN_AA_MENU);
    application->processLifecycleEventQueue();

    EXPECT_EQ(ran, (std::vector<std::string>{"after(IDLE)", "enter(INIT)"}));
    EXPECT_EQ(application->getCurrentState(), State::AA_MENU_FOREGROUND);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Lifecycle handler failed: broken hook",
                  transitionLine(Event::INIT_FINISHED, State::INIT, State::IDLE),
                  "Lifecycle handler failed: unknown exception",
                  transitionLine(Event::OPEN_BOOK_REQUEST, State::IDLE, State::AA_MENU_BACKGROUND),
                  transitionLine(Event::OPEN_AA_MENU, State::AA_MENU_BACKGROUND, State::AA_MENU_FOREGROUND)}));
}

TEST_F(LifecycleTest, QueueIsFirstInFirstOut) {
    EXPECT_EQ(application->popEvent(), static_cast<Event>(0));
    application->pushEvent(Event::OPEN_BOOK_REQUEST);
    application->pushEvent(Event::CLOSE_BOOK_NOTIFY);
    EXPECT_EQ(application->popEvent(), Event::OPEN_BOOK_REQUEST);
    EXPECT_EQ(application->popEvent(), Event::CLOSE_BOOK_NOTIFY);
    EXPECT_EQ(application->popEvent(), static_cast<Event>(0));
}

TEST_F(LifecycleTest, EventFromAnotherThreadIsHandledOnTheMainLoop) {
    driveTo(*application, State::IDLE);
    std::thread::id handledOn;
    application->registerStateTransitionHandler(State::AA_MENU_BACKGROUND, Stage::STATE_ENTERING,
                                                [&handledOn](State) {
                                                    handledOn = std::this_thread::get_id();
                                                    return false;
                                                },
                                                false);
    std::thread emitter([this] { application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST); });
    emitter.join();
    ASSERT_TRUE(menutest::runMainLoopUntil(
        [this] { return application->getCurrentState() == State::AA_MENU_BACKGROUND; }, std::chrono::seconds(10)))
        << "the event queued from another thread was not handled";
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

gboolean markDeadline(gpointer data) {
    *static_cast<bool*>(data) = true;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

TEST_F(LifecycleTest, TerminationQuitsTheMainLoop) {
    driveTo(*application, State::AA_MENU_FOREGROUND);
    application->emitLifecycleEvent(Event::TERMINATION_SIGNAL);
    bool deadlineHit = false;
    const guint deadline = g_timeout_add_seconds(10, markDeadline, &deadlineHit);
    gtk_main();
    EXPECT_FALSE(deadlineHit) << "SHUTDOWN did not quit the main loop";
    if (!deadlineHit) {
        g_source_remove(deadline);
    }
    EXPECT_EQ(application->getCurrentState(), State::SHUTDOWN);
}

TEST_F(LifecycleTest, PendingTimeOutOutlivesItsObject) {
    driveTo(*application, State::IDLE);
    application->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    application.reset();
    // The drain scheduled above fires on the next object's loop and must
    // find nothing of the old one.
    std::unique_ptr<Glyphora> next = makeApplication();
    driveTo(*next, State::IDLE);
    next->emitLifecycleEvent(Event::OPEN_BOOK_REQUEST);
    EXPECT_TRUE(menutest::runMainLoopUntil([&next] { return next->getCurrentState() == State::AA_MENU_BACKGROUND; },
                                           std::chrono::seconds(10)));
}

}  // namespace
