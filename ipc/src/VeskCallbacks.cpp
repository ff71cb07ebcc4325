// The bus callbacks of the event, set-property and UI-query bindings. They
// run on the bus library's dispatch thread, so nothing may escape them.
#include <exception>
#include <string>

#include "PagoraIpc/VeskWrapper.h"
#include "PagoraUtils/Logger.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace PagoraIpc {

namespace {

const char* const kTag = "VeskWrapper";
constexpr int kErrorLevel = 12;

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

void logFailure(const char* where, const std::string& reason, int line) {
    PagoraUtils::Logger::logError(std::string(where) + " failed: " + reason, kTag, line, kErrorLevel);
}

// Runs one callback body; an exception becomes a logged failure and the
// status the bus passes back to the caller.
template <class Body>
int guarded(const char* where, int line, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        logFailure(where, e.what(), line);
    } catch (...) {
        logFailure(where, "unknown exception", line);
    }
    return VESK_ERR_CALLBACK;
}

}  // namespace

int onVeskEvent(VeskHandleStruct* /*handle*/, const char* eventName, VeskEventStruct* event, void* userData) {
    return guarded("onVeskEvent", __LINE__, [&]() -> int {
        auto* wrapper = static_cast<VeskWrapper*>(userData);
        if (wrapper == nullptr || event == nullptr) {
            return VESK_ERR_INVALID_ARG;
        }
        const std::string publisher = text(VeskGetEventSource(event));
        auto byPublisher = wrapper->eventBindings.find(publisher);
        if (byPublisher == wrapper->eventBindings.end()) {
            return 0;
        }
        auto byEvent = byPublisher->second.find(text(eventName));
        if (byEvent == byPublisher->second.end() || !byEvent->second.first) {
            return 0;
        }
        const VeskWrapper::Binding binding = byEvent->second;

        utils::json::JsonContainer args = utils::json::JsonContainer::createJsonArray();
        for (char letter : binding.second) {
            if (letter == 'i') {
                int value = 0;
                if (VeskGetIntParam(event, &value) != 0) {
                    value = -1;
                }
                args.insert(value);
            } else {
                const char* value = nullptr;
                std::string param =
                    (VeskGetStringParam(event, &value) == 0 && value != nullptr) ? std::string(value) : "ERROR";
                args.insert(param);
            }
        }
        binding.first->invoke(std::move(args));
        return 0;
    });
}

int onSetStringProperty(VeskHandleStruct* /*handle*/, const char* property, const char* value, void* userData) {
    return guarded("onSetStringProperty", __LINE__, [&]() -> int {
        auto* wrapper = static_cast<VeskWrapper*>(userData);
        if (wrapper == nullptr) {
            return VESK_ERR_INVALID_ARG;
        }
        auto found = wrapper->setPropertyBindings.find(text(property));
        if (found == wrapper->setPropertyBindings.end() || !found->second.first) {
            return 0;
        }
        const VeskWrapper::Binding binding = found->second;

        utils::json::JsonContainer args = utils::json::JsonContainer::createJsonArray();
        if (binding.second.size() == 1) {
            std::string param = text(value);
            args.insert(param);
        }
        binding.first->invoke(std::move(args));
        return 0;
    });
}

int onUiQueryHasharray(VeskHandleStruct* /*handle*/, const char* /*property*/, VeskHasharrayStruct* input,
                       VeskHasharrayStruct* output, void* userData) {
    return guarded("onUiQueryHasharray", __LINE__, [&]() -> int {
        auto* wrapper = static_cast<VeskWrapper*>(userData);
        if (wrapper == nullptr) {
            return VESK_ERR_INVALID_ARG;
        }
        const char* function = nullptr;
        if (VeskHasharrayGetString(input, 0, "function", &function) != 0 || function == nullptr) {
            throw utils::Exception("Failed to get function from hasharray");
        }
        utils::json::JsonContainer request = utils::json::JsonContainer::parseJson(function);
        const std::string mode = request["mode"].getValue<std::string>();

        int queryMode = 0;
        std::string widget;
        if (mode == "list_widgets") {
            queryMode = 0;
        } else if (mode == "query_widgets") {
            queryMode = 1;
            widget = request["widget"].getValue<std::string>();
        } else if (mode == "list_and_query_widgets") {
            queryMode = 2;
        } else {
            throw utils::Exception(mode + "is not supported as a query mode");
        }

        int index = -1;
        VeskHasharrayAddHash(output, &index);
        const char* requestString = nullptr;
        if (VeskHasharrayGetString(input, 0, "requestString", &requestString) == 0 && requestString != nullptr) {
            VeskHasharrayPutString(output, index, "requestString", requestString);
        }
        VeskHasharrayPutString(output, index, "absolute", "true");
        const std::string answer = wrapper->uiQueryHandler(queryMode, widget);
        VeskHasharrayPutString(output, index, "value", answer.c_str());
        return 0;
    });
}

}  // namespace PagoraIpc
