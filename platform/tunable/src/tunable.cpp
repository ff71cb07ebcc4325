#include "tunable/tunable.h"

#include <cJSON.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "devicepath/DevicePath.h"

namespace {

// The configuration is a handful of short values; a file far beyond that is
// not a configuration and is not read into memory.
constexpr std::streamoff kMaxConfigBytes = 1024 * 1024;

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

bool ReadConfig(std::string& text) {
    std::ifstream in(devicepath::path("/var/local/dynconfig.json"), std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxConfigBytes) {
        return false;
    }
    in.seekg(0, std::ios::beg);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

extern "C" int getDynamicConfigValue(const char* key, char** value) {
    if (value == nullptr) {
        return -1;
    }
    *value = nullptr;
    if (key == nullptr) {
        return -1;
    }
    // A C caller cannot catch: nothing may leave this function.
    try {
        std::string text;
        if (!ReadConfig(text)) {
            return -1;
        }
        std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(text.data(), text.size()));
        if (!cJSON_IsObject(root.get())) {
            return -1;
        }
        const cJSON* member = cJSON_GetObjectItemCaseSensitive(root.get(), key);
        if (!cJSON_IsString(member) || member->valuestring == nullptr) {
            return -1;
        }
        *value = strdup(member->valuestring);
        return *value != nullptr ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
