#include "tmd/TransferDetailStatusImpl.h"

#include <limits>
#include <utility>

namespace tmd {

std::int32_t saturateCounter(long long value) {
    if (value < 0) return 0;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

TransferDetailStatusImpl::TransferDetailStatusImpl(TransferStatusFields fields) : fields_(std::move(fields)) {
    if (fields_.headers) {
        headers_ = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        for (const auto& entry : *fields_.headers) {
            g_hash_table_insert(headers_, g_strdup(entry.first.c_str()), g_strdup(entry.second.c_str()));
        }
    }
}

TransferDetailStatusImpl::~TransferDetailStatusImpl() {
    if (headers_) g_hash_table_unref(headers_);
}

namespace {
const char* text(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }
}  // namespace

int TransferDetailStatusImpl::getTransferId() const { return fields_.transferId; }
int TransferDetailStatusImpl::getStatusCode() const { return fields_.statusCode; }
int TransferDetailStatusImpl::getErrorCode() const { return fields_.errorCode; }
int TransferDetailStatusImpl::getDeferredCode() const { return fields_.deferredCode; }
const char* TransferDetailStatusImpl::getResponseBody() const { return text(fields_.responseBody); }
int TransferDetailStatusImpl::getResponseCode() const { return fields_.responseCode; }
GHashTable* TransferDetailStatusImpl::getHeaders() const { return headers_; }
std::int32_t TransferDetailStatusImpl::getByteTransferred() const { return fields_.bytesTransferred; }
std::int32_t TransferDetailStatusImpl::getTotalLength() const { return fields_.totalLength; }
std::int32_t TransferDetailStatusImpl::getOverallTransferRate() const { return fields_.overallTransferRate; }
std::int32_t TransferDetailStatusImpl::getCurrentTransferRate() const { return fields_.currentTransferRate; }
const char* TransferDetailStatusImpl::getClientData() const { return text(fields_.clientData); }
int TransferDetailStatusImpl::getNumServerFailure() const { return fields_.numServerFailure; }
const char* TransferDetailStatusImpl::getErrorServerName() const { return text(fields_.errorServerName); }
const char* TransferDetailStatusImpl::getDeleteReason() const { return text(fields_.deleteReason); }

}  // namespace tmd
