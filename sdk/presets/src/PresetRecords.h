#pragma once

// The layout of the presets store that outlives the process: record ids and
// the keys of a preset's record. Later versions read these back, so they
// never change.
namespace psdk {
namespace presets {

// The presets manager's own record and its keys.
inline constexpr int kManagerRecordId = 0;
inline constexpr const char kActiveKey[] = "ACTIVE";
inline constexpr const char kCustomKey[] = "CUSTOM";
inline constexpr const char kLastUsedNonBuiltInKey[] = "LAST_USED_NON_BUILT_IN";
// Present only while the first start's import of the earlier application's
// settings into this store has not completed: it is written before the
// store's first records and deleted in the transaction that writes the
// imported presets.
inline constexpr const char kMigrationPendingKey[] = "MIGRATION_PENDING";
// The value of those keys that names no preset.
inline constexpr int kNoPresetId = 19229;

// The fixed records of the built-in presets.
inline constexpr int kStandardPresetId = -1000;
inline constexpr int kCompactPresetId = -2000;
inline constexpr int kLargePresetId = -3000;
inline constexpr int kLowVisionPresetId = -4000;

constexpr bool IsBuiltInPresetId(int id)
{
    return id == kStandardPresetId || id == kCompactPresetId || id == kLargePresetId || id == kLowVisionPresetId;
}

// The identity keys of a preset's record. Setting values live under the
// setting's upper-case name, fonts under "FONT_ID_<font language>".
inline constexpr const char kNameKey[] = "NAME";
inline constexpr const char kTypeKey[] = "TYPE";
inline constexpr const char kBuiltInTypeKey[] = "BUILT_IN_TYPE";
inline constexpr const char kVisibleKey[] = "VISIBLE";
inline constexpr const char kUsePublisherFontKey[] = "USE_PUBLISHER_FONT";
inline constexpr const char kCreationTimeKey[] = "CREATION_TIME";

} // namespace presets
} // namespace psdk
