#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tmd/TransferServiceImpl.h"
#include "tmd/testing/TestFiles.h"

namespace ferrodocktest {

using namespace std::chrono_literals;

// A folder of its own for one test, removed with everything in it.
class TempDir : public tmd::testing::TempDir {
public:
    TempDir() : tmd::testing::TempDir("ferrodock-") {}
};

inline bool exists(const std::string& path) { return tmd::testing::FileExists(path); }
inline std::string readAll(const std::string& path) { return tmd::testing::ReadFile(path); }
inline void writeAll(const std::string& path, const std::string& data) { tmd::testing::WriteFile(path, data); }

// Bytes that differ from one offset to the next, so a shifted copy shows.
std::string pattern(std::size_t size);

// One report as a listener saw it.
struct Seen {
    bool isNull = false;
    bool isDetail = false;
    int statusCode = 0;
    tmd::TransferStatusFields fields;  // filled for detailed reports
    std::thread::id thread;
    std::chrono::steady_clock::time_point at;
};

// Records every report. `hook` runs inside onProgress, on the reporting thread.
class RecordingListener : public tmd::TransferListener {
public:
    void onProgress(tmd::TransferStatus* status) override;
    void setTransfer(tmd::Transfer* transfer) override;
    tmd::Transfer* getTransfer() override;

    std::vector<Seen> reports() const;
    std::vector<Seen> reportsOf(int id) const;
    // The final report (8 or 9) of transfer `id`; nullopt at the deadline.
    std::optional<Seen> waitFinal(int id, std::chrono::milliseconds timeout = 20s) const;
    // Waits until a report of `id` with this code arrived.
    bool waitCode(int id, int code, std::chrono::milliseconds timeout = 20s) const;
    int setTransferCalls() const;

    std::function<void(const Seen&)> hook;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Seen> reports_;
    tmd::Transfer* transfer_ = nullptr;
    int setTransferCalls_ = 0;
};

struct Ask {
    Ask(std::string u, std::string p, std::string key = "") : url(std::move(u)), path(std::move(p)), dedupKey(std::move(key)) {}

    std::string url;
    std::string path;
    std::string dedupKey;  // the path when empty
    std::map<std::string, std::string> headers;
    int priority = 0;
    int intervalMs = 20;
    std::string clientData = "{}";
    std::string method = "GET";
};

// The description an enqueue of `ask` hands over, its header table already freed.
std::unique_ptr<tmd::TransferRequestDescImpl> describe(const Ask& ask, tmd::TransferListener* listener);

}  // namespace ferrodocktest
