#include "routecraft/routecraft.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Callers never free the URL, so each thread keeps its latest one here.
thread_local std::string latestUrl;

void AppendEncoded(std::string& out, const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        const unsigned char c = *p;
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
}

const char kClientHeader[] = "X-Zntr-Client";
const char kClientValue[] = "pagora-reader";
const char kAgentHeader[] = "User-Agent";
const char kAgentValue[] = "Routecraft/1.0";

}  // namespace

extern "C" int getUrl(const char* kind, GHashTable* params, char** url) {
    if (url == nullptr) {
        return -1;
    }
    // A C caller cannot catch: nothing may leave this function.
    try {
        latestUrl.clear();
        if (kind == nullptr) {
            *url = &latestUrl[0];
            return -1;
        }
        std::vector<std::pair<const char*, const char*>> pairs;
        if (params != nullptr) {
            GHashTableIter it;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&it, params);
            while (g_hash_table_iter_next(&it, &key, &value)) {
                if (key != nullptr) {
                    pairs.emplace_back(static_cast<const char*>(key), value != nullptr ? static_cast<const char*>(value) : "");
                }
            }
        }
        // Hash order changes with the table's history; key order makes the
        // URL a function of its parameters alone.
        std::sort(pairs.begin(), pairs.end(),
                  [](const auto& a, const auto& b) { return std::string(a.first) < std::string(b.first); });
        latestUrl = "http://127.0.0.1/";
        AppendEncoded(latestUrl, kind);
        latestUrl.push_back('?');
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i > 0) {
                latestUrl.push_back('&');
            }
            AppendEncoded(latestUrl, pairs[i].first);
            latestUrl.push_back('=');
            AppendEncoded(latestUrl, pairs[i].second);
        }
        *url = &latestUrl[0];
        return 0;
    } catch (...) {
        latestUrl.clear();
        *url = &latestUrl[0];
        return -1;
    }
}

extern "C" int getAllZentroHeaders(GHashTable* headers) {
    if (headers == nullptr) {
        return -1;
    }
    // The caller's table has no destroy functions, so static texts are what
    // it may hold without either side freeing them.
    g_hash_table_replace(headers, const_cast<char*>(kClientHeader), const_cast<char*>(kClientValue));
    g_hash_table_replace(headers, const_cast<char*>(kAgentHeader), const_cast<char*>(kAgentValue));
    return 0;
}
