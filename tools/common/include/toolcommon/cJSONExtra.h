#pragma once

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

// The string member `name` of `object`, or `fallback` when object is null,
// the member is absent or is not a string. The text belongs to the tree.
// Member names are matched case-sensitively.
const char* cJSON_GetStringItem(const cJSON* object, const char* name, const char* fallback);

// The number member `name` of `object` as an int (cJSON's valueint:
// truncated, saturated at the int range), or `fallback` when object is null,
// the member is absent or is not a number.
int cJSON_GetIntItem(const cJSON* object, const char* name, int fallback);

// Parses the JSON file at `path`. Returns a tree the caller frees with
// cJSON_Delete, or null when the file is missing, unreadable, not a regular
// file, larger than 16 MiB or not one well-formed JSON value.
cJSON* cJSON_Parse_File(const char* path);

#ifdef __cplusplus
}
#endif
