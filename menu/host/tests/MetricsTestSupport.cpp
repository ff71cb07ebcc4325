#include "MetricsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "pndk/metrics/Metrics.h"

namespace menutest {

void FakeMetricsClient::EmitRecord(const pndk::metrics::Payload& payload) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!failing_.empty() && payload.getSchemaName() == failing_) {
        throw std::runtime_error("post failed");
    }
    if (holdNext_) {
        holdNext_ = false;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }
    SentRecord record;
    record.schema = payload.getSchemaName();
    record.version = payload.getSchemaVersion();
    record.ints = payload.getInts();
    record.doubles = payload.getDoubles();
    record.strings = payload.getStrings();
    record.otherProperties = payload.getBools().size() + payload.getLongs().size();
    records_.push_back(std::move(record));
    changed_.notify_all();
}

bool FakeMetricsClient::takeThrough(const std::string& schema, std::vector<SentRecord>& records,
                                    std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool arrived = changed_.wait_for(lock, timeout, [&] {
        for (const auto& record : records_) {
            if (record.schema == schema) {
                return true;
            }
        }
        return false;
    });
    if (!arrived) {
        return false;
    }
    records = std::move(records_);
    records_.clear();
    return true;
}

void FakeMetricsClient::holdNext() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNext_ = true;
}

bool FakeMetricsClient::waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return holding_; });
}

void FakeMetricsClient::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNext_ = false;
    holding_ = false;
    changed_.notify_all();
}

void FakeMetricsClient::failSchema(const std::string& schema) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = schema;
}

FakeMetricsClient& fakeMetrics() {
    // Never destroyed: the kit's emitter refers to it until the process ends.
    static FakeMetricsClient* const client = new FakeMetricsClient();
    return *client;
}

std::string uniqueMarker() {
    static std::atomic<int> next{0};
    return "marker-" + std::to_string(next++);
}

namespace {

class BindFakeMetricsClient : public ::testing::Environment {
public:
    void SetUp() override { pndk::metrics::Metrics::GetInstance(fakeMetrics()); }
};

::testing::Environment* const bindFakeMetricsClient =
    ::testing::AddGlobalTestEnvironment(new BindFakeMetricsClient);

}  // namespace

}  // namespace menutest
