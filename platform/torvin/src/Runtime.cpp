#include "Runtime.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <future>
#include <new>
#include <set>
#include <sstream>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "Prelude.h"
#include "TextCodec.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"

namespace reactNative {
namespace detail {

using nativeModule::detail::ScriptMessage;
using utils::json::JsonContainer;

namespace {

const char* const kTag = "JSHost";
const char* const kConsoleTag = "JSConsole";
const int kInfoLevel = 2;
const int kErrorLevel = 10;

thread_local Runtime* currentRuntime = nullptr;

void logError(const std::string& message, int line) {
    PagoraUtils::Logger::logError(message, kTag, line, kErrorLevel);
}

// Natives called by the prelude. The engine unwinds its errors with longjmp,
// so no object with a destructor may live in these frames across an engine
// call that can throw; the work with C++ objects happens in Runtime calls
// that return before the next engine call.
duk_ret_t nativeCall(duk_context* ctx) {
    duk_uint_t moduleIndex = duk_require_uint(ctx, 0);
    duk_uint_t methodIndex = duk_require_uint(ctx, 1);
    duk_size_t length = 0;
    const char* text = duk_require_lstring(ctx, 2, &length);
    const std::string& reply = currentRuntime->callNative(moduleIndex, methodIndex, text, length);
    duk_push_lstring(ctx, reply.data(), reply.size());
    return 1;
}

void logFromScript(const char* text, std::size_t length, bool error) noexcept {
    try {
        std::string message = scriptToUtf8(std::string(text, length));
        if (error) {
            PagoraUtils::Logger::logError(message, kConsoleTag, 0, kErrorLevel);
        } else {
            PagoraUtils::Logger::logInfo(message, kConsoleTag, 0, kInfoLevel);
        }
    } catch (...) {
        // A line that cannot be logged is dropped; the script goes on.
    }
}

duk_ret_t nativeLog(duk_context* ctx) {
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(ctx, 0, &length);
    logFromScript(text, length, false);
    return 0;
}

duk_ret_t nativeError(duk_context* ctx) {
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(ctx, 0, &length);
    logFromScript(text, length, true);
    return 0;
}

duk_ret_t nativeTimer(duk_context* ctx) {
    double id = duk_require_number(ctx, 0);
    double milliseconds = duk_require_number(ctx, 1);
    currentRuntime->scheduleTimer(id, milliseconds);
    return 0;
}

duk_ret_t describeError(duk_context* ctx, void*) {
    if (duk_is_error(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "stack");
        if (duk_is_string(ctx, -1)) {
            return 1;
        }
        duk_pop(ctx);
    }
    duk_to_string(ctx, -1);
    return 1;
}

void onFatal(void*, const char* message) {
    try {
        PagoraUtils::Logger::logCritical(std::string("Script engine failure: ") + (message ? message : ""), kTag,
                                         __LINE__, kErrorLevel);
        PagoraUtils::Logger::flush();
    } catch (...) {
    }
    std::abort();
}

struct Timer {
    Runtime* runtime;
    double id;
};

gboolean onTimer(gpointer data) {
    auto* timer = static_cast<Timer*>(data);
    try {
        timer->runtime->fireTimer(timer->id);
    } catch (const std::exception& e) {
        logError(std::string("Timer failed: ") + e.what(), __LINE__);
    } catch (...) {
        logError("Timer failed", __LINE__);
    }
    return G_SOURCE_REMOVE;
}

void freeTimer(gpointer data) { delete static_cast<Timer*>(data); }

bool readFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    content = buffer.str();
    return true;
}

}  // namespace

// Carries module messages to the runtime while it runs; refuses them after.
class ModuleChannel : public nativeModule::detail::ScriptChannel {
public:
    explicit ModuleChannel(Runtime* runtime) : runtime_(runtime) {}

    bool post(ScriptMessage&& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (runtime_ == nullptr) {
            return false;
        }
        Runtime* runtime = runtime_;
        auto shared = std::make_shared<ScriptMessage>(std::move(message));
        return runtime->post([runtime, shared]() { runtime->deliver(std::move(*shared)); });
    }

    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        runtime_ = nullptr;
    }

private:
    std::mutex mutex_;
    Runtime* runtime_;
};

