// What the settings model asks of the menu host, answered by the
// application object and the data module.
#include "aaMenuApp/HostHooks.h"

#include "aaMenuApp/AaMenuDataProvider.h"
#include "aaMenuApp/Glyphora.h"

namespace aaMenuApp {

bool hostLogEachSDKCall() { return Glyphora::getApplication()->getLogEachSDKCall(); }

utils::json::JsonContainer hostReadContextFromCache() { return AaMenuDataProvider::readContextFromCache(); }

}  // namespace aaMenuApp
