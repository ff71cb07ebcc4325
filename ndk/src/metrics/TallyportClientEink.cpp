#include "pagora/tallyport/TallyportClientEink.h"

#include "RecordSender.h"
#include "pagora/network/SoupClient.h"

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pagora {
namespace tallyport {

namespace {

const std::string kEmitPath = "/command/emitRecord";
const std::string kContentTypeHeader = "Content-Type: application/json; charset=utf-8";

std::string endpointFor(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + kEmitPath;
}

}  // namespace

std::shared_ptr<TallyportClient> TallyportClient::getClient() { return std::make_shared<TallyportClientEink>(); }

TallyportClientEink::TallyportClientEink() : TallyportClientEink(kDaemonPort) {}

TallyportClientEink::TallyportClientEink(std::uint16_t port)
    : TallyportClientEink(port, std::make_shared<network::SoupClient>()) {}

TallyportClientEink::TallyportClientEink(std::uint16_t port, std::shared_ptr<network::HttpClient> httpClient)
    : TallyportClientEink(port, std::move(httpClient), kFlushTime) {}

TallyportClientEink::TallyportClientEink(std::uint16_t port, std::shared_ptr<network::HttpClient> httpClient,
                                         std::chrono::milliseconds flushTime)
    : httpClient_(std::move(httpClient)),
      endpoint_(endpointFor(port)),
      sender_(std::make_unique<RecordSender>(httpClient_, kContentTypeHeader, kQueueCapacity, flushTime)) {}

TallyportClientEink::~TallyportClientEink() = default;

std::string TallyportClientEink::encodeUrlString(const std::string& text) const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

std::string TallyportClientEink::doubleText(double value) {
    if (std::isnan(value)) {
        return "null";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-1e+9999" : "1e+9999";
    }
    char format[16];
    std::snprintf(format, sizeof format, "%%.%ug", 17u);
    char buffer[64];
    const int len = std::snprintf(buffer, sizeof buffer, format, value);
    std::string text(buffer, len > 0 ? static_cast<size_t>(std::min(len, static_cast<int>(sizeof buffer) - 1)) : 0);
    // A locale with a decimal comma must not change the wire text.
    std::replace(text.begin(), text.end(), ',', '.');
    if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string TallyportClientEink::buildQuery(const Payload& payload) const {
    const std::shared_ptr<Json::Value> store = payload.getFields();
    if (!store || !store->isObject()) {
        return "";
    }
    const Json::Value& fields = *store;
    std::vector<std::string> names = fields.getMemberNames();
    if (names.empty()) {
        return "";
    }
    // Byte order, a prefix before its extensions.
    std::sort(names.begin(), names.end());

    // Names are encoded like values so that no name can add or break
    // query parameters; the names in use are plain and go out unchanged.
    std::string query = "schemaName=" + encodeUrlString(payload.getSchemaName()) +
                        "&schemaVersion=" + std::to_string(static_cast<std::uint32_t>(payload.getSchemaVersion()));
    for (const std::string& name : names) {
        const Json::Value& value = fields[name];
        switch (value.type()) {
            case Json::realValue:
                query += "&DOUBLE_" + encodeUrlString(name) + "=" + doubleText(value.asDouble());
                break;
            case Json::intValue: {
                const Json::LargestInt n = value.asLargestInt();
                const bool small = n >= -2147483648LL && n <= 4294967295LL;
                query += (small ? "&INT_" : "&LONG_") + encodeUrlString(name) + "=" + std::to_string(n);
                break;
            }
            case Json::uintValue: {
                const Json::LargestUInt n = value.asLargestUInt();
                query += (n <= 4294967295ULL ? "&INT_" : "&LONG_") + encodeUrlString(name) + "=" + std::to_string(n);
                break;
            }
            case Json::booleanValue:
                query += "&BOOL_" + encodeUrlString(name) + "=" + (value.asBool() ? "true" : "false");
                break;
            case Json::stringValue:
                query += "&STRING_" + encodeUrlString(name) + "=" + encodeUrlString(value.asString());
                break;
            default:  // null: the name is taken, nothing is sent
                break;
        }
    }
    return query;
}

void TallyportClientEink::EmitRecord(std::shared_ptr<const Payload> payload) const {
    if (!payload) {
        return;
    }
    const std::string query = buildQuery(*payload);
    if (query.empty()) {
        return;
    }
    sender_->send(endpoint_ + "?" + query);
}

bool TallyportClientEink::waitUntilSent(std::chrono::milliseconds limit) const { return sender_->waitUntilSent(limit); }

}  // namespace tallyport
}  // namespace pagora
