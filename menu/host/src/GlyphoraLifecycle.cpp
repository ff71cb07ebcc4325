// The lifecycle half of the application object: transitions, handler lists,
// the event queue with its pause, and the default handlers.
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "PagoraUtils/Logger.h"
#include "aaMenuApp/Glyphora.h"

namespace aaMenuApp {

namespace {

const char* const kTag = "Glyphora";
constexpr int kCriticalLevel = 10;

void critical(const std::string& message, int line) {
    PagoraUtils::Logger::logCritical(message, kTag, line, kCriticalLevel);
}

struct Timeout {
    std::shared_ptr<Glyphora*> anchor;
    void (*callback)(Glyphora&);
};

gboolean onTimeout(gpointer data) {
    const Timeout* timeout = static_cast<const Timeout*>(data);
    Glyphora* application = *timeout->anchor;
    if (application != nullptr) {
        try {
            timeout->callback(*application);
        } catch (const std::exception& e) {
            critical(std::string("Lifecycle time-out failed: ") + e.what(), __LINE__);
        } catch (...) {
            critical("Lifecycle time-out failed: unknown exception", __LINE__);
        }
    }
    return G_SOURCE_REMOVE;
}

void deleteTimeout(gpointer data) { delete static_cast<Timeout*>(data); }

// The pause's time-out. Its deadline is read afresh each time the main loop
// prepares to wait, so moving it (the reader restarts the pause with every
// book-open request) is one store: no wake-up of the loop and no extra pass
// of it, as moving a ready time would cost.
struct PauseSource {
    GSource base;
    gint64 deadline;  // monotonic microseconds; main thread only
};

gint64& deadlineOf(GSource* source) { return reinterpret_cast<PauseSource*>(source)->deadline; }

gboolean pausePrepare(GSource* source, gint* timeout) {
    const gint64 left = deadlineOf(source) - g_source_get_time(source);
    if (left <= 0) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = static_cast<gint>(std::min<gint64>((left + 999) / 1000, G_MAXINT));
    return FALSE;
}

gboolean pauseCheck(GSource* source) { return g_source_get_time(source) >= deadlineOf(source); }

gboolean pauseDispatch(GSource* source, GSourceFunc callback, gpointer data) {
    // Moved on by a request handled in this same pass, after the check.
    if (g_source_get_time(source) < deadlineOf(source)) {
        return G_SOURCE_CONTINUE;
    }
    return callback != nullptr ? callback(data) : G_SOURCE_REMOVE;
}

GSourceFuncs kPauseFuncs = {pausePrepare, pauseCheck, pauseDispatch, nullptr, nullptr, nullptr};

gint64 deadlineIn(unsigned int ms) { return g_get_monotonic_time() + static_cast<gint64>(ms) * 1000; }

}  // namespace

unsigned int Glyphora::addTimeout(unsigned int ms, void (*callback)(Glyphora&)) {
    return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, onTimeout, new Timeout{anchor, callback}, deleteTimeout);
}

void Glyphora::buildStateTransitionMap() {
    transitionMap[LifecycleState::INIT][LifecycleEvent::INIT_FINISHED] = LifecycleState::IDLE;
    transitionMap[LifecycleState::IDLE][LifecycleEvent::OPEN_BOOK_REQUEST] = LifecycleState::AA_MENU_BACKGROUND;
    transitionMap[LifecycleState::AA_MENU_BACKGROUND][LifecycleEvent::CLOSE_BOOK_NOTIFY] = LifecycleState::IDLE;
    transitionMap[LifecycleState::AA_MENU_BACKGROUND][LifecycleEvent::OPEN_AA_MENU] =
        LifecycleState::AA_MENU_FOREGROUND;
    transitionMap[LifecycleState::AA_MENU_FOREGROUND][LifecycleEvent::CLOSE_AA_MENU] =
        LifecycleState::AA_MENU_BACKGROUND;
    // TERMINATION_SIGNAL leads to SHUTDOWN from every state; handleLifecycleEvent decides that.
}

