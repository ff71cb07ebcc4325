#include "pncdm/EndPointGenerator.h"

#include <glib.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "PagoraUtils/Logger.h"
#include "devicepath/DevicePath.h"
#include "routecraft/routecraft.h"
#include "tunable/tunable.h"

namespace pncdm {

const std::string EndPointGenerator::X_PN_APPID = "x-pn-appID";
const std::string EndPointGenerator::PROXY_IDENTIFIER = "PagoraAPP:com.tamsel.content";
const std::string EndPointGenerator::X_ZDP_ATTEMPT_COUNT = "X-ZDP-AttemptCount";
const std::string EndPointGenerator::X_ZDP_CORRELATION_ID = "X-ZDP-CorrelationId";
const std::string EndPointGenerator::ACCEPT_LANGUAGE = "Accept-Language";
const std::string EndPointGenerator::ACCEPT_HEADER = "Accept";
const std::string EndPointGenerator::ACCEPT_FORMAT = "application/json";
const std::string EndPointGenerator::X_ZNTR_REQUEST_ID = "X-Zntr-RequestId";
const std::string EndPointGenerator::X_ACCEPT_TYPE = "x-zntr-accept-type";
const std::string EndPointGenerator::X_ACCEPT_RESPONSE = "application/x.zntr.digital.deliverymanifest@1.0";
const std::string EndPointGenerator::X_ZDP_COR_KEY = "X-ZDP-COR";
const std::string EndPointGenerator::X_ZDP_PFM_KEY = "X-ZDP-PFM";
const std::string EndPointGenerator::X_ZDP_REASON = "x-ZDP-Reason";
const std::string EndPointGenerator::SERVER_INSTRUCTION = "ServerInstruction";
const std::string EndPointGenerator::ARCHIVE_INSTRUCTION = "ArchivedItem";
const std::string EndPointGenerator::SIDECAR_DOWNLOAD = "cmd.get.sidecar";
const std::string EndPointGenerator::KEY = "key";
const std::string EndPointGenerator::TYPE = "type";
const std::string EndPointGenerator::GUID = "guid";
const std::string EndPointGenerator::DEVICE = "device_lto";
const char* const EndPointGenerator::DYNCONFIG_COR_KEY = "cor.id";
const char* const EndPointGenerator::DYNCONFIG_PFM_KEY = "marketplace.obfuscated.id";

std::map<std::string, std::string> EndPointGenerator::all_headers;
std::mutex EndPointGenerator::all_headers_mutex;

namespace {

const char* const kTag = "EndPointGenerator";
const int kInfoLevel = 2;
const int kErrorLevel = 10;

struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_destroy(table); }
};
using Table = std::unique_ptr<GHashTable, TableDeleter>;

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

// Adds the configuration value of `key` as header `name`; false when unset.
bool AddDynamicValue(std::map<std::string, std::string>& headers, const char* key, const std::string& name) {
    char* raw = nullptr;
    getDynamicConfigValue(key, &raw);
    std::unique_ptr<char, FreeDeleter> value(raw);
    if (!value) {
        return false;
    }
    headers.emplace(name, value.get());
    return true;
}

}  // namespace

std::int32_t EndPointGenerator::StampOf(std::int64_t seconds, std::int64_t microseconds) {
    // The back ends take the stamp as a 32-bit count that wraps; unsigned
    // arithmetic wraps without overflow, and the conversion below reads the
    // 32 bits as two's complement without relying on the compiler for it.
    const std::uint32_t wrapped = static_cast<std::uint32_t>(seconds) * 1000u + static_cast<std::uint32_t>(microseconds / 1000);
    if (wrapped <= 0x7FFFFFFFu) {
        return static_cast<std::int32_t>(wrapped);
    }
    return static_cast<std::int32_t>(static_cast<std::int64_t>(wrapped) - (std::int64_t{1} << 32));
}

std::string EndPointGenerator::MillisecondStamp() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return std::to_string(StampOf(now.tv_sec, now.tv_usec));
}

