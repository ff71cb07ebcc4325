#include "aaMenuApp/LineSpacingSettingInfo.h"

#include <string>

#include "DescriptorSupport.h"
#include "aaMenuApp/IndexValuePairBasedSettingValue.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;

namespace {

// The reader's names of the modes; no name for a number it cannot have.
const char* readerName(long long mode)
{
    switch (mode) {
    case 0:
        return "INVALID";
    case 1:
        return "NARROW";
    case 2:
        return "NORMAL";
    case 3:
        return "WIDE";
    default:
        return "";
    }
}

} // namespace

LineSpacingSettingInfo::LineSpacingSettingInfo()
    : AaMenuSettingInfo(psdkp::AaSettingType::LINE_SPACING_MODE, "layout", "lineSpacing")
{
}

utils::json::JsonContainer LineSpacingSettingInfo::getMetadata(PagoraSDKWrapper*)
{
    return descriptorSupport::labelledNumbers({{"narrow", 1}, {"normal", 2}, {"wide", 3}});
}

std::unique_ptr<AaMenuSettingValue> LineSpacingSettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>&)
{
    return std::make_unique<IndexValuePairBasedSettingValue<std::string>>(
        settingType, "lineSpacing", descriptorSupport::low32MinusOne(lastJavaValue), readerName(lastJavaValue));
}

void LineSpacingSettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetLineSpacingMode", &psdkp::ReadingPreset::SetLineSpacingMode,
                  static_cast<psdkp::LineSpacingModeType>(descriptorSupport::low32(value)));
}

long long LineSpacingSettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return static_cast<long long>(preset.invoke("LineSpacingMode", &psdkp::ReadingPreset::LineSpacingMode));
}

psdkp::LineSpacingModeType LineSpacingSettingInfo::getLineSpacingModeFromValue(const int&& value)
{
    switch (value) {
    case 0:
        return psdkp::LineSpacingModeType::NARROW;
    case 1:
        return psdkp::LineSpacingModeType::NORMAL;
    case 2:
        return psdkp::LineSpacingModeType::WIDE;
    default:
        return psdkp::LineSpacingModeType::INVALID;
    }
}

} // namespace aaMenuApp
