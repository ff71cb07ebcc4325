#include "aaMenuApp/GlossaLanguageSettingInfo.h"

#include "DescriptorSupport.h"
#include "aaMenuApp/SingleValueBasedSettingValue.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;

namespace {

utils::json::JsonContainer option(const char* label, int type)
{
    auto entry = utils::json::JsonContainer::createJsonObject();
    entry.insert("label", std::string(label));
    entry.insert("type", type);
    return entry;
}

} // namespace

GlossaLanguageSettingInfo::GlossaLanguageSettingInfo()
    : AaMenuSettingInfo(psdkp::AaSettingType::LANGUAGE_FOR_HINTS, "more", "glossaLang")
{
}

utils::json::JsonContainer GlossaLanguageSettingInfo::getMetadata(PagoraSDKWrapper*)
{
    auto options = utils::json::JsonContainer::createJsonArray();
    options.insert(option("english", static_cast<int>(psdkp::LanguageForHintsType::ENGLISH)));
    options.insert(option("chinese", static_cast<int>(psdkp::LanguageForHintsType::CHINESE)));
    auto metadata = utils::json::JsonContainer::createJsonObject();
    metadata.insert("options", std::move(options));
    return metadata;
}

std::unique_ptr<AaMenuSettingValue> GlossaLanguageSettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>&)
{
    const bool chinese =
        descriptorSupport::low32(lastJavaValue) == static_cast<int32_t>(psdkp::LanguageForHintsType::CHINESE);
    return std::make_unique<SingleValueBasedSettingValue<std::string>>(settingType, "glossaLang",
                                                                      chinese ? "zh" : "en");
}

void GlossaLanguageSettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetLanguageForHints", &psdkp::ReadingPreset::SetLanguageForHints,
                  static_cast<psdkp::LanguageForHintsType>(descriptorSupport::low32(value)));
}

long long GlossaLanguageSettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return static_cast<long long>(preset.invoke("LanguageForHints", &psdkp::ReadingPreset::LanguageForHints));
}

psdkp::LanguageForHintsType GlossaLanguageSettingInfo::getHintLanguageFromValue(const std::string&& code)
{
    if (code == "en") {
        return psdkp::LanguageForHintsType::ENGLISH;
    }
    if (code == "zh") {
        return psdkp::LanguageForHintsType::CHINESE;
    }
    return psdkp::LanguageForHintsType::INVALID;
}

} // namespace aaMenuApp
