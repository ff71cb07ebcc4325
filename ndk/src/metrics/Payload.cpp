#include "pndk/metrics/Payload.h"

namespace pndk {
namespace metrics {

Payload::Payload(const std::string& schemaName, unsigned int schemaVersion)
    : schemaName_(schemaName), schemaVersion_(schemaVersion) {}

void Payload::addProperty(const std::string& name, bool value) { bools_.emplace_back(name, value); }

void Payload::addProperty(const std::string& name, double value) { doubles_.emplace_back(name, value); }

void Payload::addProperty(const std::string& name, int value) { ints_.emplace_back(name, value); }

void Payload::addProperty(const std::string& name, long long value) { longs_.emplace_back(name, value); }

void Payload::addProperty(const std::string& name, const std::string& value) { strings_.emplace_back(name, value); }

void Payload::addProperty(const std::string& name, const char* value) {
    if (value != nullptr) {
        strings_.emplace_back(name, std::string(value));
    }
}

}  // namespace metrics
}  // namespace pndk
