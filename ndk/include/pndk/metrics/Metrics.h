#pragma once

#include "pndk/metrics/Client.h"
#include "pndk/metrics/Payload.h"

#include <memory>

namespace pndk {
namespace metrics {

// The process-wide metrics emitter. It refers to its client by reference:
// a client bound through GetInstance(Client&) must outlive every use.
class Metrics {
public:
    explicit Metrics(Client& client);

    // The process-wide emitter, created bound to `client` when there is
    // none; an existing one keeps its client and `client` is ignored.
    static std::shared_ptr<Metrics> GetInstance(Client& client);
    // The same, bound to the default sink (TpClientImpl::GetInstance()).
    static std::shared_ptr<Metrics> GetInstance();
    // Forgets the process-wide emitter; copies held elsewhere keep working
    // and the next GetInstance creates a new one.
    static void deleteInstance();

    // Hands the record to the bound client; returns when the client has.
    void EmitRecord(Payload& payload);

private:
    Client& client_;
};

}  // namespace metrics
}  // namespace pndk
