#pragma once

#include "pndk/metrics/Client.h"

#include <memory>

namespace pagora {
namespace tallyport {
class TallyportClient;
}
}  // namespace pagora

namespace pndk {
namespace metrics {

// The default sink: turns a record into a daemon payload and has the
// metrics daemon client post it.
class TpClientImpl : public Client {
public:
    // Posts through TallyportClient::getClient().
    TpClientImpl();
    // Posts through `client` (tests point it at their own daemon).
    explicit TpClientImpl(std::shared_ptr<pagora::tallyport::TallyportClient> client);
    ~TpClientImpl() override;

    TpClientImpl(const TpClientImpl&) = delete;
    TpClientImpl& operator=(const TpClientImpl&) = delete;

    // The process-wide default sink, created on first use.
    static TpClientImpl& GetInstance();

    void EmitRecord(const Payload& payload) override;

private:
    std::shared_ptr<pagora::tallyport::TallyportClient> client_;
};

}  // namespace metrics
}  // namespace pndk
