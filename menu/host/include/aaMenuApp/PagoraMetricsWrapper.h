#pragma once

#include <memory>
#include <string>

#include "pndk/metrics/Metrics.h"
#include "utils/Executor.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The menu's way to the metrics daemon. Each emit turns its input into one
// record and sends it from the wrapper's own "MetricsSender" thread, so no
// caller ever waits for the daemon: emit queues and returns at once, with no
// result and no failure to report. Records leave one at a time, in the order
// of the emit calls, through the kit's daemon client, which posts from a
// thread of its own and drops the oldest waiting records when the daemon
// falls behind. A record whose input cannot be turned into properties is not
// sent, silently; the records after it go out as usual.
//
// The wrapper lives to the end of the process and is never destroyed, so no
// task can run on a released metrics client and the exit never waits for a
// post that hangs. Records still queued when the process exits are dropped.
//
// Thread-safety: thread-safe; getInstance and both emits may be called from
// any thread.
class PagoraMetricsWrapper {
public:
    // The process-wide wrapper, made on the first call from whichever thread
    // comes first. It binds the kit's metrics emitter as it is then: a client
    // bound with pndk::metrics::Metrics::GetInstance(client) before that
    // first call stays the wrapper's client.
    static PagoraMetricsWrapper& getInstance();

    // Queues a record of `schema` (version 0) with the one string property
    // "info" holding `info`.
    void emit(std::string schema, std::string info);
    // Queues a record of `schema` (version 0) with a property for every
    // member of the object `data`, each an int, a double or a string as its
    // text reads (numbers always as the "C" locale writes them). The record
    // keeps its own copy of `data`: later changes of the caller's document
    // do not reach it. Null data, an empty object, array or text give a
    // record without properties; data of another kind, a member that is
    // null, an array or an object, and a member text that looks like a
    // number but is not one that fits (an int beyond 32 bits, a float out of
    // range, "-", "", ".") give no record at all.
    void emit(std::string schema, utils::json::JsonContainer data);

    PagoraMetricsWrapper(const PagoraMetricsWrapper&) = delete;
    PagoraMetricsWrapper& operator=(const PagoraMetricsWrapper&) = delete;

private:
    PagoraMetricsWrapper();
    ~PagoraMetricsWrapper();

    void sendInfo(const std::string& schema, const std::string& info);
    void sendData(const std::string& schema, utils::json::JsonContainer& data);

    std::shared_ptr<pndk::metrics::Metrics> metricsClient;
    utils::Executor executor;
};

}  // namespace aaMenuApp
