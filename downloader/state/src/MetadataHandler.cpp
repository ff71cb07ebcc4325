#include "cdm/MetadataHandler.h"

#include <cJSON.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "PagoraUtils/Logger.h"
#include "cdm/ContentStateManager.h"
#include "fetchwell/HeaderLookup.h"
#include "pncdm/ContentReplacer.h"
#include "SmallFile.h"

namespace cdm {

namespace {
const char* const kTag = "UpdateMetadata";
constexpr int kInfo = 2;
constexpr int kError = 10;

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

struct TextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};

// "ETag": "x" gives x; absent, true or any other type gives nothing.
std::string MemberText(const cJSON* object, const char* name) {
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(member) && member->valuestring != nullptr ? member->valuestring : "";
}

// The asset key of one stored entry, the name of its object's first member;
// null for an element of another shape.
const char* EntryKey(const cJSON* element) {
    return cJSON_IsObject(element) && element->child != nullptr ? element->child->string : nullptr;
}

cJSON* AddText(cJSON* object, const char* name, const std::string& value) {
    if (cJSON_AddStringToObject(object, name, value.c_str()) == nullptr) {
        throw std::bad_alloc();
    }
    return object;
}
}  // namespace

std::map<std::string, AssetMetadata> MetadataHandler::ReadMetadata(const std::string& basePath,
                                                                   const std::string& title,
                                                                   const std::string& cdeKey,
                                                                   const std::string& cdeType) {
    std::map<std::string, AssetMetadata> entries;
    const std::string path = basePath + "/" + title + "_" + cdeKey + (cdeType == "EBSP" ? "_sample" : "") + ".sdr/" +
                             kFileName;
    PagoraUtils::Logger::logInfo("reading metadata file from: " + path, kTag, __LINE__, kInfo);
    std::string text;
    if (!ReadSmallFile(path, true, text)) {
        PagoraUtils::Logger::logInfo("File does not exists for new book download exiting without reading " + path,
                                     kTag, __LINE__, kInfo);
        return entries;
    }
    if (text.empty()) {
        PagoraUtils::Logger::logError("Empty metadata file", kTag, __LINE__, kError);
        return entries;
    }
    try {
        Json json(cJSON_ParseWithLength(text.data(), text.size()));
        if (!json) {
            PagoraUtils::Logger::logError("metadata file is not JSON: " + path, kTag, __LINE__, kError);
            return entries;
        }
        std::unique_ptr<char, TextDeleter> printed(cJSON_Print(json.get()));
        PagoraUtils::Logger::logInfo(std::string("metadata is from file") + (printed ? printed.get() : ""), kTag,
                                     __LINE__, kInfo);
        if (!cJSON_IsArray(json.get())) {
            return entries;
        }
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, json.get()) {
            if (EntryKey(element) == nullptr) {
                continue;
            }
            const cJSON* first = element->child;
            const std::string key = first->string;
            entries.emplace(key, AssetMetadata(key, MemberText(first, "ETag"), MemberText(first, "Last-Modified")));
        }
    } catch (const std::exception& e) {
        PagoraUtils::Logger::logError(std::string("Failed to read metadata file Error: ") + e.what(), kTag,
                                      __LINE__, kError);
        entries.clear();
    }
    return entries;
}

