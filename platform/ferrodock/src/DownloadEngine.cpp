#include "DownloadEngine.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Download.h"
#include "PagoraUtils/Logger.h"
#include "tmd/TransferListener.h"

namespace tmd {
namespace detail {
namespace {

const char* const kTag = "FERRODOCK";
constexpr int kInfoLevel = 2;
constexpr int kErrorLevel = 10;
// Far more transfers than end between an enqueue's return and its caller
// reading the id.
constexpr std::size_t kKeptRetiredTransfers = 1024;

void logInfo(const std::string& text, int line) { PagoraUtils::Logger::logInfo(text, kTag, line, kInfoLevel); }
void logError(const std::string& text, int line) { PagoraUtils::Logger::logError(text, kTag, line, kErrorLevel); }

std::once_flag curlReady;

bool holdsLineBreakOrNul(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// Why a description cannot become a transfer; empty when it can. Header
// values are never quoted here: they carry session tokens.
std::string refusal(const TransferRequestDescImpl& desc) {
    if (!desc.listener()) return "no listener";
    if (!desc.url() || desc.url()->empty()) return "no URL";
    if (!httpHost(*desc.url())) return "not an http or https URL";
    if (!desc.path() || desc.path()->empty()) return "no path";
    if (!desc.method() || *desc.method() != "GET") return "method other than GET";
    if (desc.requestType() && *desc.requestType() != "request_download") return "not a download";
    if (desc.progressInterval() < 1) return "progress interval below 1";
    if (desc.headers()) {
        for (const auto& header : *desc.headers()) {
            const std::string& name = header.first;
            if (name.empty() || name.find(':') != std::string::npos || holdsLineBreakOrNul(name)) {
                return "a header name that is empty or holds ':', CR, LF or NUL";
            }
            if (holdsLineBreakOrNul(header.second)) return "the value of header \"" + name + "\" holds CR, LF or NUL";
        }
    }
    return {};
}

}  // namespace

struct Job {
    enum class Phase { Queued, Running, Ended };

    DownloadSpec spec;
    std::unique_ptr<Transfer> transfer;
    TransferListener* listener = nullptr;
    std::optional<std::string> dedupKey;
    unsigned long long order = 0;

    // Guarded by the engine's mutex.
    int priority = 0;
    std::optional<std::string> group;
    std::optional<std::string> clientData;
    int intervalMs = 1;
    Phase phase = Phase::Queued;
    bool obliterated = false;
    bool reporting = false;
    std::thread::id reporter;

    std::atomic<bool> stop{false};
};

struct DownloadEngine::State {
    explicit State(const standin::EngineOptions& engineOptions) : options(engineOptions) {}

    const standin::EngineOptions options;
    std::mutex mutex;
    std::condition_variable wake;      // the queue changed or the engine stops
    std::condition_variable reported;  // a report returned
    std::map<int, std::shared_ptr<Job>> jobs;
    std::vector<std::shared_ptr<Job>> queue;
    int nextId = 1;
    unsigned long long nextOrder = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
    // Transfer objects of the latest obliterated transfers. A caller may
    // still read the id of one whose transfer ended and was obliterated
    // before enqueue returned to it; it does so at once, so a bounded number
    // is enough, where keeping every one would grow the process for as long
    // as it runs.
    std::deque<std::unique_ptr<Transfer>> retired;
};

namespace {

using State = DownloadEngine::State;

class Control : public JobControl {
public:
    Control(State& state, Job& job) : state_(state), job_(job) {}

    bool stopped() const override { return job_.stop.load(); }

    int intervalMs() const override {
        std::lock_guard<std::mutex> lock(state_.mutex);
        return job_.intervalMs;
    }

    void report(TransferStatusFields fields, bool final) override {
        {
            std::lock_guard<std::mutex> lock(state_.mutex);
            if (final) job_.phase = Job::Phase::Ended;
            if (job_.obliterated || state_.stopping) return;
            fields.transferId = job_.spec.transferId;
            fields.clientData = job_.clientData;
            job_.reporting = true;
            job_.reporter = std::this_thread::get_id();
        }
        try {
            TransferDetailStatusImpl status(std::move(fields));
            job_.listener->onProgress(&status);
        } catch (const std::exception& e) {
            logError("Listener of transfer " + std::to_string(job_.spec.transferId) + " failed: " + e.what(),
                     __LINE__);
        } catch (...) {
            logError("Listener of transfer " + std::to_string(job_.spec.transferId) + " failed", __LINE__);
        }
        {
            std::lock_guard<std::mutex> lock(state_.mutex);
            job_.reporting = false;
        }
        state_.reported.notify_all();
    }

    bool whileKept(const std::function<bool()>& step) override {
        std::lock_guard<std::mutex> lock(state_.mutex);
        if (job_.obliterated) return false;
        return step();
    }

private:
    State& state_;
    Job& job_;
};

std::shared_ptr<Job> takeNext(State& state) {
    auto best = state.queue.begin();
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        if ((*it)->priority > (*best)->priority ||
            ((*it)->priority == (*best)->priority && (*it)->order < (*best)->order)) {
            best = it;
        }
    }
    std::shared_ptr<Job> job = *best;
    state.queue.erase(best);
    return job;
}

void workerLoop(std::shared_ptr<State> state) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping) return;
            job = takeNext(*state);
            job->phase = Job::Phase::Running;
        }
        try {
            Control control(*state, *job);
            runDownload(job->spec, control, state->options);
        } catch (const std::exception& e) {
            logError("Transfer " + std::to_string(job->spec.transferId) + " broke off: " + e.what(), __LINE__);
        } catch (...) {
            logError("Transfer " + std::to_string(job->spec.transferId) + " broke off", __LINE__);
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        job->phase = Job::Phase::Ended;
    }
}

