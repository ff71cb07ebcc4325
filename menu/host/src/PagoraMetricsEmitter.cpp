#include "aaMenuApp/PagoraMetricsEmitter.h"

#include <utility>

#include "aaMenuApp/PagoraMetricsWrapper.h"

namespace aaMenuApp {

PagoraMetricsEmitter::PagoraMetricsEmitter() = default;

PagoraMetricsEmitter::~PagoraMetricsEmitter() = default;

std::string PagoraMetricsEmitter::getName() { return MODULE_NAME; }

void PagoraMetricsEmitter::aggregateMethods(reactNative::nativeModule::method::MethodAggregator& aggregator) {
    aggregator.addReactNativeMethod("emit", &PagoraMetricsEmitter::emit);
}

void PagoraMetricsEmitter::aggregateConstants(reactNative::nativeModule::constant::ConstantAggregator&) {}

void PagoraMetricsEmitter::emit(std::string schema, utils::json::JsonContainer data) {
    PagoraMetricsWrapper::getInstance().emit(std::move(schema), std::move(data));
}

}  // namespace aaMenuApp
