#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pndk/metrics/Client.h"
#include "pndk/metrics/Payload.h"

namespace menutest {

// What the fake metrics client received of one record.
struct SentRecord {
    std::string schema;
    unsigned int version = 0;
    std::vector<std::pair<std::string, int>> ints;
    std::vector<std::pair<std::string, double>> doubles;
    std::vector<std::pair<std::string, std::string>> strings;
    // Properties of the other kinds the payload can carry; the menu sends none.
    std::size_t otherProperties = 0;
};

// Stands in for the kit's metrics client: keeps every record it is given and
// can hold the sending thread inside a post, or fail a post, on request.
class FakeMetricsClient : public pndk::metrics::Client {
public:
    void EmitRecord(const pndk::metrics::Payload& payload) override;

    // Waits until a record of `schema` has arrived, then takes every record
    // received so far, that one included, in arrival order. False at the
    // time limit (the records stay).
    bool takeThrough(const std::string& schema, std::vector<SentRecord>& records,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The next post stays inside EmitRecord until release().
    void holdNext();
    // Whether a held post has entered EmitRecord within the time limit.
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void release();

    // Posts of this schema throw instead of being recorded.
    void failSchema(const std::string& schema);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SentRecord> records_;
    bool holdNext_ = false;
    bool holding_ = false;
    std::string failing_;
};

// The test program's fake client, bound as the kit's metrics client before
// the first test runs, so that the menu's metrics wrapper takes it.
FakeMetricsClient& fakeMetrics();

// A schema name not used before in this process, for records that mark the
// end of what a test sent.
std::string uniqueMarker();

}  // namespace menutest
