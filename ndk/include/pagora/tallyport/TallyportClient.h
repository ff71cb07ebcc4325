#pragma once

#include "pagora/tallyport/Payload.h"

#include <memory>

namespace pagora {
namespace tallyport {

class TallyportClient {
public:
    virtual ~TallyportClient() = default;
    virtual void EmitRecord(std::shared_ptr<const Payload> payload) const = 0;

    // A new client of the local metrics daemon on every call.
    static std::shared_ptr<TallyportClient> getClient();
};

}  // namespace tallyport
}  // namespace pagora
