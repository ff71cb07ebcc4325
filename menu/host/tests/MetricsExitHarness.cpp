// Sends one record into a metrics client that never answers, queues a
// second one and returns from main: the process must still end at once.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "aaMenuApp/PagoraMetricsWrapper.h"
#include "pndk/metrics/Metrics.h"

namespace {

class SilentClient : public pndk::metrics::Client {
public:
    void EmitRecord(const pndk::metrics::Payload&) override {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [] { return false; });
    }

    void waitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
};

}  // namespace

int main() {
    // Never destroyed: the post stays inside it until the process ends.
    auto* client = new SilentClient();
    pndk::metrics::Metrics::GetInstance(*client);
    aaMenuApp::PagoraMetricsWrapper::getInstance().emit("first", std::string("x"));
    client->waitUntilEntered();
    aaMenuApp::PagoraMetricsWrapper::getInstance().emit("second", std::string("y"));
    std::puts("returning");
    return 0;
}
