#include "aaMenuApp/testing/TestHostHooks.h"

#include <fstream>
#include <sstream>

#include "aaMenuApp/HostHooks.h"
#include "utils/Exception.h"

namespace aaMenuApp {
namespace {

bool logEachSDKCall = true;
bool applicationMissing = false;
std::string cachedContextFile;

} // namespace

bool hostLogEachSDKCall()
{
    if (applicationMissing) {
        throw utils::Exception("Glyphora is not created, please create before calling this API");
    }
    return logEachSDKCall;
}

// Reads like the host's cache reader: a file that cannot be opened is a
// null document, text that is not JSON throws from the parser.
utils::json::JsonContainer hostReadContextFromCache()
{
    if (cachedContextFile.empty()) {
        return utils::json::JsonContainer();
    }
    std::ifstream file(cachedContextFile);
    if (!file) {
        return utils::json::JsonContainer();
    }
    std::stringstream text;
    text << file.rdbuf();
    return utils::json::JsonContainer::parseJson(text.str());
}

namespace testing {

void setLogEachSDKCall(bool on)
{
    logEachSDKCall = on;
}

void setApplicationMissing(bool missing)
{
    applicationMissing = missing;
}

void setCachedContextFile(const std::string& path)
{
    cachedContextFile = path;
}

void resetHostHooks()
{
    logEachSDKCall = true;
    applicationMissing = false;
    cachedContextFile.clear();
}

} // namespace testing
} // namespace aaMenuApp