void Glyphora::buildDefaultStateTransitionHandler() {
    registerStateTransitionHandler(
        LifecycleState::IDLE, LifecycleStateTransitionStage::STATE_ENTERING,
        [this](LifecycleState) { return memoryWatchdog(); }, false);
    registerStateTransitionHandler(
        LifecycleState::SHUTDOWN, LifecycleStateTransitionStage::STATE_ENTERING,
        [](LifecycleState) {
            // Outside gtk_main there is no loop to quit, and GTK would only complain.
            if (gtk_main_level() > 0) {
                gtk_main_quit();
            }
            return false;
        },
        false);
}

void Glyphora::queueEvent(LifecycleEvent event) {
    // The reader asks for the book's settings as often as it likes, and
    // each request restarts the pause, so under steady requests nothing is
    // drained. A book-open request right behind another changes nothing
    // (the first leaves IDLE, the second has no transition from there), so
    // it is not kept: the queue stays one entry long however long the
    // requests go on.
    if (event == LifecycleEvent::OPEN_BOOK_REQUEST && !eventQueue.empty() && eventQueue.back() == event) {
        return;
    }
    eventQueue.push_back(event);
}

void Glyphora::emitLifecycleEvent(LifecycleEvent event) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queueEvent(event);
        // The pause is for the book's own events. A stop that waited behind
        // it would wait for as long as the reader keeps asking, since each
        // of its requests restarts the pause: a stop ends the pause, and
        // none starts after it.
        if (event == LifecycleEvent::TERMINATION_SIGNAL) {
            stopping = true;
            yielding.store(false);
        }
    }
    if (!yielding.load()) {
        addTimeout(1, drainCallback);
    }
}

void Glyphora::registerStateTransitionHandler(LifecycleState state, LifecycleStateTransitionStage stage,
                                              StateTransitionHandler handler, bool front) {
    std::deque<StateTransitionHandler>& list = handlerMap[state][stage];
    if (front) {
        list.push_front(std::move(handler));
    } else {
        list.push_back(std::move(handler));
    }
}

void Glyphora::yieldLifecycleEventInMS(unsigned int ms) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (stopping) {
        return;
    }
    const gint64 deadline = deadlineIn(ms);
    if (yielding.load() && pauseSource != nullptr && !g_source_is_destroyed(pauseSource)) {
        // While a pause is active its own time-out is still pending. The
        // main loop reads the new deadline before it next waits: this runs
        // on its thread, between two of its waits.
        deadlineOf(pauseSource) = deadline;
        return;
    }
    yielding.store(true);
    // A time-out of an earlier pause that was stopped stays pending.
    if (pauseSource != nullptr) {
        g_source_unref(pauseSource);
    }
    pauseSource = g_source_new(&kPauseFuncs, sizeof(PauseSource));
    deadlineOf(pauseSource) = deadline;
    g_source_set_callback(pauseSource, onTimeout, new Timeout{anchor, endOfPauseCallback}, deleteTimeout);
    g_source_attach(pauseSource, nullptr);
}

void Glyphora::stopYieldLifecycleEvent() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!yielding.load()) {
        return;
    }
    yielding.store(false);
    addTimeout(1, drainCallback);
}

void Glyphora::endOfPauseCallback(Glyphora& application) { application.stopYieldLifecycleEvent(); }

void Glyphora::drainCallback(Glyphora& application) { application.processLifecycleEventQueue(); }

void Glyphora::processLifecycleEventQueue() {
    for (;;) {
        // Checked before every event, so a handler that starts a pause holds
        // back the events behind it.
        if (yielding.load()) {
            return;
        }
        LifecycleEvent event;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (eventQueue.empty()) {
                return;
            }
            event = eventQueue.front();
            eventQueue.pop_front();
        }
        handleLifecycleEvent(event);
    }
}

