#include "Catalog.h"

#include <cJSON.h>

#include <memory>
#include <vector>

namespace catalogd {
namespace {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

Json Parse(const std::string& text) { return Json(cJSON_ParseWithLength(text.data(), text.size())); }

std::string Print(const cJSON* json) {
    char* text = cJSON_PrintUnformatted(json);
    std::string out = text != nullptr ? text : "null";
    cJSON_free(text);
    return out;
}

Reply Error(int status, const char* message) {
    Json body(cJSON_CreateObject());
    cJSON_AddStringToObject(body.get(), "error", message);
    return Reply{status, Print(body.get())};
}

struct Condition {
    const char* path;
    const cJSON* value;
};

bool Matches(const cJSON* entry, const std::vector<Condition>& conditions) {
    for (const Condition& c : conditions) {
        const cJSON* member = cJSON_GetObjectItemCaseSensitive(entry, c.path);
        if (cJSON_IsString(c.value)) {
            if (!cJSON_IsString(member) || std::string(member->valuestring) != c.value->valuestring) {
                return false;
            }
        } else if (!cJSON_IsBool(member) || cJSON_IsTrue(member) != cJSON_IsTrue(c.value)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Catalog::Catalog() : entries_(cJSON_CreateArray()) {}

Catalog::~Catalog() { cJSON_Delete(entries_); }

bool Catalog::Load(const std::string& text, std::string& error) {
    Json parsed = Parse(text);
    if (!cJSON_IsArray(parsed.get())) {
        error = "the entries are not a JSON array";
        return false;
    }
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, parsed.get()) {
        if (!cJSON_IsObject(entry)) {
            error = "an entry is not a JSON object";
            return false;
        }
    }
    cJSON_Delete(entries_);
    entries_ = parsed.release();
    return true;
}

Reply Catalog::Query(const std::string& body) const {
    Json request = Parse(body);
    const cJSON* filter = cJSON_GetObjectItemCaseSensitive(request.get(), "filter");
    const cJSON* all = cJSON_GetObjectItemCaseSensitive(filter, "And");
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(request.get(), "type");
    if (!cJSON_IsString(type) || std::string(type->valuestring) != "QueryRequest" || !cJSON_IsArray(all)) {
        return Error(400, "expected a QueryRequest with an And filter");
    }
    std::vector<Condition> conditions;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, all) {
        const cJSON* equals = cJSON_GetObjectItemCaseSensitive(item, "Equals");
        const cJSON* path = cJSON_GetObjectItemCaseSensitive(equals, "path");
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(equals, "value");
        if (!cJSON_IsString(path) || !(cJSON_IsString(value) || cJSON_IsBool(value))) {
            return Error(400, "each condition is an Equals of a path and a string or boolean value");
        }
        conditions.push_back(Condition{path->valuestring, value});
    }
    Json reply(cJSON_CreateObject());
    cJSON* values = cJSON_AddArrayToObject(reply.get(), "values");
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, entries_) {
        if (Matches(entry, conditions)) {
            cJSON_AddItemToArray(values, cJSON_Duplicate(entry, true));
        }
    }
    return Reply{200, Print(reply.get())};
}

Reply Catalog::Change(const std::string& body) {
    Json request = Parse(body);
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(request.get(), "type");
    const cJSON* commands = cJSON_GetObjectItemCaseSensitive(request.get(), "commands");
    if (!cJSON_IsString(type) || std::string(type->valuestring) != "ChangeRequest" || !cJSON_IsArray(commands)) {
        return Error(400, "expected a ChangeRequest with commands");
    }
    // Checked whole before anything is applied, so a bad command leaves the
    // catalog as it was.
    const cJSON* command = nullptr;
    cJSON_ArrayForEach(command, commands) {
        const cJSON* update = cJSON_GetObjectItemCaseSensitive(command, "update");
        if (!cJSON_IsObject(update) || !cJSON_IsString(cJSON_GetObjectItemCaseSensitive(update, "uuid"))) {
            return Error(400, "each command is an update with a uuid");
        }
    }
    cJSON_ArrayForEach(command, commands) {
        const cJSON* update = cJSON_GetObjectItemCaseSensitive(command, "update");
        const std::string uuid = cJSON_GetObjectItemCaseSensitive(update, "uuid")->valuestring;
        cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, entries_) {
            const cJSON* entryUuid = cJSON_GetObjectItemCaseSensitive(entry, "uuid");
            if (!cJSON_IsString(entryUuid) || uuid != entryUuid->valuestring) {
                continue;
            }
            const cJSON* member = nullptr;
            cJSON_ArrayForEach(member, update) {
                if (member->string == nullptr || std::string(member->string) == "uuid") {
                    continue;
                }
                cJSON* copy = cJSON_Duplicate(member, true);
                if (cJSON_GetObjectItemCaseSensitive(entry, member->string) != nullptr) {
                    cJSON_ReplaceItemInObjectCaseSensitive(entry, member->string, copy);
                } else {
                    cJSON_AddItemToObject(entry, member->string, copy);
                }
            }
        }
    }
    return Reply{200, "{}"};
}

}  // namespace catalogd
