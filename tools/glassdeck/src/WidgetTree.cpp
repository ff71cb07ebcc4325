#include "WidgetTree.h"

#include "toolcommon/cJSONExtra.h"

#include <cstdlib>

namespace glassdeck {

namespace {

// Adds the widgets of one window; leaves the window untouched on any fault
// of the proxy's answer.
void attachWidgets(cJSON* window, const char* niceName, const WidgetsOf& widgetsOf) {
  char* text = widgetsOf(niceName);
  if (!text) return;
  cJSON* answer = cJSON_Parse(text);
  free(text);
  cJSON* widgets = cJSON_DetachItemFromObjectCaseSensitive(answer, "all_widget_properties");
  cJSON_Delete(answer);
  if (!widgets) return;
  if (cJSON_GetObjectItemCaseSensitive(window, "widgets")) {
    cJSON_ReplaceItemInObjectCaseSensitive(window, "widgets", widgets);
  } else {
    cJSON_AddItemToObject(window, "widgets", widgets);
  }
}

}  // namespace

bool buildWidgetTree(const char* windowsText, const WidgetsOf& widgetsOf, std::string* tree) {
  if (!windowsText) return false;
  cJSON* windows = cJSON_Parse(windowsText);
  if (!cJSON_IsArray(windows)) {
    cJSON_Delete(windows);
    return false;
  }
  cJSON* window = nullptr;
  cJSON_ArrayForEach(window, windows) {
    if (!cJSON_IsObject(window)) continue;
    const char* niceName = cJSON_GetStringItem(window, "niceName", nullptr);
    if (niceName) attachWidgets(window, niceName, widgetsOf);
  }
  char* text = cJSON_Print(windows);
  cJSON_Delete(windows);
  if (!text) return false;
  tree->assign(text);
  free(text);
  return true;
}

}  // namespace glassdeck
