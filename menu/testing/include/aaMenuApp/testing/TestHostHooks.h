#pragma once

#include <string>

// Controls of the host hooks (aaMenuApp/HostHooks.h) as glyphora_testing
// defines them for test programs. Every test starts from the defaults: call
// logging on, an application object present, no cached book-open file.
// Not thread-safe: set them while nothing of the menu runs.
namespace aaMenuApp {
namespace testing {

// What hostLogEachSDKCall answers.
void setLogEachSDKCall(bool on);
// When true, hostLogEachSDKCall throws as the host does before its
// application object exists.
void setApplicationMissing(bool missing);
// The file hostReadContextFromCache reads; empty: no file.
void setCachedContextFile(const std::string& path);
// Back to the defaults.
void resetHostHooks();

} // namespace testing
} // namespace aaMenuApp
