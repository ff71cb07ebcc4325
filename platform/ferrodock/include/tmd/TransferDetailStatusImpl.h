#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tmd/TransferStatus.h"

namespace tmd {

// Everything one detailed report says. Absent texts are handed out as null;
// absent headers as a null table.
struct TransferStatusFields {
    int transferId = 0;
    int statusCode = 0;
    int errorCode = 0;
    int deferredCode = 0;
    std::optional<std::string> responseBody;
    int responseCode = 0;
    std::optional<std::map<std::string, std::string>> headers;
    std::int32_t bytesTransferred = 0;
    std::int32_t totalLength = 0;
    std::int32_t overallTransferRate = 0;  // bytes per second since the start
    std::int32_t currentTransferRate = 0;  // bytes per second since the last report
    std::optional<std::string> clientData;
    int numServerFailure = 0;
    std::optional<std::string> errorServerName;
    std::optional<std::string> deleteReason;
};

// The report type the service sends. Immutable once made, so any thread may
// read it; not copyable, since it owns its header table.
class TransferDetailStatusImpl : public TransferStatus {
public:
    explicit TransferDetailStatusImpl(TransferStatusFields fields);
    ~TransferDetailStatusImpl() override;
    TransferDetailStatusImpl(const TransferDetailStatusImpl&) = delete;
    TransferDetailStatusImpl& operator=(const TransferDetailStatusImpl&) = delete;

    int getTransferId() const override;
    int getStatusCode() const override;
    int getErrorCode() const override;
    int getDeferredCode() const override;
    const char* getResponseBody() const override;

    // HTTP status of the last response received; 0 before any.
    int getResponseCode() const;
    // Response headers, name to value, both texts; null when the report
    // carries none. Owned by the status: the caller neither changes nor frees it.
    GHashTable* getHeaders() const;
    std::int32_t getByteTransferred() const;
    // Size of the whole body when known, else 0. In the final report of a
    // completed transfer it is known when the server announced the body's
    // length or sent it in chunks up to the last one; a body that only the
    // server's closing of the connection ended gives 0 there too, since a
    // cut-off one ends the same way.
    std::int32_t getTotalLength() const;
    std::int32_t getOverallTransferRate() const;
    std::int32_t getCurrentTransferRate() const;
    const char* getClientData() const;
    int getNumServerFailure() const;
    const char* getErrorServerName() const;
    const char* getDeleteReason() const;

    const TransferStatusFields& fields() const { return fields_; }

private:
    TransferStatusFields fields_;
    GHashTable* headers_ = nullptr;
};

// Counters are signed 32-bit on the wire: larger values stay at 2^31-1,
// negative ones at 0.
std::int32_t saturateCounter(long long value);

}  // namespace tmd
