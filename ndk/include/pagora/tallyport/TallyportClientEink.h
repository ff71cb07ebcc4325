#pragma once

#include "pagora/tallyport/TallyportClient.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pagora {
namespace network {
class HttpClient;
}

namespace tallyport {

// Posts records to the local metrics daemon, every field in the query
// string of one POST with an empty body.
class TallyportClientEink : public TallyportClient {
public:
    static constexpr std::uint16_t kDaemonPort = 7668;

    TallyportClientEink();
    // Only tests use another port than the daemon's.
    explicit TallyportClientEink(std::uint16_t port);
    ~TallyportClientEink() override;

    // Sends nothing for an empty payload or one without fields. A failed
    // post is printed on standard error and the record is dropped.
    void EmitRecord(std::shared_ptr<const Payload> payload) const override;

    // Percent-encodes every byte except ASCII letters, digits and "-._~".
    std::string encodeUrlString(const std::string& text) const;

    // The text a double field is sent as.
    static std::string doubleText(double value);

private:
    // The query string for `payload`, or "" when nothing is to be sent.
    std::string buildQuery(const Payload& payload) const;

    std::shared_ptr<network::HttpClient> httpClient_;
    std::string endpoint_;
};

}  // namespace tallyport
}  // namespace pagora