// Called with the mutex held.
void startWorkers(const std::shared_ptr<State>& state) {
    if (!state->workers.empty() || state->stopping) return;
    int count = std::max(1, state->options.workers);
    for (int i = 0; i < count; ++i) state->workers.emplace_back(workerLoop, state);
}

}  // namespace

DownloadEngine::DownloadEngine(const standin::EngineOptions& options) : state_(std::make_shared<State>(options)) {
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DownloadEngine::~DownloadEngine() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        for (auto& entry : state_->jobs) {
            entry.second->obliterated = true;
            entry.second->stop = true;
        }
        state_->queue.clear();
        workers.swap(state_->workers);
    }
    state_->wake.notify_all();
    for (auto& worker : workers) {
        // A listener may drop the last service from inside a report; that
        // worker cannot join itself and ends on its own.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

int DownloadEngine::init() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    startWorkers(state_);
    return 0;
}

Transfer* DownloadEngine::enqueue(const TransferRequestDescImpl& desc) {
    std::string reason = refusal(desc);
    if (!reason.empty()) {
        logError("Refused a transfer: " + reason, __LINE__);
        return nullptr;
    }
    auto job = std::make_shared<Job>();
    job->spec.url = *desc.url();
    job->spec.path = *desc.path();
    std::string names;
    if (desc.headers()) {
        for (const auto& header : *desc.headers()) {
            // An empty value needs libcurl's "Name;" form: "Name:" would drop the header.
            job->spec.headerLines.push_back(header.second.empty() ? header.first + ";"
                                                                  : header.first + ": " + header.second);
            names += (names.empty() ? "" : ", ") + header.first;
        }
    }
    job->listener = desc.listener();
    job->dedupKey = desc.dedupKey();
    job->priority = desc.priority();
    job->group = desc.group();
    job->clientData = desc.clientData();
    job->intervalMs = desc.progressInterval();

    Transfer* transfer = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopping) return nullptr;
        for (const auto& entry : state_->jobs) {
            const Job& other = *entry.second;
            if (other.phase == Job::Phase::Ended) continue;
            if (job->dedupKey && other.dedupKey == job->dedupKey) {
                logError("Refused a transfer: dedup key in use by transfer " + std::to_string(entry.first), __LINE__);
                return nullptr;
            }
            if (other.spec.path == job->spec.path) {
                logError("Refused a transfer: path in use by transfer " + std::to_string(entry.first), __LINE__);
                return nullptr;
            }
        }
        int id = state_->nextId++;
        job->spec.transferId = id;
        job->order = state_->nextOrder++;
        job->transfer = std::make_unique<Transfer>(id);
        transfer = job->transfer.get();
        state_->jobs.emplace(id, job);
    }
    // The listener learns its transfer before any worker can report it.
    desc.listener()->setTransfer(transfer);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!job->obliterated && !state_->stopping) {
            state_->queue.push_back(job);
            startWorkers(state_);
        }
    }
    state_->wake.notify_all();
    logInfo("Queued transfer " + std::to_string(job->spec.transferId) + " from " + *httpHost(job->spec.url) +
                (names.empty() ? "" : " with headers " + names),
            __LINE__);
    return transfer;
}

bool DownloadEngine::modify(const TransferModifyRequestDesc& desc) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto found = state_->jobs.find(desc.transferId());
    if (found == state_->jobs.end() || found->second->phase == Job::Phase::Ended) return false;
    if (desc.progressInterval() < 1) return false;
    Job& job = *found->second;
    // The queue is searched at each pick, so a new priority needs no re-sort here.
    job.priority = desc.priority();
    if (desc.group()) job.group = desc.group();
    if (desc.clientData()) job.clientData = desc.clientData();
    job.intervalMs = desc.progressInterval();
    return true;
}

bool DownloadEngine::reserved(int) { return false; }

bool DownloadEngine::obliterate(int transferId, bool removePartial) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto found = state_->jobs.find(transferId);
    if (found == state_->jobs.end()) return false;
    std::shared_ptr<Job> job = found->second;
    state_->jobs.erase(found);
    state_->retired.push_back(std::move(job->transfer));
    if (state_->retired.size() > kKeptRetiredTransfers) state_->retired.pop_front();
    job->obliterated = true;
    job->stop = true;
    auto queued = std::find(state_->queue.begin(), state_->queue.end(), job);
    if (queued != state_->queue.end()) {
        state_->queue.erase(queued);
        job->phase = Job::Phase::Ended;
    }
    if (job->reporting && job->reporter != std::this_thread::get_id()) {
        state_->reported.wait(lock, [&] { return !job->reporting; });
    }
    // Under the mutex: the worker creates and renames ".partial" only under it
    // and only while the transfer is kept, so the file cannot come back.
    if (removePartial) ::unlink((job->spec.path + ".partial").c_str());
    lock.unlock();
    logInfo("Obliterated transfer " + std::to_string(transferId), __LINE__);
    return true;
}

}  // namespace detail
}  // namespace tmd
