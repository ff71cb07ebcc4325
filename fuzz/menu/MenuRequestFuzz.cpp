// Any bytes as the body of each of the reader's seven requests, through the
// data module's envelope and handlers over the fake settings bridge. Every
// request gets a reply that is JSON with "jsonrpc" "2.0" and either an "id"
// or the envelope's error; nothing leaves the module, nothing hangs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "PagoraIpc/IpcMessage.h"
#include "PagoraUtils/Logger.h"
#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/testing/FakeBridge.h"
#include "pndk/metrics/Client.h"
#include "pndk/metrics/Metrics.h"
#include "utils/json/JsonContainer.h"

namespace {

// "OpenAaDialog" emits a metric record; here it goes nowhere.
class DroppingMetricsClient : public pndk::metrics::Client {
public:
    void EmitRecord(const pndk::metrics::Payload&) override {}
};

const char* const kRequests[] = {"GetOpenBookParams", "OpenAaDialog",       "SendSettingsOnOTA", "SetFontSizeId",
                                 "EnableGlossa",      "SetReadingProgress", "CloseBookNotify"};

aaMenuApp::AaMenuDataProvider* module = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PagoraUtils::Logger::setFilePath("/dev/null");
    static DroppingMetricsClient metrics;
    pndk::metrics::Metrics::GetInstance(metrics);
    // No application object, no ports, no bus: only the request path.
    static auto instance =
        std::make_shared<aaMenuApp::AaMenuDataProvider>(aaMenuApp::AaMenuDataProvider::Wiring{nullptr, false});
    module = instance.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;  // the messaging server bounds bodies; large inputs only slow the run
    }
    std::string body(reinterpret_cast<const char*>(data), size);
    for (const char* name : kRequests) {
        fakebridge::reset();
        PagoraIpc::RawIpcMessage message(reinterpret_cast<std::uint8_t*>(body.data()),
                                         static_cast<std::uint32_t>(body.size()));
        std::unique_ptr<PagoraIpc::IpcMessage> reply = module->handleIncomingRequest(name, &message);
        FUZZ_CHECK(reply != nullptr, "a reply");
        FUZZ_CHECK(reply->length() >= 1 && reply->data()[reply->length() - 1] == 0, "a text with its zero byte");
        const std::string text(reinterpret_cast<const char*>(reply->data()), reply->length() - 1);
        utils::json::JsonContainer answer = utils::json::JsonContainer::parseJson(text);
        FUZZ_CHECK(answer["jsonrpc"].getValue<std::string>() == "2.0", "jsonrpc 2.0");
        FUZZ_CHECK(answer["id"].isValue() || answer["error"].isValue(), "an id, or the envelope's error");
    }
    return 0;
}
