#include "pndk/metrics/Metrics.h"

#include "pndk/metrics/TpClientImpl.h"

#include <mutex>

namespace pndk {
namespace metrics {

namespace {

// The process-wide emitter. The lock makes a first GetInstance racing with
// another, or with deleteInstance, safe.
std::mutex instanceMutex;
std::shared_ptr<Metrics> instance;

}  // namespace

Metrics::Metrics(Client& client) : client_(client) {}

std::shared_ptr<Metrics> Metrics::GetInstance(Client& client) {
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (!instance) {
        instance = std::make_shared<Metrics>(client);
    }
    return instance;
}

std::shared_ptr<Metrics> Metrics::GetInstance() { return GetInstance(TpClientImpl::GetInstance()); }

void Metrics::deleteInstance() {
    std::shared_ptr<Metrics> old;
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        old.swap(instance);
    }
    // `old` goes here, outside the lock.
}

void Metrics::EmitRecord(Payload& payload) { client_.EmitRecord(payload); }

}  // namespace metrics
}  // namespace pndk
