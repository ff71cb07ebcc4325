#pragma once

#include "pndk/metrics/Payload.h"

namespace pndk {
namespace metrics {

// Where the emitter sends records.
class Client {
public:
    virtual ~Client() = default;
    virtual void EmitRecord(const Payload& payload) = 0;
};

}  // namespace metrics
}  // namespace pndk
