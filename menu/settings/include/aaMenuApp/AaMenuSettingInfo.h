#pragma once

#include <memory>
#include <string>
#include <utility>

#include "aaMenuApp/AaMenuSettingValue.h"
#include "aaMenuApp/ObjectWrapper.h"
#include "psdk/presets/AaSettingTypes.h"
#include "psdk/presets/AaSettingsConfiguration.h"
#include "psdk/presets/Contexts.h"
#include "psdk/presets/ReadingPreset.h"
#include "utils/json/JsonContainer.h"

namespace aaMenuApp {

class PagoraSDKWrapper;

// One setting of the reading-settings menu: how it is read from and written
// to the active preset, which tab shows it, and what the screens and the
// reader last saw of it.
//
// The two value caches keep a change from echoing back to the side that
// made it: a screen change sets `activeValue` before the preset is written,
// a reader change sets `lastJavaValue`, so the update that the preset's
// notification causes reports the change only to the other side. The bridge
// reads and writes the caches directly.
//
// Values use the descriptor's own encoding (an enumeration number, an
// option index, 1 or 0 for a toggle, a font id); -1 means "not seen yet".
// The preset is passed in on every call and never kept. A failing guarded
// call throws a plain std::exception that passes through unchanged.
//
// Not thread-safe: the bridge serialises every use. Operations may be
// re-entered on the same thread from the preset's notifications.
class AaMenuSettingInfo {
public:
    const psdk::presets::AaSettingType settingType;
    // One of "font", "layout", "pdf", "fixFormat", "more"; static text.
    const char* const tabName;
    // The setting's key in every JSON object for the screens.
    const std::string jsKey;
    // What the screens last saw, or last sent.
    long long activeValue = -1;
    // What the reader was last told, or last asked for.
    long long lastJavaValue = -1;
    // The enablement the screens last saw.
    bool enabled = true;

    virtual ~AaMenuSettingInfo() = default;
    AaMenuSettingInfo(const AaMenuSettingInfo&) = delete;
    AaMenuSettingInfo& operator=(const AaMenuSettingInfo&) = delete;

    // The tab that shows the setting for this book; `tabName` unless a
    // setting moves with the book.
    virtual const char* getTabName(const psdk::presets::BookContext& book) const;

    // A value chosen on the screens: unless it equals `activeValue`, records
    // it there and writes it to the preset. When the write throws,
    // `activeValue` is back at its earlier value, so choosing the same value
    // again writes again.
    virtual void setActiveFromUI(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value);

    // The number to show on the screens; `activeValue` unless a setting
    // shows it differently.
    virtual long long getActiveFromCacheForUI();

    // The setting's option data for the screens; a JSON null (not an empty
    // object) when it has none. `sdk` may be null for settings without
    // options.
    virtual utils::json::JsonContainer getMetadata(PagoraSDKWrapper* sdk);

    // A new value for the reader, built after `lastJavaValue` was updated.
    virtual std::unique_ptr<AaMenuSettingValue> getSettingValueForJava(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset) = 0;
    // Writes `value`, in the descriptor's encoding, into the preset. Changes
    // no cache.
    virtual void setToSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset, long long value) = 0;
    // The preset's value in the descriptor's encoding. Changes no cache.
    virtual long long getFromSDK(ObjectWrapper<psdk::presets::ReadingPreset>& preset) = 0;

    // Reads the preset's value and compares it with both caches on their
    // own. first: the screens' value changed (then `activeValue` holds it,
    // and `uiOut`, when not null, gets it under `jsKey`). second: a value
    // for the reader when it had not been told this one, else empty.
    // When reading throws, nothing has changed. When building the reader's
    // value throws, `lastJavaValue` is back at its earlier value, so the
    // next update builds it again; `activeValue` and `uiOut` keep the new
    // value.
    std::pair<bool, std::unique_ptr<AaMenuSettingValue>> updateActive(
        ObjectWrapper<psdk::presets::ReadingPreset>& preset, utils::json::JsonContainer* uiOut);

    // Asks the rule book whether the setting is enabled for this preset
    // (guarded "AaSettingEnabled"). When the answer differs from `enabled`,
    // records it, writes it to `uiOut` (when not null) under `jsKey` as a
    // JSON boolean, and returns true; otherwise returns false and writes
    // nothing. When the call throws, nothing has changed.
    bool updateEnabled(ObjectWrapper<psdk::presets::ReadingPreset>& preset,
                       ObjectWrapper<psdk::presets::AaSettingsConfiguration>& configuration,
                       utils::json::JsonContainer* uiOut);

protected:
    AaMenuSettingInfo(psdk::presets::AaSettingType type, const char* tab, std::string key);
};

} // namespace aaMenuApp
