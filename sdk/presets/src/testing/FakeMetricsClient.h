#pragma once

#include "pndk/metrics/Client.h"
#include "pndk/metrics/Metrics.h"
#include "pndk/metrics/Payload.h"

#include <mutex>
#include <string>
#include <vector>

// A metrics sink for tests: keeps every record it is given, with its typed
// property lists, in call order. Thread-safe.
namespace psdk {
namespace testing {

class FakeMetricsClient : public pndk::metrics::Client {
public:
    void EmitRecord(const pndk::metrics::Payload& payload) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(payload);
    }

    std::vector<pndk::metrics::Payload> Records() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

    // The schema names of the records, in call order.
    std::vector<std::string> Names() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        for (const auto& record : records_) {
            names.push_back(record.getSchemaName());
        }
        return names;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

    // The process-wide fake, bound to the library's metrics emitter. Call it
    // before anything else asks for the emitter (a test environment's SetUp):
    // an emitter made earlier keeps its own sink, and then this returns
    // nullptr. The fake lives until the process ends, as the emitter does.
    static FakeMetricsClient* Bound()
    {
        static FakeMetricsClient* const bound = Bind();
        return bound;
    }

private:
    static FakeMetricsClient* Bind()
    {
        static FakeMetricsClient client;
        // A record sent through the emitter shows whether it reaches us.
        pndk::metrics::Payload probe("fake_metrics_client_probe", 0);
        pndk::metrics::Metrics::GetInstance(client)->EmitRecord(probe);
        const bool reached = !client.Records().empty();
        client.Clear();
        return reached ? &client : nullptr;
    }

    mutable std::mutex mutex_;
    std::vector<pndk::metrics::Payload> records_;
};

} // namespace testing
} // namespace psdk