void Glyphora::pushEvent(LifecycleEvent event) {
    std::lock_guard<std::mutex> lock(queueMutex);
    queueEvent(event);
}

Glyphora::LifecycleEvent Glyphora::popEvent() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (eventQueue.empty()) {
        return static_cast<LifecycleEvent>(0);
    }
    const LifecycleEvent event = eventQueue.front();
    eventQueue.pop_front();
    return event;
}

void Glyphora::handleLifecycleEvent(LifecycleEvent event) {
    LifecycleState next;
    if (event == LifecycleEvent::TERMINATION_SIGNAL) {
        next = LifecycleState::SHUTDOWN;
    } else {
        const auto fromState = transitionMap.find(currentState);
        if (fromState == transitionMap.end()) {
            return;
        }
        const auto transition = fromState->second.find(event);
        if (transition == fromState->second.end()) {
            return;
        }
        next = transition->second;
    }

    const LifecycleState left = currentState;
    runHandlerList(left, LifecycleStateTransitionStage::STATE_LEAVING, next);
    runHandlerList(next, LifecycleStateTransitionStage::STATE_ENTERING, left);
    critical("Receive Event " + aaMenuAppEnum::lifecycleEventName(event) + ", State transition from " +
                 aaMenuAppEnum::lifecycleStateName(left) + " to " + aaMenuAppEnum::lifecycleStateName(next),
             __LINE__);
    currentState = next;
}

void Glyphora::runHandlerList(LifecycleState state, LifecycleStateTransitionStage stage, LifecycleState argument) {
    const auto forState = handlerMap.find(state);
    if (forState == handlerMap.end()) {
        return;
    }
    const auto forStage = forState->second.find(stage);
    if (forStage == forState->second.end()) {
        return;
    }
    // A copy, so a handler that registers another cannot invalidate the walk.
    const std::deque<StateTransitionHandler> handlers = forStage->second;
    for (const StateTransitionHandler& handler : handlers) {
        if (!handler) {
            return;
        }
        bool stop = false;
        try {
            stop = handler(argument);
        } catch (const std::exception& e) {
            critical(std::string("Lifecycle handler failed: ") + e.what(), __LINE__);
        } catch (...) {
            critical("Lifecycle handler failed: unknown exception", __LINE__);
        }
        if (stop) {
            return;
        }
    }
}

Glyphora::LifecycleState Glyphora::getCurrentState() const { return currentState; }

bool Glyphora::readResidentKBytes(int& kilobytes) {
    std::string text;
    if (!statusFileReader || !statusFileReader(text)) {
        return false;
    }
    const std::string::size_type label = text.find("VmRSS:");
    if (label == std::string::npos) {
        return false;
    }
    // Reads what "%d" would (blanks, a sign, digits), but a number beyond
    // int is clamped instead of being undefined.
    const char* start = text.c_str() + label + 6;
    char* end = nullptr;
    long value = std::strtol(start, &end, 10);
    if (end == start) {
        return false;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    kilobytes = value < 0 ? 0 : static_cast<int>(value);
    return true;
}

int Glyphora::getMemoryUsageInKBytes() {
    int kilobytes = 0;
    return readResidentKBytes(kilobytes) ? kilobytes : 0;
}

bool Glyphora::memoryWatchdog() {
    int kilobytes = 0;
    if (!readResidentKBytes(kilobytes) || static_cast<unsigned int>(kilobytes) <= memoryLimitKBytes) {
        return false;
    }
    char size[16];
    snprintf(size, sizeof size, "%u", static_cast<unsigned int>(kilobytes));
    critical(std::string("Memory exceed threshold, restart process. Current memory ") + size + "KB", __LINE__);
    emitLifecycleEvent(LifecycleEvent::TERMINATION_SIGNAL);
    return false;
}

}  // namespace aaMenuApp
