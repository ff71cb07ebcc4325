#include "CatalogExchange.h"

#include <cJSON.h>

#include <mutex>
#include <new>

namespace {

struct Sink {
    std::string* text;  // null: dropped
    std::size_t received = 0;
};

size_t Receive(char* data, size_t size, size_t count, void* userdata) {
    Sink* sink = static_cast<Sink*>(userdata);
    const std::size_t bytes = size * count;
    if (bytes > CatalogExchange::kMaxReplyBytes - sink->received) {
        return 0;  // libcurl ends the exchange with a write error
    }
    sink->received += bytes;
    if (sink->text != nullptr) {
        sink->text->append(data, bytes);
    }
    return bytes;
}

}  // namespace

CatalogExchange::CatalogExchange() : handle_(nullptr) {
    // Not thread-safe itself, and state threads and worker threads may make
    // their first exchange at the same moment.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
}

CatalogExchange::~CatalogExchange() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
    }
}

CURLcode CatalogExchange::Post(const std::string& path, const char* body, const std::string& token, std::string* reply,
                               bool failOnHttpError) {
    if (handle_ == nullptr) {
        return CURLE_FAILED_INIT;
    }
    if (body == nullptr) {
        // Without a body libcurl would post whatever a read callback gives.
        return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    curl_slist* headers = curl_slist_append(nullptr, ("AuthToken: " + token).c_str());
    if (headers == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(kPort) + path;
    Sink sink{reply};
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &sink);
    // Updates run under a book's lock, on the thread that delivers the
    // book's reports: a catalog that never answers must not hold the book
    // for long. Time-outs by
    // signal would fire in whichever thread the process happens to run.
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_FAILONERROR, failOnHttpError ? 1L : 0L);
    const CURLcode result = curl_easy_perform(handle_);
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return result;
}

cJSON* CatalogExchange::Equals(const char* path, cJSON* value) {
    cJSON* condition = cJSON_CreateObject();
    cJSON* equals = cJSON_CreateObject();
    cJSON_AddItemToObject(condition, "Equals", equals);
    cJSON_AddStringToObject(equals, "path", path);
    cJSON_AddItemToObject(equals, "value", value);
    return condition;
}

char* CatalogExchange::PrintAndDelete(cJSON* request) {
    char* text = request != nullptr ? cJSON_Print(request) : nullptr;
    cJSON_Delete(request);
    if (text == nullptr) {
        throw std::bad_alloc();
    }
    return text;
}
