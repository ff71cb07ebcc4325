#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tmd/TransferDetailStatusImpl.h"
#include "tmd/TransferListener.h"
#include "tmd/standin/Backend.h"

namespace tmd {
namespace standin {

// A daemon whose answers and reports a test chooses, for the unit tests of the
// daemon's clients. Select it with useBackend(). It records every call with a
// copy of its description, answers enqueue, modify and obliterate as told, and
// sends the reports it is given from a reporting thread of its own, one at a
// time in the order given. Like the engine, it never reports a transfer again
// once obliterate() has returned, and obliterate() waits for a report of that
// transfer that is running on another thread.
//
// Thread-safe. Destroy it from a thread other than its reporting thread;
// reports not yet sent are dropped.
class ScriptedBackend : public Backend {
public:
    struct EnqueueCall {
        TransferRequestDescImpl desc;
        int transferId;  // 0 when refused
    };
    struct ModifyCall {
        TransferModifyRequestDesc desc;
        bool answer;
    };
    struct ObliterateCall {
        int transferId;
        bool removePartial;
        bool answer;
    };

    ScriptedBackend();
    ~ScriptedBackend() override;
    ScriptedBackend(const ScriptedBackend&) = delete;
    ScriptedBackend& operator=(const ScriptedBackend&) = delete;

    // Answers to later calls. At the start every enqueue is taken, with ids
    // 1, 2, 3..., and modify and obliterate answer true.
    void acceptEnqueues(bool accept);
    void setNextTransferId(int id);
    void setModifyAnswer(bool answer);
    void setObliterateAnswer(bool answer);

    // Queue one report for the listener of transfer `transferId`: a detailed
    // status with exactly these fields, a status of another type than
    // TransferDetailStatusImpl, or a null pointer. Return false, queueing
    // nothing, when no enqueue took that id or it has been obliterated.
    bool report(int transferId, TransferStatusFields fields);
    bool reportForeign(int transferId);
    bool reportNull(int transferId);
    // Waits until every report queued so far has returned from onProgress or
    // was dropped. False at the deadline.
    bool waitForReports(std::chrono::milliseconds timeout);

    // What was called so far, in call order.
    int initCalls() const;
    int reservedCalls() const;
    std::vector<EnqueueCall> enqueues() const;
    std::vector<ModifyCall> modifies() const;
    std::vector<ObliterateCall> obliterates() const;
    // Waits until at least `count` obliterate calls are recorded (they come
    // from the client's own threads). False at the deadline.
    bool waitForObliterates(std::size_t count, std::chrono::milliseconds timeout);

    // Backend
    int init() override;
    Transfer* enqueue(const TransferRequestDescImpl& desc) override;
    bool modify(const TransferModifyRequestDesc& desc) override;
    bool reserved(int transferId) override;
    bool obliterate(int transferId, bool removePartial) override;

private:
    enum class Kind { Detail, Foreign, Null };
    struct Pending {
        int transferId;
        Kind kind;
        TransferStatusFields fields;
    };
    struct Taken {
        std::unique_ptr<Transfer> transfer;
        TransferListener* listener;
    };

    bool queueReport(int transferId, Kind kind, TransferStatusFields fields);
    void reportLoop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool accept_ = true;
    int nextId_ = 1;
    bool modifyAnswer_ = true;
    bool obliterateAnswer_ = true;
    int initCalls_ = 0;
    int reservedCalls_ = 0;
    std::vector<EnqueueCall> enqueues_;
    std::vector<ModifyCall> modifies_;
    std::vector<ObliterateCall> obliterates_;
    std::map<int, Taken> taken_;
    std::vector<std::unique_ptr<Transfer>> retired_;  // valid as long as the backend
    std::deque<Pending> pending_;
    // Whether a report runs now, and of which transfer: any id, 0 included,
    // may be taken.
    bool reporting_ = false;
    int reportingId_ = 0;
    bool stopping_ = false;
    std::thread reporter_;
};

}  // namespace standin
}  // namespace tmd
