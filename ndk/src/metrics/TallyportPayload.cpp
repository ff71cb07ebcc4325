#include "pagora/tallyport/Payload.h"

#include <json/value.h>

#include <utility>

namespace pagora {
namespace tallyport {

Payload::Payload(std::string schemaName, int schemaVersion, std::shared_ptr<Json::Value> fields)
    : schemaName_(std::move(schemaName)), schemaVersion_(schemaVersion), fields_(std::move(fields)) {}

Payload::Payload(const Payload& other) = default;

Payload::Builder::Builder(std::string schemaName, unsigned int schemaVersion)
    : schemaName_(std::move(schemaName)), schemaVersion_(schemaVersion), fields_(std::make_shared<Json::Value>()) {}

bool Payload::Builder::containsField(std::string name) const {
    return fields_->isObject() && fields_->isMember(name);
}

Payload::Builder& Payload::Builder::set(const std::string& name, Json::Value value) {
    if (!containsField(name)) {
        (*fields_)[name] = std::move(value);
    }
    return *this;
}

Payload::Builder& Payload::Builder::addInteger(std::string name, int value) { return set(name, Json::Value(value)); }

Payload::Builder& Payload::Builder::addLong(std::string name, long long value) {
    return set(name, Json::Value(static_cast<Json::Int64>(value)));
}

Payload::Builder& Payload::Builder::addDouble(std::string name, double value) { return set(name, Json::Value(value)); }

Payload::Builder& Payload::Builder::addBoolean(std::string name, bool value) { return set(name, Json::Value(value)); }

Payload::Builder& Payload::Builder::addString(std::string name, std::string value) {
    return set(name, value.empty() ? Json::Value(Json::nullValue) : Json::Value(value));
}

std::shared_ptr<Payload> Payload::Builder::build() {
    // The version travels as the same 32 bits, shown unsigned on the wire.
    return std::make_shared<Payload>(schemaName_, static_cast<int>(schemaVersion_), fields_);
}

}  // namespace tallyport
}  // namespace pagora
