// The catalog's reply to a client-data query from fuzzed input, through
// ClientDataHelper::ParseResponse. The map handed in already holds a key of
// the client data: it keeps its value whatever the reply says, a refused
// reply leaves the map as it was, and an accepted one adds only the keys
// the helper names.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "PagoraUtils/Logger.h"
#include "fetchwell/ClientDataHelper.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PagoraUtils::Logger::setFilePath("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::set<std::string> kKeys = {"title",  "language",          "collationTitle", "credit",
                                                "thumbnailLocation", "publicationDate", "isArchived"};
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::map<std::string, std::string> before = {{"language", "kept"}, {"cdeKey", "B00FUZZ"}};
    std::map<std::string, std::string> clientData = before;
    if (!ClientDataHelper().ParseResponse(reply, clientData)) {
        FUZZ_CHECK(clientData == before, "a refused reply changes nothing");
        return 0;
    }
    FUZZ_CHECK(clientData.at("language") == "kept" && clientData.at("cdeKey") == "B00FUZZ",
               "keys already there keep their values");
    for (const auto& entry : clientData) {
        FUZZ_CHECK(before.count(entry.first) != 0 || kKeys.count(entry.first) != 0, "only the named keys are added");
    }
    const auto title = clientData.find("title");
    if (title != clientData.end()) {
        FUZZ_CHECK(title->second.size() <= ClientDataHelper::kMaxTitleBytes, "the title is cut");
        FUZZ_CHECK(title->second.find_first_of("<>:\"/\\|?*") == std::string::npos, "the title is sanitised");
    }
    return 0;
}
