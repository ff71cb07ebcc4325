#include "aaMenuApp/PageMarginSettingInfo.h"

#include "DescriptorSupport.h"
#include "aaMenuApp/MarginSettingValue.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;

PageMarginSettingInfo::PageMarginSettingInfo()
    : AaMenuSettingInfo(psdkp::AaSettingType::PAGE_MARGIN_MODE, "layout", "pageMargin")
{
}

utils::json::JsonContainer PageMarginSettingInfo::getMetadata(PagoraSDKWrapper*)
{
    return descriptorSupport::labelledNumbers({{"narrow", 1}, {"normal", 2}, {"wide", 3}});
}

std::unique_ptr<AaMenuSettingValue> PageMarginSettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    const int index = descriptorSupport::low32MinusOne(lastJavaValue);
    const auto margins = preset.invoke("PageMarginValue", &psdkp::ReadingPreset::PageMarginValue);
    return std::make_unique<MarginSettingValue>(settingType, "margin", index, margins);
}

void PageMarginSettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetPageMarginMode", &psdkp::ReadingPreset::SetPageMarginMode,
                  static_cast<psdkp::PageMarginModeType>(descriptorSupport::low32(value)));
}

long long PageMarginSettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return static_cast<long long>(preset.invoke("PageMarginMode", &psdkp::ReadingPreset::PageMarginMode));
}

psdkp::PageMarginModeType PageMarginSettingInfo::getPageMarginModeFromValue(int value)
{
    switch (value) {
    case 0:
        return psdkp::PageMarginModeType::WIDE;
    case 1:
        return psdkp::PageMarginModeType::NORMAL;
    case 2:
        return psdkp::PageMarginModeType::NARROW;
    default:
        return psdkp::PageMarginModeType::INVALID;
    }
}

} // namespace aaMenuApp
