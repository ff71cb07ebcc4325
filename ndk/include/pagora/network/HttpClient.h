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
    // Ends the post in flight, whichever thread waits in it, and every later
    // post, at once and without a reply. Any thread. A client whose posts
    // end by themselves may leave it as it is: it does nothing.
    virtual void abort() {}
};

}  // namespace network
}  // namespace pagora
