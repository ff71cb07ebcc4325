#include "aaMenuApp/RampSettingInfo.h"

namespace aaMenuApp {
namespace {

// Wraps instead of overflowing: the screens may send any 64-bit number.
long long shifted(long long value, long long by)
{
    return static_cast<long long>(static_cast<unsigned long long>(value) + static_cast<unsigned long long>(by));
}

} // namespace

void FontSizeSettingInfo::setActiveFromUI(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long screenValue)
{
    // The base records the index before writing it and undoes that when
    // the write throws; only the shift is this setting's own.
    AaMenuSettingInfo::setActiveFromUI(preset, shifted(screenValue, -1));
}

long long FontSizeSettingInfo::getActiveFromCacheForUI()
{
    return shifted(activeValue, 1);
}

} // namespace aaMenuApp
