#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

typedef struct _GSource GSource;

#include "aaMenuApp/DebugConfig.h"
#include "aaMenuApp/aaMenuAppEnum.h"

namespace reactNative {
class ReactNative;
}

namespace PagoraIpc {
class BusWatch;
}

namespace aaMenuApp {

class AaMenuDataProvider;
class PagoraMetricsEmitter;

// The settings menu's application object: its options and its lifecycle.
// Five states, changed only by events that are queued from any thread and
// handled one after the other on the GTK main thread (the GLib default main
// context), where every state handler runs too.
//
// Thread-safety: emitLifecycleEvent, pushEvent and popEvent may be called
// from any thread. Everything else belongs to the main thread; handlers are
// registered before the main loop runs.
class Glyphora {
public:
    using LifecycleState = aaMenuAppEnum::LifecycleState;
    using LifecycleEvent = aaMenuAppEnum::LifecycleEvent;
    using LifecycleStateTransitionStage = aaMenuAppEnum::LifecycleStateTransitionStage;
    // Gets the other state of the transition; true skips the rest of its list.
    using StateTransitionHandler = std::function<bool(LifecycleState)>;
    // Reads the whole text of the process's status file; false when it
    // cannot be read.
    using StatusFileReader = std::function<bool(std::string& text)>;
    // The abnormal-termination handler's close step; runs in signal context.
    using AbnormalCloseStep = void (*)(Glyphora& application);

    // Makes the process's application object. Throws utils::Exception
    // "Glyphora instance exists, re-creation is not allowed!" when it exists
    // already, leaving that one in place. Main thread, before other threads.
    static Glyphora* createApplication();
    // The application object; throws utils::Exception "Glyphora is not
    // created, please create before calling this API" before
    // createApplication. Any thread once it exists.
    static Glyphora* getApplication();

    // Initialises GTK (a display is required), hands SIGTERM and SIGINT to
    // the main loop, installs the abnormal-termination handler for SIGABRT,
    // SIGSEGV, SIGILL and SIGFPE, builds the transition table and registers
    // the default handlers. The program uses createApplication; tests build
    // objects of their own.
    Glyphora();
    // Releases the metrics module, the data module, the queue, the handler
    // lists, the transition table and the options, in this order. Neither
    // deletes the JS host instance nor closes the presets library. Pending
    // time-outs of this object fire harmlessly afterwards.
    ~Glyphora();
    Glyphora(const Glyphora&) = delete;
    Glyphora& operator=(const Glyphora&) = delete;

    // Replaces the options by those parsed from argv (DebugConfig::
    // createNewInstance). Throws what the parsing throws, keeping the
    // previous options then.
    void registerCommandLineOptions(int argc, char** argv);
    // Creates the data and metrics modules, starts the JS application in the
    // JS host and runs the GTK main loop until the lifecycle reaches
    // SHUTDOWN. While the loop runs with a device-bus handle, a lost bus
    // (see PagoraIpc::BusWatch) is logged and leads to SHUTDOWN as a stop
    // does. Throws utils::Exception when no options were registered or the
    // device bus cannot be reached, and the JS host's exception when the
    // bundle cannot be loaded or started (the host is destroyed first).
    void run();
    // True once run has ended the menu for a lost device bus; the program
    // then ends with a failure status for its supervisor. Main thread.
    bool hasLostBus() const;
    // Stops and frees the JS host; nothing happens when none runs.
    void destroy();
    // Before registerCommandLineOptions these answer as a default
    // DebugConfig would: true, false and an empty name.
    bool getLogEachSDKCall() const;
    bool getStackdumpd() const;
    const std::string& getApplicationName() const;

    // Queues the event and, unless event processing is paused, schedules a
    // drain on the main loop 1 ms later. A book-open request right behind
    // another waiting one is not queued again. TERMINATION_SIGNAL ends a
    // pause, and no pause starts after it, so a stop is handled right after
    // the events queued before it. Any thread.
    void emitLifecycleEvent(LifecycleEvent event);
    // Adds the handler to the list of that state and stage: at its front
    // when front is true, else at its back.
    void registerStateTransitionHandler(LifecycleState state, LifecycleStateTransitionStage stage,
                                        StateTransitionHandler handler, bool front);
    // Pauses event processing for ms milliseconds; an active pause restarts
    // with the new length. Events queued meanwhile wait. Does nothing once
    // TERMINATION_SIGNAL has been queued.
    void yieldLifecycleEventInMS(unsigned int ms);
    // Ends a pause at once and schedules a drain; nothing when no pause is
    // active. The end-of-pause time-out stays pending and ends any pause
    // started before it fires.
    void stopYieldLifecycleEvent();
    // Performs one transition: the leaving list of the current state, the
    // entering list of the next state, the log line, the state change. An
    // event without a transition from the current state is dropped without
    // a trace. A handler that throws is logged and counts as returning false.
    void handleLifecycleEvent(LifecycleEvent event);
    // Handles queued events in order until the queue is empty or a pause
    // begins.
    void processLifecycleEventQueue();
    // Queues as emitLifecycleEvent does, without scheduling a drain. Any
    // thread.
    void pushEvent(LifecycleEvent event);
    // Removes and returns the oldest queued event; 0 when the queue is
    // empty. Any thread.
    LifecycleEvent popEvent();
    // The resident size in KB as the memory watchdog reads it; 0 when
    // unavailable.
    int getMemoryUsageInKBytes();
    LifecycleState getCurrentState() const;

