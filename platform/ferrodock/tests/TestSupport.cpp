#include "TestSupport.h"

#include <glib.h>

namespace ferrodocktest {

std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

void RecordingListener::onProgress(tmd::TransferStatus* status) {
    Seen seen;
    seen.thread = std::this_thread::get_id();
    seen.at = std::chrono::steady_clock::now();
    if (!status) {
        seen.isNull = true;
    } else if (auto* detail = dynamic_cast<tmd::TransferDetailStatusImpl*>(status)) {
        seen.isDetail = true;
        seen.fields = detail->fields();
        seen.statusCode = detail->getStatusCode();
    } else {
        seen.statusCode = status->getStatusCode();
        seen.fields.transferId = status->getTransferId();
    }
    if (hook) hook(seen);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(seen);
    }
    changed_.notify_all();
}

void RecordingListener::setTransfer(tmd::Transfer* transfer) {
    std::lock_guard<std::mutex> lock(mutex_);
    transfer_ = transfer;
    ++setTransferCalls_;
}

tmd::Transfer* RecordingListener::getTransfer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfer_;
}

int RecordingListener::setTransferCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return setTransferCalls_;
}

std::vector<Seen> RecordingListener::reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

std::vector<Seen> RecordingListener::reportsOf(int id) const {
    std::vector<Seen> found;
    for (const auto& seen : reports()) {
        if (seen.fields.transferId == id) found.push_back(seen);
    }
    return found;
}

std::optional<Seen> RecordingListener::waitFinal(int id, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Seen> final;
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& seen : reports_) {
            if (seen.fields.transferId == id && (seen.statusCode == 8 || seen.statusCode == 9)) {
                final = seen;
                return true;
            }
        }
        return false;
    });
    return final;
}

bool RecordingListener::waitCode(int id, int code, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const auto& seen : reports_) {
            if (seen.fields.transferId == id && seen.statusCode == code) return true;
        }
        return false;
    });
}

std::unique_ptr<tmd::TransferRequestDescImpl> describe(const Ask& ask, tmd::TransferListener* listener) {
    GHashTable* headers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (const auto& header : ask.headers) {
        g_hash_table_insert(headers, g_strdup(header.first.c_str()), g_strdup(header.second.c_str()));
    }
    std::string dedup = ask.dedupKey.empty() ? ask.path : ask.dedupKey;
    auto desc = std::make_unique<tmd::TransferRequestDescImpl>(
        ask.url.c_str(), "tokenAuth", ask.method.c_str(), ask.path.c_str(), nullptr, ask.priority, "group", headers,
        "com.pagora.ferrodocktest", nullptr, dedup.c_str(), ask.clientData.c_str(), nullptr, ask.intervalMs, 0,
        "request_download", listener, true);
    g_hash_table_unref(headers);
    return desc;
}

}  // namespace ferrodocktest
