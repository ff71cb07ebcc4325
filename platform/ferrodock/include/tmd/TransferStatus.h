#pragma once

namespace tmd {

// One progress report of a transfer, as handed to TransferListener::onProgress.
// The object lives only for the call that receives it: a listener copies what
// it keeps. The five operations below come first, in this order, in every
// status type; TransferDetailStatusImpl adds the rest.
class TransferStatus {
public:
    virtual int getTransferId() const = 0;
    // 1 started, 2 bytes flowing, 8 completed, 9 failed.
    virtual int getStatusCode() const = 0;
    // 0 none, 1 the server answered with an error, 2 the transfer itself failed.
    virtual int getErrorCode() const = 0;
    // Always 0: this daemon never defers a transfer.
    virtual int getDeferredCode() const = 0;
    // Null when the report carries no body text.
    virtual const char* getResponseBody() const = 0;
    virtual ~TransferStatus() = default;
};

}  // namespace tmd