Runtime::Runtime(ModuleList&& modules, ViewManagerList&& viewManagers)
    : modules_(std::move(modules)), viewManagers_(std::move(viewManagers)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    channel_ = std::make_shared<ModuleChannel>(this);
}

Runtime::~Runtime() {
    try {
        stop();
    } catch (const std::exception& e) {
        logError(std::string("Stopping the JS host failed: ") + e.what(), __LINE__);
    } catch (...) {
        logError("Stopping the JS host failed", __LINE__);
    }
    channel_->close();
    for (auto& module : modules_) {
        if (module) {
            module->detachScriptChannel();
        }
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void Runtime::start(const std::string& polyfillsPath) {
    // glibc sets its allocator up at the first malloc, or, where malloc is
    // replaced (the sanitizer builds), at the first malloc_trim; two threads
    // trimming for the first time at once then walk a half-built arena and
    // fault. The script thread trims after each collection, as its embedder
    // may on its own thread at the same moment, so the set-up is done here,
    // before the script thread exists.
    malloc_trim(0);
    thread_ = std::thread([this]() { threadMain(); });
    threadId_ = thread_.get_id();
    try {
        runSync([this, polyfillsPath]() { initialise(polyfillsPath); });
    } catch (...) {
        stop();
        throw;
    }
    for (auto& module : modules_) {
        if (module) {
            module->attachScriptChannel(channel_);
        }
    }
}

void Runtime::stop() {
    if (!thread_.joinable()) {
        return;
    }
    if (onScriptThread()) {
        throw utils::Exception("the JS host cannot be deleted from its own script thread");
    }
    channel_->close();
    try {
        runSync([this]() { teardown(); });
    } catch (const std::exception& e) {
        logError(std::string("JS host teardown failed: ") + e.what(), __LINE__);
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        closed_ = true;
    }
    // teardown has quit the loop; should it have failed, quitting again is harmless.
    g_main_loop_quit(loop_);
    thread_.join();
    std::deque<std::function<void()>> left;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        left.swap(queue_);
    }
    // Tasks that never ran release their waiters with a broken promise here.
    left.clear();
    for (auto& module : modules_) {
        if (module) {
            module->detachScriptChannel();
        }
    }
}

void Runtime::threadMain() {
    g_main_context_push_thread_default(context_);
    currentRuntime = this;
    g_main_loop_run(loop_);
    currentRuntime = nullptr;
    g_main_context_pop_thread_default(context_);
}

bool Runtime::onScriptThread() const { return std::this_thread::get_id() == threadId_; }

bool Runtime::collectGarbage() {
    return post([this]() {
        if (heap_ == nullptr || tornDown_) {
            return;
        }
        // The second pass frees what finalizers of the first let go.
        duk_gc(heap_, DUK_GC_COMPACT);
        duk_gc(heap_, DUK_GC_COMPACT);
        // This thread allocates from an arena of its own; what the
        // collection freed there is returned too.
        malloc_trim(0);
    });
}

bool Runtime::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (closed_) {
        return false;
    }
    queue_.push_back(std::move(task));
    if (!wakeScheduled_) {
        wakeScheduled_ = true;
        GSource* source = g_idle_source_new();
        // Same priority as timers, so that a busy timer cannot starve events.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &Runtime::onWake, this, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }
    return true;
}

gboolean Runtime::onWake(gpointer data) {
    auto* self = static_cast<Runtime*>(data);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(self->queueMutex_);
        tasks.swap(self->queue_);
        self->wakeScheduled_ = false;
    }
    for (auto& task : tasks) {
        if (self->tornDown_) {
            break;
        }
        try {
            task();
        } catch (const std::exception& e) {
            logError(std::string("JS host task failed: ") + e.what(), __LINE__);
        } catch (...) {
            logError("JS host task failed", __LINE__);
        }
    }
    return G_SOURCE_REMOVE;
}

void Runtime::runSync(std::function<void()> task) {
    if (onScriptThread()) {
        task();
        return;
    }
    auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
    std::future<void> done = packaged->get_future();
    if (!post([packaged]() { (*packaged)(); })) {
        throw utils::Exception("the JS host has stopped");
    }
    packaged.reset();
    try {
        done.get();
    } catch (const std::future_error&) {
        throw utils::Exception("the JS host stopped before the task ran");
    }
}

