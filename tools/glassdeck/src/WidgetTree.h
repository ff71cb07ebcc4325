#pragma once

#include <functional>
#include <string>

namespace glassdeck {

// Returns the widgets text of one window (malloc'ed, freed by the caller),
// or null.
using WidgetsOf = std::function<char*(const char* niceName)>;

// Builds the overlay tree from the proxy's texts: `windowsText` must be a
// JSON array; every element with a string "niceName" gets the member
// "all_widget_properties" of widgetsOf(niceName), moved under the name
// "widgets" (replacing one it may have). A window whose widgets text is
// missing, malformed or without that member stays as it is. Returns true and
// the array as formatted JSON in *tree; false, with *tree unchanged, when
// `windowsText` is null or not an array. Thread-safe as far as widgetsOf is.
bool buildWidgetTree(const char* windowsText, const WidgetsOf& widgetsOf, std::string* tree);

}  // namespace glassdeck
