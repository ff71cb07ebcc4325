#include "aaMenuApp/JustificationSettingInfo.h"

#include "DescriptorSupport.h"
#include "aaMenuApp/SingleValueBasedSettingValue.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;

JustificationSettingInfo::JustificationSettingInfo()
    : AaMenuSettingInfo(psdkp::AaSettingType::JUSTIFICATION_MODE, "layout", "justification")
{
}

utils::json::JsonContainer JustificationSettingInfo::getMetadata(PagoraSDKWrapper*)
{
    return descriptorSupport::labelledNumbers({{"justified", 2}, {"not_justified", 1}});
}

std::unique_ptr<AaMenuSettingValue> JustificationSettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>&)
{
    const bool justified = descriptorSupport::low32(lastJavaValue) ==
                           static_cast<int32_t>(psdkp::JustificationModeType::JUSTIFIED);
    return std::make_unique<SingleValueBasedSettingValue<bool>>(settingType, "justification", justified);
}

void JustificationSettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetJustificationMode", &psdkp::ReadingPreset::SetJustificationMode,
                  static_cast<psdkp::JustificationModeType>(descriptorSupport::low32(value)));
}

long long JustificationSettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return static_cast<long long>(preset.invoke("JustificationMode", &psdkp::ReadingPreset::JustificationMode));
}

} // namespace aaMenuApp
