#pragma once

#include <memory>

#include "tmd/standin/Backend.h"
#include "tmd/standin/EngineOptions.h"

namespace tmd {
namespace detail {

// The in-process transfer daemon: a queue served by worker threads, higher
// priority first, then first come. Thread-safe.
class DownloadEngine : public standin::Backend {
public:
    explicit DownloadEngine(const standin::EngineOptions& options);
    ~DownloadEngine() override;
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    int init() override;
    Transfer* enqueue(const TransferRequestDescImpl& desc) override;
    bool modify(const TransferModifyRequestDesc& desc) override;
    bool reserved(int transferId) override;
    bool obliterate(int transferId, bool removePartial) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace detail
}  // namespace tmd
