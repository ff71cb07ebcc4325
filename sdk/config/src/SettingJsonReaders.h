#pragma once

#include "psdk/presets/AaSettingTypes.h"

#include "pndk/format/JsonObject.h"
#include "pndk/format/JsonValue.h"

// Readers that turn a JSON value of the rule book into a typed value. They
// carry kit types in their signatures, so they stay inside the library.
// Pure; any thread.
namespace psdk {
namespace presets {

// A JSON number as a float; beyond the float range it saturates to an
// infinity.
float NarrowToFloat(double value);

// The member of `variant` named after `builtInType` ("DEFAULT", "COMPACT"
// ...), as a view that lives as long as `variant` does; a new JSON null when
// there is none.
pndk::format::JsonValue GetPresetTypeValue(const pndk::format::JsonObject& variant, BuiltInType builtInType);

// null: (-1, -1, -1, -1.0). Else "r", "g", "b" as integers and "a" as a
// float: absent or null -1 (-1.0), present but no number 0.
RgbaColor RgbaColorFromJson(const pndk::format::JsonValue& value);

// null: -1.0 in all three fields. Else "default", "lower_bound",
// "upper_bound" read as "a" above.
FloatRange FloatRangeFromJson(const pndk::format::JsonValue& value);

// The mode named by a JSON text; INVALID for null, a non-text or an unknown
// name (never -1).
ReadingProgressModeType ReadingProgressModeTypeFromJson(const pndk::format::JsonValue& value);

} // namespace presets
} // namespace psdk
