#include "fetchwell/UpdateCCDB.h"

#include <cJSON.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "CatalogExchange.h"
#include "PagoraUtils/Logger.h"
#include "pncdm/Utils.h"

namespace {

const char* const kTag = "UpdateCCDB";
const int kInfoLevel = 2;
const int kErrorLevel = 10;

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

}  // namespace

bool UpdateCCDB::UpdateBookDownloadStatus(const std::string& cdeKey, const std::string& cdeType) {
    std::string uuid;
    try {
        GetUuid(cdeKey, cdeType, uuid);
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Exception occured in getting uuid: ") + e.what(), kTag, __LINE__,
                                      kErrorLevel);
        return false;
    }
    // The dispatch that calls this runs under locks and lets nothing escape.
    try {
        PagoraUtils::Logger::logInfo("Update book details: UUID: " + uuid, kTag, __LINE__, kInfoLevel);
        Text change(BuildChangeRequest(uuid));
        PagoraUtils::Logger::logInfo(std::string("ccdb update bookdownload status query:  ") + change.get(), kTag,
                                     __LINE__, kInfoLevel);
        CatalogExchange exchange;
        const std::string token = exchange.valid() ? pncdm::Utils::GetInstance()->GetSessionToken() : std::string();
        // An error status means the catalog did not take the change.
        const CURLcode result = exchange.Post("/change", change.get(), token, nullptr, true);
        change.reset();
        if (result != CURLE_OK) {
            PagoraUtils::Logger::logError(
                std::string("curl request failed for update downloadstatus") + curl_easy_strerror(result), kTag,
                __LINE__, kErrorLevel);
            return false;
        }
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("curl request failed for update downloadstatus") + e.what(), kTag,
                                      __LINE__, kErrorLevel);
        return false;
    }
    PagoraUtils::Logger::logInfo("Successfully executed update bookdownload query cdekey: " + cdeKey, kTag, __LINE__,
                                 kInfoLevel);
    return true;
}

void UpdateCCDB::GetUuid(const std::string& cdeKey, const std::string& cdeType, std::string& uuid) {
    Text query(BuildUuidQuery(cdeKey, cdeType));
    PagoraUtils::Logger::logInfo(std::string("ccdb get client data query ") + query.get(), kTag, __LINE__, kInfoLevel);
    CatalogExchange exchange;
    // Without a handle there is no uuid, and a change without one must not
    // be sent.
    const std::string token = exchange.valid() ? pncdm::Utils::GetInstance()->GetSessionToken() : std::string();
    std::string reply;
    const CURLcode result = exchange.Post("/query", query.get(), token, &reply, false);
    query.reset();
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("Curl request error in getting response") + curl_easy_strerror(result));
    }
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(reply.data(), reply.size()));
    if (root) {
        Text printed(cJSON_Print(root.get()));
        if (printed) {
            PagoraUtils::Logger::logInfo(std::string("response for getting uuid ") + printed.get(), kTag, __LINE__,
                                         kInfoLevel);
        }
    }
    const cJSON* values = cJSON_GetObjectItemCaseSensitive(root.get(), "values");
    const cJSON* entry = cJSON_IsArray(values) ? values->child : nullptr;
    const cJSON* found = cJSON_GetObjectItemCaseSensitive(entry, "uuid");
    if (!cJSON_IsString(found) || found->valuestring == nullptr || found->valuestring[0] == '\0') {
        throw std::runtime_error("Curl request error: failed to get uuid");
    }
    uuid = found->valuestring;
}

char* UpdateCCDB::BuildUuidQuery(const std::string& cdeKey, const std::string& cdeType) {
    cJSON* request = cJSON_CreateObject();
    cJSON_AddStringToObject(request, "type", "QueryRequest");
    cJSON_AddStringToObject(request, "resultType", "full");
    cJSON* filter = cJSON_AddObjectToObject(request, "filter");
    cJSON* all = cJSON_AddArrayToObject(filter, "And");
    cJSON_AddItemToArray(all, CatalogExchange::Equals("cdeKey", cJSON_CreateString(cdeKey.c_str())));
    cJSON_AddItemToArray(all, CatalogExchange::Equals("isArchived", cJSON_CreateFalse()));
    cJSON_AddItemToArray(all, CatalogExchange::Equals("cdeType", cJSON_CreateString(cdeType.c_str())));
    return CatalogExchange::PrintAndDelete(request);
}

char* UpdateCCDB::BuildChangeRequest(const std::string& uuid) {
    cJSON* request = cJSON_CreateObject();
    cJSON_AddStringToObject(request, "type", "ChangeRequest");
    cJSON* commands = cJSON_AddArrayToObject(request, "commands");
    cJSON* command = cJSON_CreateObject();
    cJSON_AddItemToArray(commands, command);
    cJSON* update = cJSON_AddObjectToObject(command, "update");
    cJSON_AddStringToObject(update, "uuid", uuid.c_str());
    cJSON_AddFalseToObject(update, "isDownloading");
    return CatalogExchange::PrintAndDelete(request);
}
