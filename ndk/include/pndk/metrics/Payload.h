#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pndk {
namespace metrics {

// One metric record: a schema name and version and named, typed properties,
// each kind kept in the order added. A name may repeat; the sink decides
// which value wins.
class Payload {
public:
    Payload(const std::string& schemaName, unsigned int schemaVersion);

    const std::string& getSchemaName() const { return schemaName_; }
    unsigned int getSchemaVersion() const { return schemaVersion_; }

    const std::vector<std::pair<std::string, bool>>& getBools() const { return bools_; }
    const std::vector<std::pair<std::string, double>>& getDoubles() const { return doubles_; }
    const std::vector<std::pair<std::string, int>>& getInts() const { return ints_; }
    const std::vector<std::pair<std::string, long long>>& getLongs() const { return longs_; }
    const std::vector<std::pair<std::string, std::string>>& getStrings() const { return strings_; }

    void addProperty(const std::string& name, bool value);
    void addProperty(const std::string& name, double value);
    void addProperty(const std::string& name, int value);
    void addProperty(const std::string& name, long long value);
    void addProperty(const std::string& name, const std::string& value);
    // A null text adds nothing.
    void addProperty(const std::string& name, const char* value);

private:
    std::string schemaName_;
    unsigned int schemaVersion_;
    std::vector<std::pair<std::string, bool>> bools_;
    std::vector<std::pair<std::string, double>> doubles_;
    std::vector<std::pair<std::string, int>> ints_;
    std::vector<std::pair<std::string, long long>> longs_;
    std::vector<std::pair<std::string, std::string>> strings_;
};

}  // namespace metrics
}  // namespace pndk
