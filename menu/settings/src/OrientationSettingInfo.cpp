#include "aaMenuApp/OrientationSettingInfo.h"

#include <string>

#include "DescriptorSupport.h"
#include "aaMenuApp/IndexValuePairBasedSettingValue.h"
#include "aaMenuApp/PagoraSDKBusinessLogic.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;

OrientationSettingInfo::OrientationSettingInfo()
    : AaMenuSettingInfo(psdkp::AaSettingType::PAGE_ORIENTATION_MODE, "layout", "orientation")
{
}

const char* OrientationSettingInfo::getTabName(const psdkp::BookContext& book) const
{
    // Fixed format first: a fixed-format PDF belongs with the other
    // fixed-format books.
    if (PagoraSDKBusinessLogic::isFixedFormatBook(book)) {
        return "fixFormat";
    }
    if (PagoraSDKBusinessLogic::isPDFBook(book)) {
        return "pdf";
    }
    return "layout";
}

utils::json::JsonContainer OrientationSettingInfo::getMetadata(PagoraSDKWrapper*)
{
    return descriptorSupport::labelledNumbers({{"portrait", 1}, {"landscape", 3}});
}

std::unique_ptr<AaMenuSettingValue> OrientationSettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>&)
{
    const bool portrait = descriptorSupport::low32(lastJavaValue) ==
                          static_cast<int32_t>(psdkp::PageOrientationModeType::PORTRAIT);
    return std::make_unique<IndexValuePairBasedSettingValue<std::string>>(
        settingType, "orientation", portrait ? 0 : 1, portrait ? "portrait" : "landscape");
}

void OrientationSettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetOrientationMode", &psdkp::ReadingPreset::SetOrientationMode,
                  static_cast<psdkp::PageOrientationModeType>(descriptorSupport::low32(value)));
}

long long OrientationSettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return static_cast<long long>(preset.invoke("OrientationMode", &psdkp::ReadingPreset::OrientationMode));
}

psdkp::PageOrientationModeType OrientationSettingInfo::getOrientationFromValue(const int&& value)
{
    switch (value) {
    case 0:
        return psdkp::PageOrientationModeType::PORTRAIT;
    case 1:
        return psdkp::PageOrientationModeType::LANDSCAPE;
    default:
        return psdkp::PageOrientationModeType::INVALID;
    }
}

} // namespace aaMenuApp
