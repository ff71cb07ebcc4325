#include "pagora/network/CurlClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pagora {
namespace network {

namespace {

struct BodyCursor {
    const char* data;
    size_t left;
};

size_t readBody(char* buffer, size_t size, size_t count, void* userdata) {
    auto* cursor = static_cast<BodyCursor*>(userdata);
    const size_t n = std::min(size * count, cursor->left);
    if (n == 0) {
        return 0;  // ends the chunked body
    }
    std::memcpy(buffer, cursor->data, n);
    cursor->data += n;
    cursor->left -= n;
    return n;
}

// The daemon is local and answers at once; one that hangs must not hold the
// caller (a settings change waits for its record) for good.
constexpr long kTimeoutMs = 2000;

void report(CURLcode code) {
    if (code != CURLE_OK) {
        std::fprintf(stderr, "Curl action failed: %s\n", curl_easy_strerror(code));
    }
}

}  // namespace

CurlClient::CurlClient() { curl_global_init(CURL_GLOBAL_ALL); }

CurlClient::~CurlClient() { curl_global_cleanup(); }

long CurlClient::post(std::string url, std::string header, const char* body) {
    BodyCursor cursor{body != nullptr ? body : "", body != nullptr ? std::strlen(body) : 0};

    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return CURLE_FAILED_INIT;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
    if (headers != nullptr) {
        curl_slist* extended = curl_slist_append(headers, header.c_str());
        if (extended != nullptr) {
            headers = extended;
        }
    }

    report(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()));
    report(curl_easy_setopt(curl, CURLOPT_POST, 1L));
    report(curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody));
    report(curl_easy_setopt(curl, CURLOPT_READDATA, &cursor));
    report(curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L));
    report(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers));
    report(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs));
    report(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));

    long result;
    const CURLcode performed = curl_easy_perform(curl);
    if (performed == CURLE_OK) {
        long status = 0;
        report(curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status));
        result = status;
    } else {
        result = performed;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace network
}  // namespace pagora
