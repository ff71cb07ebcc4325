#pragma once

#include <string>

#include "reactNative/nativeModule/NativeModule.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

// The JS module "PagoraMetricsEmitter", through which the menu's screens
// send metric records. Its one method, emit(schema, data), takes a text and
// any JSON value (normally an object of properties), returns nothing to the
// script and returns before the record is sent. Wrong argument counts or
// kinds are refused by the method container and send nothing.
//
// Thread-safety: the host calls emit on its script thread, one call at a
// time; the module keeps no state of its own.
class PagoraMetricsEmitter : public reactNative::nativeModule::NativeModule {
public:
    static constexpr const char* MODULE_NAME = "PagoraMetricsEmitter";

    PagoraMetricsEmitter();
    ~PagoraMetricsEmitter() override;

    // "PagoraMetricsEmitter".
    std::string getName() override;
    // Publishes "emit".
    void aggregateMethods(reactNative::nativeModule::method::MethodAggregator& aggregator) override;
    // The module has no constants.
    void aggregateConstants(reactNative::nativeModule::constant::ConstantAggregator& aggregator) override;

    // Hands both on to PagoraMetricsWrapper's JSON emit; never throws for a
    // record that cannot be sent.
    void emit(std::string schema, utils::json::JsonContainer data);
};

}  // namespace aaMenuApp