void Runtime::initialise(const std::string& polyfillsPath) {
    heap_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, onFatal);
    if (heap_ == nullptr) {
        throw utils::Exception("could not create the script heap");
    }
    std::string moduleText = utf8ToScript(describeModules());

    duk_push_lstring(heap_, kPrelude, std::char_traits<char>::length(kPrelude));
    duk_push_string(heap_, "prelude");
    if (duk_pcompile(heap_, DUK_COMPILE_EVAL) != 0 || duk_pcall(heap_, 0) != 0) {
        std::string text = describeTop();
        throw utils::Exception("the host prelude failed: " + text);
    }
    duk_idx_t natives = duk_push_object(heap_);
    const duk_function_list_entry functions[] = {
        {"call", nativeCall, 3},
        {"log", nativeLog, 1},
        {"error", nativeError, 1},
        {"timer", nativeTimer, 2},
        {nullptr, nullptr, 0},
    };
    duk_put_function_list(heap_, natives, functions);
    duk_push_global_object(heap_);
    duk_push_lstring(heap_, moduleText.data(), moduleText.size());
    if (duk_pcall(heap_, 3) != 0) {
        std::string text = describeTop();
        throw utils::Exception("the host prelude failed: " + text);
    }
    duk_push_global_stash(heap_);
    duk_swap_top(heap_, -2);
    duk_put_prop_string(heap_, -2, "entries");
    duk_pop(heap_);

    evaluatePolyfills(polyfillsPath);
}

std::string Runtime::describeModules() {
    JsonContainer described = JsonContainer::createJsonArray();
    std::set<std::string> names;
    for (auto& module : modules_) {
        if (!module) {
            continue;
        }
        std::string name;
        try {
            name = module->getName();
            auto* native = dynamic_cast<nativeModule::NativeModule*>(module.get());
            if (native == nullptr) {
                logError("Module " + name + " is no NativeModule and is not published", __LINE__);
                continue;
            }
            if (!names.insert(name).second) {
                logError("A second module named " + name + " is not published", __LINE__);
                continue;
            }
            native->triggerAggregateMethods();
            native->triggerAggregateConstants();

            JsonContainer methods = JsonContainer::createJsonArray();
            Published entry{native, {}};
            for (const auto& method : native->getMethods()) {
                std::string methodName = method->getName();
                methods.insert(methodName);
                entry.callKinds.push_back(method->getCallKind());
            }
            JsonContainer constants = JsonContainer::createJsonObject();
            for (const auto& constant : native->getConstants()) {
                JsonContainer value = constant.second;
                try {
                    value.toJson();
                } catch (const std::exception& e) {
                    logError("Constant " + constant.first + " of module " + name +
                                 " cannot be shown to the script: " + e.what(),
                             __LINE__);
                    continue;
                }
                constants.insert(constant.first, std::move(value));
            }
            JsonContainer entryText = JsonContainer::createJsonObject();
            entryText.insert("name", name);
            entryText.insert("methods", std::move(methods));
            entryText.insert("constants", std::move(constants));
            described.insert(std::move(entryText));
            published_.push_back(std::move(entry));
        } catch (const std::exception& e) {
            logError("Module " + name + " could not be published: " + e.what(), __LINE__);
        }
    }
    return described.toJson();
}

void Runtime::evaluatePolyfills(const std::string& path) {
    if (path.empty()) {
        return;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        logError("Polyfill path " + path + " does not exist", __LINE__);
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        logFailure(evaluateFile(path));
        return;
    }
    std::vector<std::string> files;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0) {
                files.push_back(path + "/" + name);
            }
        }
        closedir(dir);
    } else {
        logError("Polyfill folder " + path + " cannot be read", __LINE__);
        return;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        logFailure(evaluateFile(file));
    }
}

void Runtime::logFailure(const std::string& failure) {
    if (!failure.empty()) {
        logError(failure, __LINE__);
    }
}

