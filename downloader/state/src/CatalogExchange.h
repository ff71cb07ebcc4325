// One HTTP exchange with the local catalog service, and the pieces of its
// request texts. Not thread-safe: an exchange belongs to one thread; other
// threads make their own.
#ifndef FETCHWELL_CATALOGEXCHANGE_H
#define FETCHWELL_CATALOGEXCHANGE_H

#include <curl/curl.h>

#include <cstddef>
#include <string>

struct cJSON;

class CatalogExchange {
public:
    static constexpr long kPort = 9101;
    // A catalog entry is a few kilobytes; a reply beyond this is cut off and
    // the exchange fails.
    static constexpr std::size_t kMaxReplyBytes = 4u * 1024u * 1024u;
    // A loopback service answers at once or not at all: a book's end waits
    // on it, so the wait is kept short.
    static constexpr long kConnectTimeoutSeconds = 2;
    static constexpr long kTimeoutSeconds = 5;

    // Makes the libcurl handle, after libcurl's global set-up (done once per
    // process). valid() is false when the handle could not be made.
    CatalogExchange();
    ~CatalogExchange();
    CatalogExchange(const CatalogExchange&) = delete;
    CatalogExchange& operator=(const CatalogExchange&) = delete;

    bool valid() const { return handle_ != nullptr; }

    // POSTs `body` to http://127.0.0.1:9101 + `path` with the header
    // "AuthToken: " + token. The reply body goes to `reply`, or is read and
    // dropped when `reply` is null. With `failOnHttpError`, an HTTP status of
    // 400 or above is a failure too. Returns libcurl's result
    // (CURLE_FAILED_INIT when !valid()).
    CURLcode Post(const std::string& path, const char* body, const std::string& token, std::string* reply,
                  bool failOnHttpError);

    // {"Equals": {"path": path, "value": value}}; takes `value`.
    static cJSON* Equals(const char* path, cJSON* value);
    // The formatted text of `request`, released by the caller with free();
    // takes and deletes `request`. Throws std::bad_alloc when out of memory.
    static char* PrintAndDelete(cJSON* request);

private:
    CURL* handle_;
};

#endif  // FETCHWELL_CATALOGEXCHANGE_H