void EndPointGenerator::GenerateZdpEndpoint(std::map<std::string, std::string>& headers, const std::string& cdeKey,
                                            bool archived) {
    try {
        headers.emplace(X_PN_APPID, PROXY_IDENTIFIER);
        headers.emplace(X_ZDP_ATTEMPT_COUNT, "1");
        headers.emplace(ACCEPT_LANGUAGE, "en-US");
        headers.emplace(X_ZNTR_REQUEST_ID, MillisecondStamp());
        headers.emplace(ACCEPT_HEADER, ACCEPT_FORMAT);
        if (!AddDynamicValue(headers, DYNCONFIG_COR_KEY, X_ZDP_COR_KEY)) {
            PagoraUtils::Logger::logError("Failed to get COR dynamic value", kTag, __LINE__, kErrorLevel);
        }
        if (!AddDynamicValue(headers, DYNCONFIG_PFM_KEY, X_ZDP_PFM_KEY)) {
            PagoraUtils::Logger::logError("Failed to get PFM dynamic value", kTag, __LINE__, kErrorLevel);
        }
        headers.emplace(X_ZDP_REASON, archived ? ARCHIVE_INSTRUCTION : SERVER_INSTRUCTION);
        const std::string correlationId = GenerateCorrelationId(cdeKey);
        if (!correlationId.empty()) {
            headers.emplace(X_ZDP_CORRELATION_ID, correlationId);
        }
        PagoraUtils::Logger::logInfo("Successfully generated ZDP Endpoint", kTag, __LINE__, kInfoLevel);
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Failed to generated ZDP Endpoint ") + e.what(), kTag, __LINE__,
                                      kErrorLevel);
        throw std::string(e.what());
    }
}

void EndPointGenerator::GenerateCdeEndpoint(std::map<std::string, std::string>& headers, const std::string& cdeKey) {
    headers.emplace(X_PN_APPID, PROXY_IDENTIFIER);
    const std::string correlationId = GenerateCorrelationId(cdeKey);
    if (!correlationId.empty()) {
        headers.emplace(X_ZDP_CORRELATION_ID, correlationId);
    } else {
        PagoraUtils::Logger::logError("Failed to log generate CorID", kTag, __LINE__, kErrorLevel);
    }
    PagoraUtils::Logger::logInfo("Successfully generated CDE Endpoint", kTag, __LINE__, kInfoLevel);
}

std::string EndPointGenerator::GenerateCorrelationId(const std::string& cdeKey) {
    std::ifstream usid(devicepath::path("/proc/usid"), std::ios::binary);
    if (!usid) {
        PagoraUtils::Logger::logInfo("Failed to get DSN value", kTag, __LINE__, kInfoLevel);
        return std::string();
    }
    std::string line;
    std::getline(usid, line);
    // getline drops the newline it stopped at; the hash covers it.
    if (!usid.eof() && !usid.fail()) {
        line.push_back('\n');
    }
    usid.close();
    if (line.empty()) {
        return std::string();
    }
    std::uint32_t hash = 0;
    for (unsigned char byte : line) {
        hash = hash * 31u + byte;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(hash));
    std::string id = "APP:Reader:" + std::string(hex) + ":" + cdeKey + ":" + MillisecondStamp();
    PagoraUtils::Logger::logInfo("Succesfully generated Correlation ID", kTag, __LINE__, kInfoLevel);
    return id;
}

void EndPointGenerator::GenerateUrl(const std::string& cdeKey, const std::string& cdeType, const std::string& guid,
                                    std::string& url) {
    try {
        Table table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        g_hash_table_insert(table.get(), g_strdup(KEY.c_str()), g_strdup(cdeKey.c_str()));
        g_hash_table_insert(table.get(), g_strdup(TYPE.c_str()), g_strdup(cdeType.c_str()));
        g_hash_table_insert(table.get(), g_strdup(GUID.c_str()), g_strdup(guid.c_str()));
        g_hash_table_insert(table.get(), g_strdup(DEVICE.c_str()), g_strdup(MillisecondStamp().c_str()));
        char* text = nullptr;
        getUrl(SIDECAR_DOWNLOAD.c_str(), table.get(), &text);
        if (text == nullptr) {
            throw std::runtime_error("the URL builder gave no URL");
        }
        url = text;
        table.reset();
        PagoraUtils::Logger::logInfo("Successfully generated URL", kTag, __LINE__, kInfoLevel);
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Failed in Generating URL ") + e.what(), kTag, __LINE__, kErrorLevel);
        throw std::string(e.what());
    }
}

void EndPointGenerator::GetAllHeaders(std::map<std::string, std::string>& headers) {
    try {
        Table table(g_hash_table_new(g_str_hash, g_str_equal));
        getAllZentroHeaders(table.get());
        PagoraUtils::Logger::logInfo("Successfull in fecthing AllZentro Headers", kTag, __LINE__, kInfoLevel);
        std::lock_guard<std::mutex> lock(all_headers_mutex);
        // Emptied however the copy ends, so the next call starts clean.
        struct Clear {
            ~Clear() { all_headers.clear(); }
        } clear;
        GHashTableIter it;
        gpointer name = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&it, table.get());
        while (g_hash_table_iter_next(&it, &name, &value)) {
            if (name != nullptr && value != nullptr) {
                all_headers.emplace(static_cast<const char*>(name), static_cast<const char*>(value));
            }
        }
        headers = all_headers;
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Failed in Fetching headers") + e.what(), kTag, __LINE__, kErrorLevel);
        throw std::string(e.what());
    }
}

}  // namespace pncdm