std::string Runtime::evaluateFile(const std::string& path) {
    std::string source;
    if (!readFile(path, source)) {
        return "Could not read JS file " + path;
    }
    source = utf8ToScript(source);
    duk_push_lstring(heap_, source.data(), source.size());
    duk_push_lstring(heap_, path.data(), path.size());
    if (duk_pcompile(heap_, 0) != 0 || duk_pcall(heap_, 0) != 0) {
        return "JS error in " + path + ": " + describeTop();
    }
    duk_pop(heap_);
    return "";
}

std::string Runtime::describeTop() {
    std::string text = "(an error that cannot be shown)";
    if (duk_safe_call(heap_, describeError, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
        duk_size_t length = 0;
        const char* chars = duk_get_lstring(heap_, -1, &length);
        if (chars != nullptr) {
            text = scriptToUtf8(std::string(chars, length));
        }
    }
    duk_pop(heap_);
    return text;
}

void Runtime::pushEntry(const char* name) {
    duk_push_global_stash(heap_);
    duk_get_prop_string(heap_, -1, "entries");
    duk_get_prop_string(heap_, -1, name);
    duk_remove(heap_, -2);
    duk_remove(heap_, -2);
}

bool Runtime::callProtected(int nargs, const std::string& what) {
    if (duk_pcall(heap_, nargs) != DUK_EXEC_SUCCESS) {
        logError(what + ": " + describeTop(), __LINE__);
        return false;
    }
    return true;
}

void Runtime::teardown() {
    for (auto& module : modules_) {
        if (!module) {
            continue;
        }
        try {
            module->shutdown();
        } catch (const std::exception& e) {
            logError(std::string("Module shutdown failed: ") + e.what(), __LINE__);
        } catch (...) {
            logError("Module shutdown failed", __LINE__);
        }
    }
    if (heap_ != nullptr) {
        duk_destroy_heap(heap_);
        heap_ = nullptr;
    }
    tornDown_ = true;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        closed_ = true;
    }
    g_main_loop_quit(loop_);
}

void Runtime::loadApplication(const std::string& jsPath) {
    runSync([this, jsPath]() {
        if (heap_ == nullptr) {
            throw utils::Exception("Could not load " + jsPath + ": the JS host has stopped");
        }
        const std::string failure = evaluateFile(jsPath);
        if (!failure.empty()) {
            throw utils::Exception(failure);
        }
    });
}

void Runtime::startApplication(const std::string& appKey, const std::string& resPath) {
    runSync([this, appKey, resPath]() {
        if (heap_ == nullptr) {
            throw utils::Exception("Could not start application " + appKey + ": the JS host has stopped");
        }
        std::string key = utf8ToScript(appKey);
        std::string res = utf8ToScript(resPath);
        pushEntry("run");
        duk_push_lstring(heap_, key.data(), key.size());
        duk_push_lstring(heap_, res.data(), res.size());
        if (duk_pcall(heap_, 2) != DUK_EXEC_SUCCESS) {
            throw utils::Exception("Could not start application " + appKey + ": " + describeTop());
        }
        duk_pop(heap_);
    });
}

void Runtime::deliver(ScriptMessage&& message) {
    if (heap_ == nullptr) {
        return;
    }
    std::string text;
    try {
        text = utf8ToScript(message.body.toJson());
    } catch (const std::exception& e) {
        logError("Message " + message.name + " to the script dropped: " + e.what(), __LINE__);
        return;
    }
    std::string name = utf8ToScript(message.name);
    switch (message.kind) {
    case ScriptMessage::Kind::Event:
        pushEntry("dispatch");
        duk_push_lstring(heap_, name.data(), name.size());
        duk_push_lstring(heap_, text.data(), text.size());
        if (callProtected(2, "Event " + message.name + " failed")) {
            duk_pop(heap_);
        }
        break;
    case ScriptMessage::Kind::ModuleCall: {
        std::string method = utf8ToScript(message.method);
        pushEntry("callModule");
        duk_push_lstring(heap_, name.data(), name.size());
        duk_push_lstring(heap_, method.data(), method.size());
        duk_push_lstring(heap_, text.data(), text.size());
        if (callProtected(3, "Call of JS module method " + message.name + "." + message.method + " failed")) {
            duk_pop(heap_);
        }
        break;
    }
    case ScriptMessage::Kind::Callback:
        pushEntry("callback");
        duk_push_number(heap_, static_cast<double>(message.callbackId));
        duk_push_lstring(heap_, text.data(), text.size());
        if (callProtected(2, "JS callback " + std::to_string(message.callbackId) + " failed")) {
            duk_pop(heap_);
        }
        break;
    }
    if (message.kind == ScriptMessage::Kind::Event) {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        if (recording_) {
            events_.push_back({std::move(message.name), std::move(message.body)});
            eventsChanged_.notify_all();
        }
    }
}

