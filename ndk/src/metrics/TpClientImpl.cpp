#include "pndk/metrics/TpClientImpl.h"

#include "pagora/tallyport/Payload.h"
#include "pagora/tallyport/TallyportClient.h"

#include <utility>

namespace pndk {
namespace metrics {

TpClientImpl::TpClientImpl() : client_(pagora::tallyport::TallyportClient::getClient()) {}

TpClientImpl::TpClientImpl(std::shared_ptr<pagora::tallyport::TallyportClient> client) : client_(std::move(client)) {}

TpClientImpl::~TpClientImpl() = default;

TpClientImpl& TpClientImpl::GetInstance() {
    static TpClientImpl sink;
    return sink;
}

void TpClientImpl::EmitRecord(const Payload& payload) {
    if (!client_) {
        return;
    }
    // The builder keeps the first value of a name, so this order decides
    // which of several same-named properties is sent.
    pagora::tallyport::Payload::Builder builder(payload.getSchemaName(), payload.getSchemaVersion());
    for (const auto& p : payload.getBools()) {
        builder.addBoolean(p.first, p.second);
    }
    for (const auto& p : payload.getDoubles()) {
        builder.addDouble(p.first, p.second);
    }
    for (const auto& p : payload.getInts()) {
        builder.addInteger(p.first, p.second);
    }
    for (const auto& p : payload.getLongs()) {
        builder.addLong(p.first, p.second);
    }
    for (const auto& p : payload.getStrings()) {
        builder.addString(p.first, p.second);
    }
    client_->EmitRecord(builder.build());
}

}  // namespace metrics
}  // namespace pndk
