// Dynamic configuration: string values that the device's configuration
// service keeps for other programs. Thread-safe: every call reads the
// current configuration afresh and shares nothing with other calls.
#ifndef TUNABLE_TUNABLE_H
#define TUNABLE_TUNABLE_H

#ifdef __cplusplus
extern "C" {
#endif

// Looks `key` up in the flat JSON object of "/var/local/dynconfig.json".
// Always stores into *value (when `value` is not null): a malloc'ed copy of
// the member's text, which the caller releases with free(), or null when the
// file is missing or unreadable, is not a JSON object, lacks the key, holds
// something other than a string there, or `key` is null.
// Returns 0 when a text was stored, -1 otherwise.
int getDynamicConfigValue(const char* key, char** value);

#ifdef __cplusplus
}
#endif

#endif  // TUNABLE_TUNABLE_H