const std::string& Runtime::callNative(unsigned moduleIndex, unsigned methodIndex, const char* text,
                                       std::size_t length) noexcept {
    try {
        if (moduleIndex >= published_.size() || methodIndex >= published_[moduleIndex].callKinds.size()) {
            reply_ = "Eno such native method";
            return reply_;
        }
        const Published& entry = published_[moduleIndex];
        JsonContainer args = JsonContainer::parseJson(scriptToUtf8(std::string(text, length)));
        JsonContainer result = entry.module->invoke(methodIndex, std::move(args), 0);
        if (entry.callKinds[methodIndex] == nativeModule::method::CALL_KIND_VOID) {
            reply_ = "U";
        } else {
            reply_ = "R" + utf8ToScript(result.toJson());
        }
    } catch (const std::exception& e) {
        reply_ = std::string("E") + utf8ToScript(e.what());
    } catch (...) {
        reply_ = "Eunknown native exception";
    }
    return reply_;
}

void Runtime::scheduleTimer(double id, double milliseconds) noexcept {
    double clamped = std::isfinite(milliseconds) ? std::min(std::max(milliseconds, 0.0), double(G_MAXUINT)) : 0.0;
    auto* timer = new (std::nothrow) Timer{this, id};
    if (timer == nullptr) {
        return;
    }
    GSource* source = g_timeout_source_new(static_cast<guint>(clamped));
    g_source_set_callback(source, onTimer, timer, freeTimer);
    g_source_attach(source, context_);
    g_source_unref(source);
}

void Runtime::fireTimer(double id) {
    if (heap_ == nullptr) {
        return;
    }
    pushEntry("fire");
    duk_push_number(heap_, id);
    if (callProtected(1, "Uncaught exception in a timer")) {
        duk_pop(heap_);
    }
}

void Runtime::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    recording_ = on;
    if (!on) {
        events_.clear();
    }
}

bool Runtime::waitForEvent(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(eventsMutex_);
    return eventsChanged_.wait_for(lock, timeout, [&]() {
        return std::any_of(events_.begin(), events_.end(),
                           [&](const testing::RecordedEvent& event) { return event.name == name; });
    });
}

std::vector<testing::RecordedEvent> Runtime::takeEvents() {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    std::vector<testing::RecordedEvent> taken;
    taken.swap(events_);
    return taken;
}

testing::MethodOutcome Runtime::callMethod(const std::string& module, const std::string& method,
                                           JsonContainer args) {
    std::string argsText = utf8ToScript(args.toJson());
    testing::MethodOutcome outcome;
    runSync([&]() {
        if (heap_ == nullptr) {
            outcome.error = "the JS host has stopped";
            return;
        }
        std::string moduleName = utf8ToScript(module);
        std::string methodName = utf8ToScript(method);
        pushEntry("callMethod");
        duk_push_lstring(heap_, moduleName.data(), moduleName.size());
        duk_push_lstring(heap_, methodName.data(), methodName.size());
        duk_push_lstring(heap_, argsText.data(), argsText.size());
        if (duk_pcall(heap_, 3) != DUK_EXEC_SUCCESS) {
            outcome.error = describeTop();
            return;
        }
        duk_size_t length = 0;
        const char* chars = duk_get_lstring(heap_, -1, &length);
        std::string reply = chars ? scriptToUtf8(std::string(chars, length)) : std::string("E");
        duk_pop(heap_);
        if (reply.empty() || reply[0] == 'E') {
            outcome.error = reply.empty() ? std::string() : reply.substr(1);
        } else if (reply[0] == 'U') {
            outcome.ok = true;
        } else {
            outcome.result = JsonContainer::parseJson(reply.substr(1));
            outcome.ok = true;
        }
    });
    return outcome;
}

}  // namespace detail
}  // namespace reactNative
