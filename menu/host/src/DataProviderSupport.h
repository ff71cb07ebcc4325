#pragma once

#include <string>

#include "utils/json/JsonContainer.h"

// What the two halves of the data module share: its log lines and the test
// for data worth sending.
namespace aaMenuApp {
namespace dataprovider {

extern const char* const kTag;

void logInfo(const std::string& message, int line);
void logError(const std::string& message, int line);

// True for data that holds something: not null, and not an empty object,
// array or text. Numbers and flags count as holding something, so that no
// size question is asked of them (the container throws for those).
bool holdsContent(utils::json::JsonContainer& data);

}  // namespace dataprovider
}  // namespace aaMenuApp