void MetadataHandler::WriteMetadata(ContentStateManager* manager) {
    try {
        if (manager == nullptr) {
            return;
        }
        const std::string folder = manager->GetContentState()->GetFinalBookPath();
        // Without a placed book there is no folder of its own to write into;
        // the bare name would land at the root of the file system.
        if (folder.empty()) {
            PagoraUtils::Logger::logInfo("no final book path, metadata not written", kTag, __LINE__, kInfo);
            return;
        }
        const std::string path = folder + "/" + kFileName;
        const std::set<std::string> placed = manager->GetPlacedFiles()->Assets();
        std::string temp;
        try {
            // The validators of the content this download put in place, in
            // the manager's order. An asset answered "not modified", or whose
            // new content could not be placed, keeps the entry of the file
            // that is still there.
            // What an ERROR's or a cancel's clean-up took away again is not
            // in place either.
            pncdm::ContentReplacer replacer(manager->GetCdeKey(), manager->GetCdeType(), manager->GetBasePath());
            std::vector<std::pair<std::string, Json>> fresh;
            for (const auto& entry : manager->GetCompletedResponsesWithKeys()) {
                const auto request = entry.first->GetFileTransferRequest();
                if (placed.count(entry.second) == 0 || !request ||
                    !replacer.IsAssetInPlace(request->GetClientData(), 0)) {
                    continue;
                }
                const auto status = entry.first->GetFileTransferStatus();
                const auto headers = status ? status->GetFileTransferResponseHeaders()
                                            : std::map<std::string, std::string>();
                Json value(cJSON_CreateObject());
                if (!value) {
                    throw std::bad_alloc();
                }
                if (const auto eTag = fetchwell::FindHeader(headers, "ETag")) {
                    AddText(value.get(), "ETag", *eTag);
                }
                if (const auto lastModified = fetchwell::FindHeader(headers, "Last-Modified")) {
                    AddText(value.get(), "Last-Modified", *lastModified);
                }
                const long long millis = static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() /
                    1000000);
                char digits[32];
                std::snprintf(digits, sizeof digits, "%lld", millis);
                AddText(value.get(), "Last-Downloaded", digits);
                fresh.emplace_back(entry.second, std::move(value));
            }
            if (fresh.empty()) {
                PagoraUtils::Logger::logInfo("nothing new placed, metadata left as it is " + path, kTag, __LINE__,
                                             kInfo);
                return;
            }
            PagoraUtils::Logger::logInfo("adding metadata into file " + path, kTag, __LINE__, kInfo);
            Json array(cJSON_CreateArray());
            if (!array) {
                throw std::bad_alloc();
            }
            const auto add = [&array](cJSON* element) {
                if (!cJSON_AddItemToArray(array.get(), element)) {
                    cJSON_Delete(element);
                    throw std::bad_alloc();
                }
            };
            const auto wrap = [](const std::string& key, Json value) {
                Json wrapper(cJSON_CreateObject());
                if (!wrapper || !cJSON_AddItemToObject(wrapper.get(), key.c_str(), value.get())) {
                    throw std::bad_alloc();
                }
                value.release();
                return wrapper.release();
            };
            // The entries of the other assets stay as they are, in their
            // places; a renewed entry takes the place of its key's first.
            std::string old;
            if (ReadSmallFile(path, true, old)) {
                Json stored(cJSON_ParseWithLength(old.data(), old.size()));
                if (cJSON_IsArray(stored.get())) {
                    while (cJSON* element = cJSON_DetachItemFromArray(stored.get(), 0)) {
                        const char* key = EntryKey(element);
                        const auto renewed =
                            key == nullptr ? fresh.end()
                                           : std::find_if(fresh.begin(), fresh.end(),
                                                          [key](const auto& f) { return f.first == key; });
                        if (renewed == fresh.end()) {
                            add(element);
                            continue;
                        }
                        cJSON_Delete(element);
                        if (renewed->second) {
                            add(wrap(renewed->first, std::move(renewed->second)));
                        }
                    }
                }
            }
            for (auto& entry : fresh) {
                if (entry.second) {
                    add(wrap(entry.first, std::move(entry.second)));
                }
            }
            std::unique_ptr<char, TextDeleter> text(cJSON_Print(array.get()));
            if (!text) {
                throw std::bad_alloc();
            }
            // Written beside the target and renamed into place: a crash
            // midway leaves the earlier file or the whole new one, never a
            // part that would lose every entry.
            std::string pattern = path + ".XXXXXX";
            const int fd = mkstemp(&pattern[0]);
            if (fd < 0) {
                return;  // the folder is missing or not writable
            }
            temp = pattern;
            const std::string content = std::string(text.get()) + "\n";
            std::size_t done = 0;
            while (done < content.size()) {
                const ssize_t n = write(fd, content.data() + done, content.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            fchmod(fd, 0644);
            const bool written = done == content.size() && fsync(fd) == 0;
            close(fd);
            if (!written) {
                throw std::runtime_error("short write to " + temp);
            }
            if (rename(temp.c_str(), path.c_str()) != 0) {
                throw std::runtime_error("cannot rename into " + path);
            }
            temp.clear();
        } catch (const std::exception& e) {
            PagoraUtils::Logger::logError(std::string("Failed to write metadata into file Error: ") + e.what(), kTag,
                                          __LINE__, kError);
        }
        if (!temp.empty()) {
            unlink(temp.c_str());
        }
    } catch (...) {
        PagoraUtils::Logger::logError("Failed to write metadata into file Error: unknown", kTag, __LINE__, kError);
    }
}

}  // namespace cdm
