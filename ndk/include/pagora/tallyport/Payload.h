#pragma once

#include <json/value.h>

#include <memory>
#include <string>

namespace pagora {
namespace tallyport {

// One record ready for the metrics daemon. Copies share the field store.
class Payload {
public:
    class Builder;

    Payload(std::string schemaName, int schemaVersion, std::shared_ptr<Json::Value> fields);
    Payload(const Payload& other);

    std::string getSchemaName() const { return schemaName_; }
    int getSchemaVersion() const { return schemaVersion_; }
    std::shared_ptr<Json::Value> getFields() const { return fields_; }

private:
    std::string schemaName_;
    int schemaVersion_;
    std::shared_ptr<Json::Value> fields_;
};

// Collects the fields of one record. The first value given for a name
// stays; any later add with that name, of any kind, changes nothing.
class Payload::Builder {
public:
    Builder(std::string schemaName, unsigned int schemaVersion);

    bool containsField(std::string name) const;
    Builder& addInteger(std::string name, int value);
    Builder& addLong(std::string name, long long value);
    Builder& addDouble(std::string name, double value);
    Builder& addBoolean(std::string name, bool value);
    // An empty text stores a null field: the name is taken but nothing of
    // it is sent.
    Builder& addString(std::string name, std::string value);

    // The payload shares this builder's field store, so fields added later
    // show up in it too.
    std::shared_ptr<Payload> build();

private:
    Builder& set(const std::string& name, Json::Value value);

    std::string schemaName_;
    unsigned int schemaVersion_;
    std::shared_ptr<Json::Value> fields_;
};

}  // namespace tallyport
}  // namespace pagora