    // The data module the application holds (run makes it); none before.
    // setDataProvider replaces it. The abnormal-termination path reads it in
    // signal context.
    AaMenuDataProvider* getDataProvider() const;
    void setDataProvider(std::shared_ptr<AaMenuDataProvider> module);

    // Main-loop side of SIGTERM and SIGINT, called by the UNIX signal source:
    // logs the signal and queues TERMINATION_SIGNAL on the application object.
    static void normalTerminationSignalHandler(int sig);
    // Signal handler of SIGABRT, SIGSEGV, SIGILL and SIGFPE: logs, runs the
    // close step once per process, and ends the process with the signal
    // number as exit status, within 2 s even when the close step hangs.
    static void abnormalTerminationSignalHandler(int sig);

    // Seams. The close step the abnormal-termination handler runs (at most
    // once per process, in signal context) when the application object
    // exists; the data module installs the closing of the presets library.
    static void setAbnormalCloseStep(AbnormalCloseStep step);
    // How the watchdog reads "/proc/<pid>/status", and the resident size in
    // KB above which it ends the menu (the build's PAGORA_MENU_RSS_LIMIT_KB
    // unless set). Main thread, before the main loop runs.
    void setStatusFileReader(StatusFileReader reader);
    void setMemoryLimitInKBytes(unsigned int limit);

private:
    void buildStateTransitionMap();
    void buildDefaultStateTransitionHandler();
    void runHandlerList(LifecycleState state, LifecycleStateTransitionStage stage, LifecycleState argument);
    bool memoryWatchdog();
    // Appends the event to the queue, or folds it into the one waiting at
    // its end (see emitLifecycleEvent). Under queueMutex.
    void queueEvent(LifecycleEvent event);
    bool readResidentKBytes(int& kilobytes);
    // Adds a GLib time-out of ms milliseconds running callback with this
    // object, or doing nothing once the object is gone. Any thread.
    unsigned int addTimeout(unsigned int ms, void (*callback)(Glyphora&));
    static void drainCallback(Glyphora& application);
    static void endOfPauseCallback(Glyphora& application);
    // The watch of the default device-bus wrapper; none when it holds no
    // handle (no bus to lose).
    std::unique_ptr<PagoraIpc::BusWatch> watchBus();
    static void busLostCallback(Glyphora& application);

    static std::unique_ptr<Glyphora> g_singletonInstance;

    std::unique_ptr<DebugConfig> debugConfig;
    std::unordered_map<LifecycleState, std::unordered_map<LifecycleEvent, LifecycleState>> transitionMap;
    std::unordered_map<LifecycleState,
                       std::unordered_map<LifecycleStateTransitionStage, std::deque<StateTransitionHandler>>>
        handlerMap;
    LifecycleState currentState = LifecycleState::INIT;
    std::deque<LifecycleEvent> eventQueue;
    std::mutex queueMutex;
    std::shared_ptr<AaMenuDataProvider> dataProvider;
    std::shared_ptr<PagoraMetricsEmitter> metricsEmitter;
    reactNative::ReactNative* reactNativeInstance = nullptr;
    std::atomic<bool> yielding{false};
    // Set, under queueMutex, once TERMINATION_SIGNAL is queued: from then on
    // nothing pauses event processing.
    bool stopping = false;
    // The pause's time-out, kept (with a reference) while a pause runs so
    // that a restart moves its deadline instead of making a new source: the
    // reader restarts the pause with every book-open request.
    GSource* pauseSource = nullptr;

    // Shared with every pending time-out and cleared when the object goes,
    // so that a time-out firing later does nothing.
    std::shared_ptr<Glyphora*> anchor;
    unsigned int terminationSourceIds[2] = {0, 0};
    StatusFileReader statusFileReader;
    unsigned int memoryLimitKBytes;
    bool busLost = false;
};

// One line "<seconds>.<microseconds>: <text>" on standard output, flushed at
// once, so that start-up can be timed from outside.
void printTimeStamp(const char* text);

}  // namespace aaMenuApp
