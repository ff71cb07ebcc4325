#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "reactNative/nativeModule/LaunchControllerInterface.h"
#include "reactNative/nativeModule/NativeModule.h"

namespace PagoraIpc {
class VeskWrapper;
}

namespace wppUIApplication {

// The JS module "LaunchControl": holds the application's start until the
// device's app manager orders the load, turns the manager's "go" and "pause"
// into JS events and reports results back to "com.tamsel.appmgrd".
//
// The set-property handlers run on the device-bus library's thread, the
// barrier and the unload answer on the main thread and the report methods on
// the JS host's thread; the app id and the load promise are shared between
// them under one lock.
class AppMgrModule : public reactNative::nativeModule::NativeModule,
                     public reactNative::nativeModule::LaunchControllerInterface {
public:
    enum class LifeCycleOperation { load = 0, go = 1, pause = 2, unload = 3 };
    enum class OperationResult { run = 0, load = 1, go = 2, pause = 3, unload = 4 };

    // Needs the default device-bus source to be set (the launch configuration
    // does that); throws utils::Exception otherwise.
    AppMgrModule();
    ~AppMgrModule() override;

    void registerAppLifCycleOperations();

    std::string getName() override;
    void aggregateMethods(reactNative::nativeModule::method::MethodAggregator& aggregator) override;
    void aggregateConstants(reactNative::nativeModule::constant::ConstantAggregator& aggregator) override;

    // Announces readiness ("runresult") and blocks until "load" arrives:
    // true then, and at once when a "load" came before the barrier that no
    // barrier has taken; false when the load was given up (abandonLoad)
    // before it came, also when that was before the barrier began. Main
    // thread.
    bool loadBarrier() override;
    // Gives up a load that has not been ordered yet, because the bus that
    // would bring it is gone: a barrier waiting or yet to come returns
    // false, also when a "load" was kept for it (the launcher cannot answer
    // it on a lost bus). True when the load was given up that way; false when it had
    // been ordered already, which leaves everything as it was. Any thread.
    bool abandonLoad();
    bool goBarrier() override;

    void reportLoadResult(int status);
    void reportGoResult(int status);
    void reportPauseResult(int status);
    void reportAppReady();

    void startLoad(std::string value);
    void startGo(std::string value);
    void startPause(std::string value);
    void startUnload(std::string value);

    // The text before the first ':' of a "load" value, or the whole value.
    static std::string extractAppId(std::string value);
    std::string getAppId();
    static std::string LifeCycleOperationToString(LifeCycleOperation operation);
    static std::string OperationResultToString(OperationResult result);
    void reportOperationResult(OperationResult result, std::string value);

private:
    void reportStatus(OperationResult result, int status);
    static int onUnloadIdle(void* data);
    void answerUnload();

    std::mutex mutex_;
    std::string appId_;
    std::shared_ptr<PagoraIpc::VeskWrapper> wrapper_;
    std::unique_ptr<std::promise<void>> loadPromise_;
    // The current barrier's promise is still to be fulfilled.
    bool barrierWaiting_ = false;
    // A "load" came with no barrier waiting; the next barrier takes it.
    bool loadKept_ = false;
    // The current barrier has its load.
    bool loadOrdered_ = false;
    bool loadAbandoned_ = false;
    // Unload answers still queued on the main loop; removed on destruction
    // so that none runs on a module that is gone.
    std::set<unsigned int> pendingUnloads_;
};

}  // namespace wppUIApplication
