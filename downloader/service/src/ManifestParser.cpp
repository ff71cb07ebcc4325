#include "fetchwell/ManifestParser.h"

#include <cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "PagoraUtils/Logger.h"
#include "pncdm/AssetRequirementEnum.h"
#include "pncdm/AssetTypeEnum.h"

namespace {

const char* const kTag = "ManifestParser";
const int kInfoLevel = 2;
const int kErrorLevel = 10;

// The exception carries a pointer, so its texts must be static.
const char* const kFileDoesNotExist = "File does not exists";
const char* const kFileTooLarge = "Manifest file too large";
const char* const kEmptyFile = "Empty manifest file";
const char* const kMissingField = "Missing required field for manifest";

[[noreturn]] void Fail(const char* logLine, const char* message, int line) {
    PagoraUtils::Logger::logError(logLine, kTag, line, kErrorLevel);
    throw cdm::ManifestParserException(message);
}

enum class ReadResult { kRead, kCannotOpen, kTooLarge };

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The path comes from a bus peer. A link, a folder, a FIFO or a device is
// answered as a file that cannot be opened: looking first keeps the open
// itself from blocking on a FIFO or waking a device, and O_NOFOLLOW with
// the second look closes the gap should the path change in between.
ReadResult ReadManifestFile(const std::string& path, std::string& text) {
    struct stat seen;
    if (lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) {
        return ReadResult::kCannotOpen;
    }
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return ReadResult::kCannotOpen;
    }
    struct stat opened;
    if (fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return ReadResult::kCannotOpen;
    }
    if (static_cast<std::uintmax_t>(opened.st_size) > ManifestParser::kMaxManifestBytes) {
        return ReadResult::kTooLarge;
    }
    text.clear();
    text.reserve(static_cast<std::size_t>(opened.st_size));
    // The file may still grow while it is read: the limit holds for what is
    // read, not only for the size seen above.
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadResult::kCannotOpen;
        }
        if (got == 0) {
            return ReadResult::kRead;
        }
        if (text.size() + static_cast<std::size_t>(got) > ManifestParser::kMaxManifestBytes) {
            return ReadResult::kTooLarge;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// A member of an object, its key matched regardless of case (the first
// match counts); null when absent or when `object` is not an object.
const cJSON* Member(const cJSON* object, const char* key) {
    if (!cJSON_IsObject(object)) {
        return nullptr;
    }
    return cJSON_GetObjectItem(object, key);
}

// Absent or true gives the empty text; any value other than a string or
// true is a malformed manifest, reported apart from the parser's own errors.
std::string ReadText(const cJSON* object, const char* key) {
    const cJSON* item = Member(object, key);
    if (item == nullptr || cJSON_IsTrue(item)) {
        return std::string();
    }
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        return std::string(item->valuestring);
    }
    throw std::logic_error(std::string("manifest field \"") + key + "\" does not hold a text");
}

// A number truncated toward zero within the signed 32-bit range; true 1;
// any other value 0; absent -1.
std::int64_t ReadInteger(const cJSON* object, const char* key) {
    const cJSON* item = Member(object, key);
    if (item == nullptr) {
        return -1;
    }
    if (cJSON_IsTrue(item)) {
        return 1;
    }
    if (!cJSON_IsNumber(item) || std::isnan(item->valuedouble)) {
        return 0;
    }
    const double value = item->valuedouble;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::shared_ptr<cdm::Manifest> ManifestParser::Parse(const std::string& path) {
    std::string text;
    switch (ReadManifestFile(path, text)) {
        case ReadResult::kCannotOpen:
            Fail(kFileDoesNotExist, kFileDoesNotExist, __LINE__);
        case ReadResult::kTooLarge:
            Fail(kFileTooLarge, kFileTooLarge, __LINE__);
        case ReadResult::kRead:
            break;
    }
    if (text.empty()) {
        Fail(kEmptyFile, kEmptyFile, __LINE__);
    }

    // Owned here, so every way out (the logic error of a text field too)
    // releases the document.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(text.data(), text.size()));
    const cJSON* content = Member(root.get(), "content");
    const std::string responseContext = ReadText(root.get(), "responseContext");
    const cJSON* resources = Member(root.get(), "resources");
    if (content == nullptr || resources == nullptr) {
        Fail("Missing required field", kMissingField, __LINE__);
    }

    std::shared_ptr<cdm::ManifestContent> contentRecord = ParseContent(content);
    std::vector<std::shared_ptr<pncdm::Asset>> assets = ParseResources(resources);

    PagoraUtils::Logger::logInfo("Manifest parsing succeeded", kTag, __LINE__, kInfoLevel);
    root.reset();
    return std::make_shared<cdm::Manifest>(contentRecord, assets, responseContext);
}

std::shared_ptr<cdm::ManifestContent> ManifestParser::ParseContent(const cJSON* content) {
    std::string id = ReadText(content, "id");
    std::string type = ReadText(content, "type");
    std::string revision = ReadText(content, "revision");
    std::string sampling = ReadText(content, "sampling");
    return std::make_shared<cdm::ManifestContent>(id, type, revision, sampling);
}

std::vector<std::shared_ptr<pncdm::Asset>> ManifestParser::ParseResources(const cJSON* resources) {
    std::vector<std::shared_ptr<pncdm::Asset>> assets;
    if (!cJSON_IsArray(resources) && !cJSON_IsObject(resources)) {
        return assets;
    }
    // Walking the children in turn rather than by index keeps a long list
    // linear; the order is the same.
    for (const cJSON* child = resources->child; child != nullptr; child = child->next) {
        assets.push_back(ParseAsset(child));
    }
    return assets;
}

std::shared_ptr<pncdm::Asset> ManifestParser::ParseAsset(const cJSON* asset) {
    std::string deliveryType = ReadText(asset, "deliveryType");
    std::string id = ReadText(asset, "id");
    std::string requirementName = ReadText(asset, "requirement");
    std::string responseContext = ReadText(asset, "responseContext");
    std::string typeName = ReadText(asset, "type");
    std::int64_t size = ReadInteger(asset, "size");

    const cJSON* endpoint = Member(asset, "endpoint");
    std::string endpointType = ReadText(endpoint, "type");
    std::string url = ReadText(endpoint, "url");

    // Absent, or not an object, leaves both at their defaults.
    const cJSON* optimalEndpoint = Member(asset, "optimalEndpoint");
    std::int64_t expiresAfter = ReadInteger(optimalEndpoint, "expiresAfter");
    std::string directUrl = ReadText(optimalEndpoint, "directUrl");

    pncdm::AssetRequirementEnum requirement = pncdm::AssetRequirementEnum::Optional;
    const auto& requirements = pncdm::AssetRequirementByName();
    auto foundRequirement = requirements.find(requirementName);
    if (foundRequirement != requirements.end()) {
        requirement = foundRequirement->second;
    }
    pncdm::AssetTypeEnum type = pncdm::AssetTypeEnum::UNKNOWN_ASSET;
    const auto& types = pncdm::AssetTypeByName();
    auto foundType = types.find(typeName);
    if (foundType != types.end()) {
        type = foundType->second;
    }

    return std::make_shared<pncdm::Asset>(deliveryType, endpointType, url, id, requirement, responseContext, directUrl,
                                          size, expiresAfter, type);
}
