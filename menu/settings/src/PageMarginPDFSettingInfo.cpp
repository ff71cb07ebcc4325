#include "aaMenuApp/PageMarginPDFSettingInfo.h"

#include "DescriptorSupport.h"
#include "aaMenuApp/MarginSettingValue.h"

namespace aaMenuApp {

namespace psdkp = psdk::presets;

PageMarginPDFSettingInfo::PageMarginPDFSettingInfo()
    : AaMenuSettingInfo(psdkp::AaSettingType::PAGE_MARGIN_MODE_PDF, "pdf", "pageMargin")
{
}

utils::json::JsonContainer PageMarginPDFSettingInfo::getMetadata(PagoraSDKWrapper*)
{
    return descriptorSupport::labelledNumbers({{"narrow", 1}, {"normal", 2}, {"wide", 3}});
}

std::unique_ptr<AaMenuSettingValue> PageMarginPDFSettingInfo::getSettingValueForJava(
    ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    const int index = descriptorSupport::low32MinusOne(lastJavaValue);
    const auto margins = preset.invoke("PageMarginPdfValue", &psdkp::ReadingPreset::PageMarginPdfValue);
    // The reader takes both page margins under one key.
    return std::make_unique<MarginSettingValue>(settingType, "margin", index, margins);
}

void PageMarginPDFSettingInfo::setToSDK(ObjectWrapper<psdkp::ReadingPreset>& preset, long long value)
{
    preset.invoke("SetPageMarginModePdf", &psdkp::ReadingPreset::SetPageMarginModePdf,
                  static_cast<psdkp::PageMarginModeType>(descriptorSupport::low32(value)));
}

long long PageMarginPDFSettingInfo::getFromSDK(ObjectWrapper<psdkp::ReadingPreset>& preset)
{
    return static_cast<long long>(preset.invoke("PageMarginModePdf", &psdkp::ReadingPreset::PageMarginModePdf));
}

} // namespace aaMenuApp
