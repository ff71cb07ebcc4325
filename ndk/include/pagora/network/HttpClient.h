#pragma once

#include <string>

namespace pagora {
namespace network {

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends `body` to `url` with `header` as an extra request header.
    // Returns the reply's HTTP status, or the transport's error code when
    // no reply was obtained.
    virtual long post(std::string url, std::string header, const char* body) = 0;
};

}  // namespace network
}  // namespace pagora
