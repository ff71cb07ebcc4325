#include "aaMenuApp/FontFamilySettingInfo.h"

#include <string>

#include "DescriptorSupport.h"
#include "aaMenuApp/SingleValueBasedSettingValue.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;

FontFamilySettingInfo::FontFamilySettingInfo() : AaMenuSettingInfo(psdkp::AaSettingType::FONT_ID, "font", "fontFamily")
{
}

utils::json::JsonContainer FontFamilySettingInfo::getMetadata(PagoraSDKWrapper*)
{
    auto metadata = utils::json::JsonContainer::createJsonObject();
    metadata.insert("types",
                    descriptorSupport::labelledNumbers({{"system", 1}, {"reader", 2}, {"sideloaded", 4}, {"publisher", 5}}));
    return metadata;
}

std::unique_ptr<AaMenuSettingValue> FontFamilySettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    std::string family = preset.invoke("FontFamilyName", &psdkp::ReadingPreset::FontFamilyName);
    return std::make_unique<SingleValueBasedSettingValue<std::string>>(settingType, "fontFamily", std::move(family));
}

void FontFamilySettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetFontId", &psdkp::ReadingPreset::SetFontId, value);
}

long long FontFamilySettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return preset.invoke("FontId", &psdkp::ReadingPreset::FontId);
}

} // namespace aaMenuApp
