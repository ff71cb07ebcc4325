#pragma once

#include <string>
#include <utility>
#include <vector>

#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace nativeModule {
namespace constant {

// Collects the constants a module shows the script as properties of its
// NativeModules object. A name added twice keeps the later value.
class ConstantAggregator {
public:
    void addConstant(const std::string& name, utils::json::JsonContainer value);

    const std::vector<std::pair<std::string, utils::json::JsonContainer>>& getConstants() const {
        return constants_;
    }
    std::vector<std::pair<std::string, utils::json::JsonContainer>> takeConstants() { return std::move(constants_); }

private:
    std::vector<std::pair<std::string, utils::json::JsonContainer>> constants_;
};

}  // namespace constant
}  // namespace nativeModule
}  // namespace reactNative
