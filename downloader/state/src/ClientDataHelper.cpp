#include "fetchwell/ClientDataHelper.h"

#include <cJSON.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "CatalogExchange.h"
#include "PagoraUtils/Logger.h"
#include "pncdm/Utils.h"

namespace {

const char* const kTag = "ClientDataHelper";

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// The reply comes from another process: every member is looked at for its
// form before use, and one of another form is left out.
const char* StringMember(const cJSON* object, const char* key) {
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(member) ? member->valuestring : nullptr;
}

const cJSON* FirstElement(const cJSON* object, const char* key) {
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsArray(array) ? array->child : nullptr;
}

void AddPrinted(std::map<std::string, std::string>& clientData, const char* key, const cJSON* entry, const char* member) {
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(entry, member);
    if (value == nullptr) {
        return;
    }
    std::unique_ptr<char, FreeDeleter> text(cJSON_Print(value));
    if (text) {
        clientData.emplace(key, text.get());
    }
}

}  // namespace

void ClientDataHelper::FetchClientData(char* query, const std::string& /*cdeKey*/, const std::string& /*cdeType*/,
                                       std::map<std::string, std::string>& clientData) {
    std::unique_ptr<char, FreeDeleter> owned(query);
    CatalogExchange exchange;
    if (!exchange.valid()) {
        return;
    }
    const std::string token = pncdm::Utils::GetInstance()->GetSessionToken();
    std::string reply;
    const CURLcode result = exchange.Post("/query", owned.get(), token, &reply, false);
    owned.reset();
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("Curl request error in getting response") + curl_easy_strerror(result));
    }
    PagoraUtils::Logger::logInfo("Parsing the response from DB ", kTag, __LINE__, 2);
    if (!ParseResponse(reply, clientData)) {
        PagoraUtils::Logger::logError("CCDB entry could'nt be found", kTag, __LINE__, 10);
        return;
    }
    PagoraUtils::Logger::logInfo("Parsed the response from DB ", kTag, __LINE__, 2);
}

bool ClientDataHelper::ParseResponse(const std::string& reply, std::map<std::string, std::string>& clientData) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(reply.data(), reply.size()));
    const cJSON* entry = FirstElement(root.get(), "values");
    if (entry == nullptr) {
        return false;
    }
    const cJSON* titles = FirstElement(entry, "titles");
    if (cJSON_IsObject(titles) && titles->child != nullptr) {
        if (const char* display = StringMember(titles, "display")) {
            std::string title = display;
            if (title.size() > kMaxTitleBytes) {
                title.resize(kMaxTitleBytes);
            }
            pncdm::Utils::GetInstance()->SanitizeFileName(title);
            clientData.emplace("title", title);
        }
        if (const char* language = StringMember(titles, "language")) {
            clientData.emplace("language", language);
        }
        if (const char* collation = StringMember(titles, "collation")) {
            clientData.emplace("collationTitle", collation);
        }
    }
    const cJSON* credits = FirstElement(entry, "credits");
    if (const char* credit = StringMember(cJSON_GetObjectItemCaseSensitive(credits, "name"), "display")) {
        clientData.emplace("credit", credit);
    }
    if (const char* thumbnail = StringMember(entry, "thumbnail")) {
        clientData.emplace("thumbnailLocation", thumbnail);
    }
    AddPrinted(clientData, "publicationDate", entry, "publicationDate");
    AddPrinted(clientData, "isArchived", entry, "isArchived");
    return true;
}
