#include "fetchwell/ClientDataGenerator.h"

#include <cJSON.h>

#include "CatalogExchange.h"
#include "PagoraUtils/Logger.h"
#include "fetchwell/ClientDataHelper.h"

void ClientDataGenerator::GenerateClientData(const std::string& cdeKey, const std::string& cdeType,
                                             std::map<std::string, std::string>& clientData) {
    PagoraUtils::Logger::logInfo("Generating Client details ", "ClientDataGenerator", __LINE__, 2);
    ClientDataHelper().FetchClientData(BuildQueryRequest(cdeKey, cdeType), cdeKey, cdeType, clientData);
}

char* ClientDataGenerator::BuildQueryRequest(const std::string& cdeKey, const std::string& cdeType) {
    cJSON* request = cJSON_CreateObject();
    cJSON_AddStringToObject(request, "type", "QueryRequest");
    cJSON_AddStringToObject(request, "resultType", "full");
    cJSON* filter = cJSON_AddObjectToObject(request, "filter");
    cJSON* all = cJSON_AddArrayToObject(filter, "And");
    cJSON_AddItemToArray(all, CatalogExchange::Equals("cdeKey", cJSON_CreateString(cdeKey.c_str())));
    cJSON_AddItemToArray(all, CatalogExchange::Equals("cdeType", cJSON_CreateString(cdeType.c_str())));
    return CatalogExchange::PrintAndDelete(request);
}
