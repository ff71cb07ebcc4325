#include "tmd/standin/ScriptedBackend.h"

#include <exception>
#include <utility>

#include "PagoraUtils/Logger.h"

namespace tmd {
namespace standin {
namespace {

const char* const kTag = "FERRODOCK_SCRIPT";
constexpr int kErrorLevel = 10;

// A status that is not the detailed type: clients must refuse it.
class ForeignStatus : public TransferStatus {
public:
    explicit ForeignStatus(int id) : id_(id) {}
    int getTransferId() const override { return id_; }
    int getStatusCode() const override { return 8; }
    int getErrorCode() const override { return 0; }
    int getDeferredCode() const override { return 0; }
    const char* getResponseBody() const override { return nullptr; }

private:
    int id_;
};

}  // namespace

ScriptedBackend::ScriptedBackend() : reporter_([this] { reportLoop(); }) {}

ScriptedBackend::~ScriptedBackend() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    changed_.notify_all();
    reporter_.join();
}

void ScriptedBackend::acceptEnqueues(bool accept) {
    std::lock_guard<std::mutex> lock(mutex_);
    accept_ = accept;
}

void ScriptedBackend::setNextTransferId(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextId_ = id;
}

void ScriptedBackend::setModifyAnswer(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    modifyAnswer_ = answer;
}

void ScriptedBackend::setObliterateAnswer(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    obliterateAnswer_ = answer;
}

bool ScriptedBackend::queueReport(int transferId, Kind kind, TransferStatusFields fields) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || taken_.count(transferId) == 0) return false;
        pending_.push_back(Pending{transferId, kind, std::move(fields)});
    }
    changed_.notify_all();
    return true;
}

bool ScriptedBackend::report(int transferId, TransferStatusFields fields) {
    return queueReport(transferId, Kind::Detail, std::move(fields));
}

bool ScriptedBackend::reportForeign(int transferId) { return queueReport(transferId, Kind::Foreign, {}); }

bool ScriptedBackend::reportNull(int transferId) { return queueReport(transferId, Kind::Null, {}); }

bool ScriptedBackend::waitForReports(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return pending_.empty() && !reporting_; });
}

void ScriptedBackend::reportLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        Pending next = std::move(pending_.front());
        pending_.pop_front();
        auto found = taken_.find(next.transferId);
        // Obliterated after the report was queued: it is dropped, as the
        // daemon never reports a transfer it has let go.
        if (found == taken_.end()) {
            changed_.notify_all();
            continue;
        }
        TransferListener* listener = found->second.listener;
        reporting_ = true;
        reportingId_ = next.transferId;
        lock.unlock();
        try {
            if (next.kind == Kind::Detail) {
                TransferDetailStatusImpl status(std::move(next.fields));
                listener->onProgress(&status);
            } else if (next.kind == Kind::Foreign) {
                ForeignStatus status(next.transferId);
                listener->onProgress(&status);
            } else {
                listener->onProgress(nullptr);
            }
        } catch (const std::exception& e) {
            PagoraUtils::Logger::logError(std::string("Listener failed: ") + e.what(), kTag, __LINE__, kErrorLevel);
        } catch (...) {
            PagoraUtils::Logger::logError("Listener failed", kTag, __LINE__, kErrorLevel);
        }
        lock.lock();
        reporting_ = false;
        changed_.notify_all();
    }
}

int ScriptedBackend::initCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return initCalls_;
}

int ScriptedBackend::reservedCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reservedCalls_;
}

std::vector<ScriptedBackend::EnqueueCall> ScriptedBackend::enqueues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enqueues_;
}

std::vector<ScriptedBackend::ModifyCall> ScriptedBackend::modifies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return modifies_;
}

std::vector<ScriptedBackend::ObliterateCall> ScriptedBackend::obliterates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return obliterates_;
}

bool ScriptedBackend::waitForObliterates(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return obliterates_.size() >= count; });
}

int ScriptedBackend::init() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++initCalls_;
    return 0;
}

Transfer* ScriptedBackend::enqueue(const TransferRequestDescImpl& desc) {
    Transfer* transfer = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!accept_) {
            enqueues_.push_back(EnqueueCall{desc, 0});
        } else {
            int id = nextId_++;
            auto made = std::make_unique<Transfer>(id);
            transfer = made.get();
            taken_[id] = Taken{std::move(made), desc.listener()};
            enqueues_.push_back(EnqueueCall{desc, id});
        }
    }
    changed_.notify_all();
    if (transfer && desc.listener()) desc.listener()->setTransfer(transfer);
    return transfer;
}

bool ScriptedBackend::modify(const TransferModifyRequestDesc& desc) {
    std::lock_guard<std::mutex> lock(mutex_);
    modifies_.push_back(ModifyCall{desc, modifyAnswer_});
    changed_.notify_all();
    return modifyAnswer_;
}

bool ScriptedBackend::reserved(int) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reservedCalls_;
    return false;
}

bool ScriptedBackend::obliterate(int transferId, bool removePartial) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool answer = obliterateAnswer_;
    obliterates_.push_back(ObliterateCall{transferId, removePartial, answer});
    // Whatever it answers, the transfer is let go: its listener may be
    // deleted as soon as this returns.
    auto found = taken_.find(transferId);
    if (found != taken_.end()) {
        retired_.push_back(std::move(found->second.transfer));
        taken_.erase(found);
    }
    changed_.notify_all();
    if (reporting_ && reportingId_ == transferId && std::this_thread::get_id() != reporter_.get_id()) {
        changed_.wait(lock, [&] { return !reporting_ || reportingId_ != transferId; });
    }
    changed_.notify_all();
    return answer;
}

}  // namespace standin
}  // namespace tmd
