#include "aaMenuApp/ReadingProgressSettingInfo.h"

#include <cstdint>
#include <unordered_map>

#include "DescriptorSupport.h"
#include "aaMenuApp/PagoraSDKWrapper.h"
#include "aaMenuApp/SingleValueBasedSettingValue.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;
using Mode = psdkp::ReadingProgressModeType;

namespace {

// The screens' options in the order they are offered, which is not the
// numeric order.
struct Option {
    const char* label;
    Mode mode;
};
const Option kOptions[] = {
    {"PAGE_NUMBER", Mode::PAGE_NUMBER}, {"TIME_LEFT_IN_CHAPTER", Mode::TIME_LEFT_IN_CHAPTER},
    {"TIME_LEFT", Mode::TIME_LEFT},     {"LOCATION", Mode::LOCATION},
    {"NONE", Mode::NONE},
};

// The reader's names, by mode number.
const char* const kReaderNames[] = {"INVALID",           "LOCATION_IN_BOOK",     "PAGE_IN_BOOK",
                                    "TIME_LEFT_IN_BOOK", "TIME_LEFT_IN_CHAPTER", "NONE"};

} // namespace

ReadingProgressSettingInfo::ReadingProgressSettingInfo()
    : AaMenuSettingInfo(psdkp::AaSettingType::READING_PROGRESS_MODE, "more", "progress")
{
}

utils::json::JsonContainer ReadingProgressSettingInfo::getMetadata(PagoraSDKWrapper* sdk)
{
    const auto offered = sdk->aaSettingsConfiguration.invoke("ReadingProgressModeOptions",
                                                             &psdkp::AaSettingsConfiguration::ReadingProgressModeOptions);
    auto options = utils::json::JsonContainer::createJsonArray();
    for (const auto& option : kOptions) {
        const auto found = offered.find(option.mode);
        auto entry = utils::json::JsonContainer::createJsonObject();
        entry.insert("label", std::string(option.label));
        entry.insert("type", static_cast<int>(option.mode));
        entry.insert("enabled", found != offered.end() && found->second);
        options.insert(std::move(entry));
    }
    auto metadata = utils::json::JsonContainer::createJsonObject();
    metadata.insert("options", std::move(options));
    return metadata;
}

std::unique_ptr<AaMenuSettingValue> ReadingProgressSettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>&)
{
    return std::make_unique<SingleValueBasedSettingValue<std::string>>(
        settingType, "readingProgress",
        readingProgressModeTypeToJavaString(static_cast<Mode>(descriptorSupport::low32(lastJavaValue))));
}

void ReadingProgressSettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetReadingProgress", &psdkp::ReadingPreset::SetReadingProgress,
                  static_cast<Mode>(descriptorSupport::low32(value)));
}

long long ReadingProgressSettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return static_cast<long long>(preset.invoke("ReadingProgressMode", &psdkp::ReadingPreset::ReadingProgressMode));
}

std::string ReadingProgressSettingInfo::readingProgressModeTypeToJavaString(Mode mode)
{
    // Unsigned, so that a negative number is outside the table too.
    const auto number = static_cast<uint32_t>(mode);
    if (number < sizeof(kReaderNames) / sizeof(kReaderNames[0])) {
        return kReaderNames[number];
    }
    return "";
}

Mode ReadingProgressSettingInfo::getReadingProgressFromValue(const std::string& text)
{
    if (text == "LOCATION_IN_BOOK") {
        return Mode::LOCATION;
    }
    if (text == "PAGE_IN_BOOK") {
        return Mode::PAGE_NUMBER;
    }
    if (text == "TIME_LEFT_IN_CHAPTER") {
        return Mode::TIME_LEFT_IN_CHAPTER;
    }
    if (text == "TIME_LEFT_IN_BOOK") {
        return Mode::TIME_LEFT;
    }
    if (text == "NONE") {
        return Mode::NONE;
    }
    return Mode::INVALID;
}

} // namespace aaMenuApp
