#include "aaMenuApp/PagoraSDKBusinessLogic.h"
#include "aaMenuApp/ToggleSettingInfo.h"

namespace aaMenuApp {

const char* HighlightMenuSettingInfo::getTabName(const psdk::presets::BookContext& book) const
{
    return PagoraSDKBusinessLogic::isPDFBook(book) ? "pdf" : tabName;
}

} // namespace aaMenuApp
