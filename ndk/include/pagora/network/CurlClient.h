#pragma once

#include "pagora/network/HttpClient.h"

namespace pagora {
namespace network {

// HttpClient on libcurl: one easy handle, and so one connection, per post.
// Each instance holds a reference on libcurl's global state.
class CurlClient : public HttpClient {
public:
    CurlClient();
    ~CurlClient() override;

    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    // A chunked POST with no time-out. Returns the HTTP status, libcurl's
    // error code when the transfer failed, or 2 when no handle could be
    // created.
    long post(std::string url, std::string header, const char* body) override;
};

}  // namespace network
}  // namespace pagora
